/*
 * Builds what stands behind a Qt window's remembered fields: the store is taken over first, then
 * the placement layer is made for the window, and the storage is built last because it is given
 * both.
 */
#include "settings/qt/form_storage_adapter.h"

#include <QWidget>
#include <QtDebug>

#include <stdexcept>

#include "settings/qt/platform_placement.h"

namespace vendrill {
namespace {

// An empty reporter is replaced by one that logs a Qt warning.
ErrorReporter OrWarning(ErrorReporter reportError) {
    if (reportError) return reportError;
    return [](std::exception& error) { qWarning("%s", error.what()); };
}

}  // namespace

FormStorageAdapter::FormStorageAdapter(QWidget* window, std::vector<StoredField> fields,
                                       std::unique_ptr<ValueStore> store, ErrorReporter reportError)
    : store_(std::move(store)) {
    // Checked before store_ is dereferenced below.
    if (window == nullptr || store_ == nullptr)
        throw std::invalid_argument("FormStorageAdapter needs a window and a store");
    placement_ = CreatePlacementLayer(window);
    storage_ = std::make_unique<FormStorage>(*store_, *placement_, std::move(fields),
                                             OrWarning(std::move(reportError)));
}

FormStorageAdapter::~FormStorageAdapter() = default;

}  // namespace vendrill
