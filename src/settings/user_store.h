#pragma once

#include <memory>

#include "settings/value_store.h"

namespace vendrill {

// The current user's store for the main window: the registry key
// HKEY_CURRENT_USER\Software\Vendrill\VendrillMain on Windows, the file
// VendrillMain.reg in the user's settings folder elsewhere.
std::unique_ptr<ValueStore> OpenUserStore();

}  // namespace vendrill
