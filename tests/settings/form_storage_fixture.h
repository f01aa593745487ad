// The main window as the restore and save see it, over a scratch store.
#pragma once

#include "settings/form_storage.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/reg_file_store.h"
#include "test_server.h"

namespace vendrill::settings_test {

using Fields = std::array<std::string, 3>;
inline const Fields kDesignedFields = {"", "", "SYSDBA"};
constexpr Rect kDesigned{350, 229, 851, 518};
constexpr Point kDesignedPlace{kDesigned.left, kDesigned.top};

inline const std::string kOpenError =
    "Unable to open key \"HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain\" for write";
inline const std::string kCreateError = "Unable to create key 'Software\\Vendrill\\VendrillMain'";

inline Rect DesignedSizeAt(Point place) {
    return {place.x, place.y, place.x + kDesigned.Width(), place.y + kDesigned.Height()};
}

// A top-level window as the placement calls see it: applying a placement
// moves it, and shows or hides it by the show command.
class FakeWindow final : public PlacementLayer {
  public:
    WindowPlacement placement{0, kShowNormal, {-1, -1}, {-1, -1}, kDesigned};
    bool visible = false;
    Size screen{1024, 768};
    int pixelsPerInch = 96;
    bool failToReport = false;
    std::vector<WindowPlacement> applied;

    void MoveTo(Point place) { placement.normalPosition = DesignedSizeAt(place); }
    Point Place() const { return {placement.normalPosition.left, placement.normalPosition.top}; }

    WindowPlacement GetPlacement() const override {
        if (failToReport) throw std::runtime_error("the window is gone");
        return placement;
    }
    void SetPlacement(const WindowPlacement& value) override {
        applied.push_back(value);
        placement = value;
        placement.showCmd = kShowNormal;
        visible = value.showCmd != kShowHide;
    }
    bool IsVisible() const override { return visible; }
    Size ScreenSize() const override { return screen; }
    int PixelsPerInch() const override { return pixelsPerInch; }
    Size DialogFrameSize() const override { return {3, 3}; }
};

// One start of the program: the main window in its designed state, with
// the storage attached to it.
class Session {
  public:
    explicit Session(ValueStore& store, Size screen = {1024, 768}, int pixelsPerInch = 96)
        : storage(store, window, StoredFields(),
                  [this](std::exception& error) { errors.push_back(error.what()); }) {
        window.screen = screen;
        window.pixelsPerInch = pixelsPerInch;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Show() { storage.WindowShowing(); }
    void Close() { storage.WindowClosed(); }
    void Destroy() { storage.WindowDestroying(); }

    FakeWindow window;
    Fields fields = kDesignedFields;
    std::vector<std::string> errors;
    FormStorage storage;

  private:
    std::vector<StoredField> StoredFields() {
        const char* names[] = {"edDatabase", "edBackup", "edUser"};
        std::vector<StoredField> stored;
        for (std::size_t i = 0; i < fields.size(); ++i)
            stored.push_back({names[i], [this, i] { return fields[i]; },
                              [this, i](const std::string& text) { fields[i] = text; }});
        return stored;
    }
};

// The file store with writing refused after a number of writes, standing
// for a key the user may not write: the file store itself cannot be made
// unwritable for tests that run as root. It passes batches on to the file
// store when told to, and otherwise writes each value at once, as the
// registry does.
class RefusingStore final : public ValueStore {
  public:
    RefusingStore(ValueStore& real, int writesAllowed, bool batches = true)
        : real_(real), allowed_(writesAllowed), batches_(batches) {}
    std::string KeyPath() const override { return real_.KeyPath(); }
    bool KeyExists() const override { return real_.KeyExists(); }
    bool CreateKey() override { return real_.CreateKey(); }
    bool ValueExists(std::string_view name) const override { return real_.ValueExists(name); }
    std::optional<StoredValue> ReadValue(std::string_view name) const override {
        return real_.ReadValue(name);
    }
    bool WriteText(std::string_view name, std::string_view text) override {
        return Allow() && real_.WriteText(name, text);
    }
    bool WriteDword(std::string_view name, std::uint32_t value) override {
        return Allow() && real_.WriteDword(name, value);
    }
    void BeginBatch() override {
        if (batches_) real_.BeginBatch();
    }
    bool EndBatch(bool store) override { return !batches_ || real_.EndBatch(store); }

    // Every write asked for, refused or not.
    int attempts = 0;

  private:
    bool Allow() {
        ++attempts;
        return allowed_-- > 0;
    }
    ValueStore& real_;
    int allowed_;
    bool batches_;
};

using test::ReadAll;

// The ten values a save writes, for one resolution.
inline std::vector<NamedValue> SavedValues(const std::string& suffix, Rect place,
                                           const Fields& fields, std::uint32_t pixelsPerInch = 96) {
    const std::string minMax = "-1,-1,-3,-3";
    const std::string normal = std::to_string(place.left) + ',' + std::to_string(place.top) + ',' +
                               std::to_string(place.right) + ',' + std::to_string(place.bottom);
    return {{"FormVersion", DwordValue(0)},
            {"Flags", DwordValue(0)},
            {"PixelsPerInch", DwordValue(pixelsPerInch)},
            {"MinMaxPos" + suffix, TextValue(minMax)},
            {"MinMaxPos", TextValue(minMax)},
            {"NormPos" + suffix, TextValue(normal)},
            {"NormPos", TextValue(normal)},
            {"edDatabase_Text", TextValue(fields[0])},
            {"edBackup_Text", TextValue(fields[1])},
            {"edUser_Text", TextValue(fields[2])}};
}

class FormStorageTest : public testing::Test {
  protected:
    std::vector<NamedValue> Stored() const { return RegFileStore(folder).Load().values(); }
    std::optional<StoredValue> StoredValueOf(const std::string& name) const {
        return RegFileStore(folder).ReadValue(name);
    }
    // A stored key holding these value lines.
    static void StoreLines(const RegFileStore& target, const std::string& lines) {
        std::filesystem::create_directories(target.folder());
        std::ofstream(target.file(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << lines;
    }

    test::ScratchDir scratch;
    std::filesystem::path folder = scratch.path() / "Vendrill";
    RegFileStore store{folder};
};

}  // namespace vendrill::settings_test
