#pragma once

#include <memory>

#include "settings/form_storage.h"
#include "settings/value_store.h"

class QWidget;

namespace vendrill {

class FormStorageAdapter;

// Remembers the main window's database, backup file and user fields (its
// line edits edDatabase, edBackup and edUser, in this order) and its place,
// in the current user's store unless another is given. The password is not
// among them. Returns the adapter, which the window owns.
FormStorageAdapter* AttachMainWindowStorage(QWidget* mainWindow, ErrorReporter reportError,
                                            std::unique_ptr<ValueStore> store = nullptr);

}  // namespace vendrill
