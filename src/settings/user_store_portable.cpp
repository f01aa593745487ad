/*
 * Makes the file in the default settings folder the current user's store.
 */
#include "settings/reg_file_store.h"
#include "settings/user_store.h"

namespace vendrill {

std::unique_ptr<ValueStore> OpenUserStore() {
    return std::make_unique<RegFileStore>(DefaultSettingsFolder());
}

}  // namespace vendrill
