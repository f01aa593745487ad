/*
 * Makes the registry key of the main window the user's store.
 */
#include "settings/registry_store_win.h"
#include "settings/user_store.h"

namespace vendrill {

std::unique_ptr<ValueStore> OpenUserStore() {
    return std::make_unique<RegistryStore>();
}

}  // namespace vendrill
