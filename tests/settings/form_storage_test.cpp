#include "settings/form_storage.h"

#include <gtest/gtest.h>

#include "settings_printers.h"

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

namespace vendrill {
namespace {

namespace fs = std::filesystem;

using Fields = std::array<std::string, 3>;
const Fields kDesignedFields = {"", "", "SYSDBA"};
constexpr Rect kDesigned{350, 229, 851, 518};
constexpr Point kDesignedPlace{kDesigned.left, kDesigned.top};

const std::string kOpenError =
    "Unable to open key \"HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain\" for write";
const std::string kCreateError = "Unable to create key 'Software\\Vendrill\\VendrillMain'";

Rect DesignedSizeAt(Point place) {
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
                  [this](const std::exception& error) { errors.push_back(error.what()); }) {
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
// unwritable for tests that run as root.
class RefusingStore final : public ValueStore {
  public:
    RefusingStore(ValueStore& real, int writesAllowed) : real_(real), allowed_(writesAllowed) {}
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

  private:
    bool Allow() { return allowed_-- > 0; }
    ValueStore& real_;
    int allowed_;
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ten values a save writes, for one resolution.
std::vector<NamedValue> SavedValues(const std::string& suffix, Rect place, const Fields& fields,
                                    std::uint32_t pixelsPerInch = 96) {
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
        fs::create_directories(target.folder());
        std::ofstream(target.file(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << lines;
    }

    test::ScratchDir scratch;
    fs::path folder = scratch.path() / "Vendrill";
    RegFileStore store{folder};
};

TEST_F(FormStorageTest, FirstStartThenCloseStoresExactlyTheTenValues) {
    Session run(store);
    run.Show();
    EXPECT_FALSE(fs::exists(folder)) << "the restore writes nothing";
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    ASSERT_EQ(run.window.applied.size(), 1u) << "only the maximised position is applied";
    EXPECT_EQ(run.window.applied[0].maxPosition, (Point{-3, -3}));
    EXPECT_EQ(run.window.applied[0].showCmd, kShowHide) << "applying it must not show the window";
    EXPECT_FALSE(run.window.visible);

    run.Close();
    EXPECT_EQ(Stored(), SavedValues("(1024x768)", kDesigned, kDesignedFields));
    EXPECT_TRUE(run.storage.saved());

    // A completed save is not repeated when the window goes.
    ASSERT_TRUE(store.WriteText("edUser_Text", "changed in between"));
    run.Destroy();
    EXPECT_EQ(StoredValueOf("edUser_Text"), TextValue("changed in between"));
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(FormStorageTest, WhatTheUserLeftComesBackAtTheNextStart) {
    struct Case {
        const char* what;
        std::function<void(Session&)> change;
        Fields fields;
        Point place;
    };
    const std::vector<Case> cases = {
        {"a cleared user field",
         [](Session& r) { r.fields[2].clear(); },
         {"", "", ""},
         kDesignedPlace},
        {"typed texts",
         [](Session& r) {
             r.fields = {"localhost:C:\\Базы\\db.fdb", "C:\\b \"1\".fbk", "ADMIN"};
         },
         {"localhost:C:\\Базы\\db.fdb", "C:\\b \"1\".fbk", "ADMIN"},
         kDesignedPlace},
        {"a moved window",
         [](Session& r) {
             r.window.MoveTo({100, 50});
         },
         kDesignedFields,
         {100, 50}},
        {"a window moved past the top left",
         [](Session& r) {
             r.window.MoveTo({-20, -5});
         },
         kDesignedFields,
         {-20, -5}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        {
            Session first(caseStore);
            first.Show();
            c.change(first);
            first.Close();
            first.Destroy();
        }
        Session second(caseStore);
        second.Show();
        EXPECT_EQ(second.fields, c.fields) << c.what;
        EXPECT_EQ(second.window.placement.normalPosition, DesignedSizeAt(c.place)) << c.what;
        EXPECT_FALSE(second.window.visible) << c.what;
        EXPECT_TRUE(second.errors.empty()) << c.what;
    }
}

TEST_F(FormStorageTest, EachResolutionKeepsItsOwnPlaceAndANewOneUsesTheLastPlace) {
    {
        Session run(store, {1024, 768});
        run.Show();
        run.window.MoveTo({100, 50});
        run.Close();
    }
    {
        Session run(store, {1280, 1024});
        run.Show();
        EXPECT_EQ(run.window.Place(), (Point{100, 50})) << "the plain value, saved at 1024x768";
        run.window.MoveTo({300, 200});
        run.Close();
    }
    EXPECT_EQ(StoredValueOf("NormPos(1024x768)"), TextValue("100,50,601,339"));
    EXPECT_EQ(StoredValueOf("NormPos(1280x1024)"), TextValue("300,200,801,489"));
    EXPECT_EQ(StoredValueOf("NormPos"), TextValue("300,200,801,489"));
    EXPECT_TRUE(StoredValueOf("MinMaxPos(1024x768)") && StoredValueOf("MinMaxPos(1280x1024)"));

    Session back(store, {1024, 768});
    back.Show();
    EXPECT_EQ(back.window.Place(), (Point{100, 50}));
}

TEST_F(FormStorageTest, OtherPixelsPerInchRestoreTheFieldsButNotThePlace) {
    {
        Session run(store, {1024, 768}, 96);
        run.Show();
        run.fields[2] = "ADMIN";
        run.window.MoveTo({100, 50});
        run.Close();
    }
    Session run(store, {1024, 768}, 120);
    run.Show();
    EXPECT_EQ(run.fields, (Fields{"", "", "ADMIN"}));
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    run.Close();
    EXPECT_EQ(StoredValueOf("PixelsPerInch"), DwordValue(120));
    EXPECT_EQ(StoredValueOf("NormPos"), TextValue("350,229,851,518"));
}

TEST_F(FormStorageTest, ANegativeVersionAppliesNothingAndTheCloseWritesEverythingAgain) {
    StoreLines(store,
               "\"FormVersion\"=dword:ffffffff\r\n\"Flags\"=dword:00000002\r\n"
               "\"NormPos\"=\"10,20,511,309\"\r\n\"edUser_Text\"=\"ADMIN\"\r\n");
    Session run(store);
    run.Show();
    EXPECT_TRUE(run.storage.restored());
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    EXPECT_EQ(run.window.placement.flags, 0u);

    run.Close();
    for (const NamedValue& value : SavedValues("(1024x768)", kDesigned, kDesignedFields))
        EXPECT_EQ(StoredValueOf(value.name), value.value) << value.name;
    EXPECT_EQ(Stored().size(), 10u);
}

TEST_F(FormStorageTest, WithoutANormalPositionTheWindowKeepsItsDesignedPlace) {
    StoreLines(store, "\"Flags\"=dword:00000002\r\n\"MinMaxPos(1024x768)\"=\"20,30,-3,-3\"\r\n");
    Session run(store);
    run.Show();
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    EXPECT_EQ(run.window.placement.minPosition, (Point{20, 30}));
    EXPECT_EQ(run.window.placement.flags, 2u);
    EXPECT_FALSE(run.window.visible);
}

TEST_F(FormStorageTest, StoredValuesAreReadByTheirTypeAndForm) {
    struct Case {
        const char* what;
        std::string lines;
        Fields fields;
        Point place;
        Point minPosition = {-1, -1};
        std::uint32_t flags = 0;
    };
    const std::string moved = "\"NormPos\"=\"100,50\"\r\n\"edUser_Text\"=\"x\"\r\n";
    const Fields movedFields = {"", "", "x"};
    const std::vector<Case> cases = {
        {"a field stored as a dword", "\"edUser_Text\"=dword:00000005\r\n", kDesignedFields,
         kDesignedPlace},
        {"a field stored as a qword", "\"edUser_Text\"=hex(b):01,00,00,00,00,00,00,00\r\n",
         kDesignedFields, kDesignedPlace},
        {"a field stored as a multi string", "\"edDatabase_Text\"=hex(7):61,00,00,00,00,00\r\n",
         kDesignedFields, kDesignedPlace},
        {"an expand string, unexpanded",
         "\"edBackup_Text\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n",
         {"", "%TEMP%", "SYSDBA"},
         kDesignedPlace},
        {"binary data as text",
         "\"edDatabase_Text\"=hex:61,62,63,00,7a\r\n",
         {"abc", "", "SYSDBA"},
         kDesignedPlace},
        {"a stored empty text", "\"edUser_Text\"=\"\"\r\n", {"", "", ""}, kDesignedPlace},
        {"version -1 as text", "\"FormVersion\"=\"-1\"\r\n" + moved, kDesignedFields,
         kDesignedPlace},
        {"version as qword, low bits -1",
         "\"FormVersion\"=hex(b):ff,ff,ff,ff,00,00,00,00\r\n" + moved, kDesignedFields,
         kDesignedPlace},
        {"version as binary of nine bytes",
         "\"FormVersion\"=hex:ff,ff,ff,ff,ff,ff,ff,ff,ff\r\n" + moved,
         movedFields,
         {100, 50}},
        {"version as text that is no number",
         "\"FormVersion\"=\"abc\"\r\n" + moved,
         movedFields,
         {100, 50}},
        {"a later version", "\"FormVersion\"=dword:00000001\r\n" + moved, movedFields, {100, 50}},
        {"pixels per inch as text of another value", "\"PixelsPerInch\"=\"120\"\r\n" + moved,
         movedFields, kDesignedPlace},
        {"pixels per inch as qword of the current value",
         "\"PixelsPerInch\"=hex(b):60,00,00,00,00,00,00,00\r\n" + moved,
         movedFields,
         {100, 50}},
        {"unreadable pixels per inch",
         "\"PixelsPerInch\"=hex(7):00,00\r\n" + moved,
         movedFields,
         {100, 50}},
        {"words between runs of separators",
         "\"NormPos\"=\"  100 ,, 50 ,x\"\r\n",
         kDesignedFields,
         {100, 50}},
        {"a left that is no integer", "\"NormPos\"=\"abc,60\"\r\n", kDesignedFields, {350, 60}},
        {"a missing top", "\"NormPos\"=\"70\"\r\n", kDesignedFields, {70, 229}},
        {"a stored size", "\"NormPos\"=\"100,50,200,100\"\r\n", kDesignedFields, {100, 50}},
        {"the value for the current resolution first",
         "\"NormPos(1024x768)\"=\"10,20\"\r\n\"NormPos\"=\"30,40\"\r\n",
         kDesignedFields,
         {10, 20}},
        {"a value for the resolution that is no text",
         "\"NormPos(1024x768)\"=dword:00000000\r\n\"NormPos\"=\"30,40\"\r\n", kDesignedFields,
         kDesignedPlace},
        {"a normal position in binary form",
         "\"NormPos\"=hex:31,30,2c,32,30\r\n",
         kDesignedFields,
         {10, 20}},
        {"a place past the coordinate range", "\"NormPos\"=\"2147483647,5\"\r\n", kDesignedFields,
         kDesignedPlace},
        {"a place past the coordinate range downwards", "\"NormPos\"=\"5,2147483647\"\r\n",
         kDesignedFields, kDesignedPlace},
        {"a minimised position of no integers",
         "\"MinMaxPos\"=\"x,7\"\r\n",
         kDesignedFields,
         kDesignedPlace,
         {0, 7}},
        {"flags as text",
         "\"Flags\"=\"2\"\r\n\"NormPos\"=\"10,20\"\r\n",
         kDesignedFields,
         {10, 20},
         {-1, -1},
         2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        StoreLines(caseStore, c.lines);
        Session run(caseStore);
        run.Show();
        EXPECT_EQ(run.fields, c.fields) << c.what;
        EXPECT_EQ(run.window.placement.normalPosition, DesignedSizeAt(c.place)) << c.what;
        EXPECT_EQ(run.window.placement.minPosition, c.minPosition) << c.what;
        EXPECT_EQ(run.window.placement.flags, c.flags) << c.what;
        EXPECT_FALSE(run.window.visible) << c.what;
        EXPECT_TRUE(run.errors.empty()) << c.what;
    }
}

TEST_F(FormStorageTest, AKeyThatCannotBeWrittenReportsTwiceAndKeepsItsValues) {
    {
        Session run(store);
        run.Show();
        run.fields[2] = "ADMIN";
        run.Close();
    }
    const std::string before = ReadAll(store.file());
    RefusingStore refusing(store, 0);
    Session run(refusing);
    run.Show();
    run.fields[2] = "OTHER";
    run.window.MoveTo({10, 10});
    run.Close();
    EXPECT_EQ(run.errors, std::vector<std::string>{kOpenError});
    run.Destroy();
    EXPECT_EQ(run.errors, (std::vector<std::string>{kOpenError, kOpenError}));
    EXPECT_EQ(ReadAll(store.file()), before);
}

TEST_F(FormStorageTest, TheFirstFailingWriteEndsTheSave) {
    RefusingStore refusing(store, 3);
    Session run(refusing);
    run.Show();
    run.Close();
    EXPECT_EQ(run.errors, std::vector<std::string>{kOpenError});
    const std::vector<NamedValue> expected = {{"FormVersion", DwordValue(0)},
                                              {"Flags", DwordValue(0)},
                                              {"PixelsPerInch", DwordValue(96)}};
    EXPECT_EQ(Stored(), expected);
    EXPECT_FALSE(run.storage.saved());
}

TEST_F(FormStorageTest, AKeyThatCannotBeCreatedReportsTwice) {
    std::ofstream(folder) << "a file where the folder belongs";
    Session run(store);
    run.Show();
    run.Close();
    run.Destroy();
    EXPECT_EQ(run.errors, (std::vector<std::string>{kCreateError, kCreateError}));
    EXPECT_EQ(ReadAll(folder), "a file where the folder belongs");
}

TEST_F(FormStorageTest, ADamagedFileStartsWithTheDesignedValues) {
    fs::create_directories(folder);
    std::ofstream(store.file(), std::ios::binary) << "\x01\x02 \"NormPos\"=\"10,20\" garbage";
    Session run(store);
    run.Show();
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    run.Close();
    EXPECT_EQ(Stored(), SavedValues("(1024x768)", kDesigned, kDesignedFields));
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(FormStorageTest, TheRestoreRunsOnceAndAWindowNeverShownStoresOnlyTheVersion) {
    {
        Session run(store);
        run.Show();
        ASSERT_TRUE(store.CreateKey() && store.WriteText("edUser_Text", "later"));
        run.Show();
        EXPECT_EQ(run.fields, kDesignedFields);
        EXPECT_EQ(run.window.applied.size(), 1u);
    }
    fs::remove(store.file());

    Session hidden(store);
    hidden.Close();
    const std::vector<NamedValue> versionOnly = {{"FormVersion", DwordValue(0)}};
    EXPECT_EQ(Stored(), versionOnly);
    EXPECT_FALSE(hidden.storage.saved());
    fs::remove(store.file());
    hidden.Destroy();
    EXPECT_EQ(Stored(), versionOnly) << "no save completed, so the destroy saves again";
    EXPECT_TRUE(hidden.errors.empty());
}

TEST_F(FormStorageTest, AnErrorInTheRestoreIsReportedAndTheRestoreIsNotRepeated) {
    Session run(store);
    run.window.failToReport = true;
    run.Show();
    EXPECT_EQ(run.errors, std::vector<std::string>{"the window is gone"});
    EXPECT_TRUE(run.storage.restored());
    run.window.failToReport = false;
    run.Show();
    EXPECT_EQ(run.errors.size(), 1u);
    EXPECT_TRUE(run.window.applied.empty());
    run.Close();
    EXPECT_EQ(Stored().size(), 10u);
}

}  // namespace
}  // namespace vendrill
