#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/value_store.h"
#include "settings/window_placement.h"

namespace vendrill {

// One remembered field: the control's name and access to its text. The value
// is named after the control, "_" and the property: "Text", or "Checked" for
// a check box, whose text is "True" or "False".
struct StoredField {
    std::string controlName;
    std::function<std::string()> text;
    std::function<void(const std::string&)> setText;
    std::string_view suffix = kTextSuffix;
    // Kept as a REG_DWORD: text() and setText() carry its decimal form, and
    // it is read as the integer values are.
    bool number = false;
    // When set, a save leaves the value out while this says it holds its
    // default and the store has none, so that an absent value stands for
    // the default.
    std::function<bool()> atDefault = {};
};

// Receives every error that the restore or the save raises. It is called
// inside the catch block, so the exception being handled is the one given
// (a non-standard one arrives as an Exception "Unknown error").
using ErrorReporter = std::function<void(std::exception&)>;

// Remembers a window's fields and location in a value store: restores them
// once when the window is first shown and saves them when it closes.
class FormStorage {
  public:
    // The store and the window must outlive the storage.
    FormStorage(ValueStore& store, PlacementLayer& window, std::vector<StoredField> fields,
                ErrorReporter reportError);

    // The window is being shown, not yet visible: restores if it never has.
    void WindowShowing();
    // The window has agreed to close: saves.
    void WindowClosed();
    // The window is being destroyed: saves unless a save has completed.
    void WindowDestroying();

    // Applies what is stored; reading problems leave the designed state.
    void Restore();
    // Writes every value; raises vendrill::Exception at the first failed write.
    void Save();

    bool restored() const { return restored_; }
    bool saved() const { return saved_; }

  private:
    void RestorePlacement();
    void RestoreFields();
    void ApplyMaximisedPosition();

    std::optional<std::int32_t> ReadInteger(const std::string& name) const;
    std::optional<std::string> ReadText(const std::string& name) const;
    std::string ReadForResolution(const std::string& name, const std::string& suffix) const;
    std::string ResolutionSuffix() const;

    void EnsureKey();
    void WriteText(const std::string& name, const std::string& text);
    void WriteDword(const std::string& name, std::uint32_t value);

    void Report(void (FormStorage::*step)());

    ValueStore& store_;
    PlacementLayer& window_;
    std::vector<StoredField> fields_;
    ErrorReporter reportError_;
    bool restored_ = false;
    bool saved_ = false;
};

}  // namespace vendrill
