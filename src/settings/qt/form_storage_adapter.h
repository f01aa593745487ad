#pragma once

#include <memory>
#include <vector>

#include "settings/form_storage.h"

class QWidget;

namespace vendrill {

// The remembered fields and window position of a Qt main window. The window
// owns it and calls it from its own handling:
//  - WindowShowing() at the start of its first show, before the platform
//    window exists, so that the stored place is taken as the frame's and not
//    as the client area's (a window manager frames the window only later);
//  - WindowClosed() once it has accepted a close;
//  - WindowDestroying() at the top of its destructor, while its fields exist.
// Errors go to the reporter; the window still shows or closes.
class FormStorageAdapter final {
  public:
    FormStorageAdapter(QWidget* window, std::vector<StoredField> fields,
                       std::unique_ptr<ValueStore> store, ErrorReporter reportError);
    ~FormStorageAdapter();
    FormStorageAdapter(const FormStorageAdapter&) = delete;
    FormStorageAdapter& operator=(const FormStorageAdapter&) = delete;

    void WindowShowing() { storage_->WindowShowing(); }
    void WindowClosed() { storage_->WindowClosed(); }
    void WindowDestroying() { storage_->WindowDestroying(); }

    const FormStorage& storage() const { return *storage_; }

  private:
    std::unique_ptr<ValueStore> store_;
    std::unique_ptr<PlacementLayer> placement_;
    std::unique_ptr<FormStorage> storage_;
};

}  // namespace vendrill
