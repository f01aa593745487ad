/*
 * Picks the store and the fields to remember for the main window and hands them to a new adapter.
 */
#include "settings/qt/main_window_storage.h"

#include <QStringList>

#include "settings/qt/form_storage_adapter.h"
#include "settings/user_store.h"

namespace vendrill {

FormStorageAdapter* AttachMainWindowStorage(QWidget* mainWindow, ErrorReporter reportError,
                                            std::unique_ptr<ValueStore> store) {
    // Replaced before the adapter is built, as its constructor throws on a null store.
    if (store == nullptr) store = OpenUserStore();
    const QStringList fields = {QStringLiteral("edDatabase"), QStringLiteral("edBackup"),
                                QStringLiteral("edUser")};
    return new FormStorageAdapter(mainWindow, fields, std::move(store), std::move(reportError));
}

}  // namespace vendrill
