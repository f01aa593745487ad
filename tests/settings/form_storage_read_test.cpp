// How the restore reads what it finds stored: types, text forms, versions.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "form_storage_fixture.h"
#include "settings_printers.h"

namespace vendrill::settings_test {
namespace {

namespace fs = std::filesystem;

// A stored version of -1 makes the restore pass over the other stored values: the flags, the place
// and the user name all stay as designed. The close then saves as on a first start.
TEST_F(FormStorageTest, ANegativeVersionAppliesNothingAndTheCloseWritesEverythingAgain) {
    StoreLines(store,
               "\"FormVersion\"=dword:ffffffff\r\n\"Flags\"=dword:00000002\r\n"
               "\"NormPos\"=\"10,20,511,309\"\r\n\"edUser_Text\"=\"ADMIN\"\r\n");
    Session run(store);
    run.Show();
    // The restore counts as done even though it applied nothing, which is what lets the close
    // write the full set.
    EXPECT_TRUE(run.storage.restored());
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    EXPECT_EQ(run.window.placement.flags, 0u);

    run.Close();
    // Looked up by name rather than compared as a list, because a file that already held values
    // may keep them in another order than a fresh save gives.
    for (const NamedValue& value : SavedValues("(1024x768)", kDesigned, kDesignedFields))
        EXPECT_EQ(StoredValueOf(value.name), value.value) << value.name;
    // Four names were there before and all four are among the ten saved, so they are replaced and
    // the count shows no leftovers or duplicates.
    EXPECT_EQ(Stored().size(), 10u);
}

// Flags and the minimised position do not depend on a normal position being stored: both are
// applied while the place stays designed.
TEST_F(FormStorageTest, WithoutANormalPositionTheWindowKeepsItsDesignedPlace) {
    StoreLines(store, "\"Flags\"=dword:00000002\r\n\"MinMaxPos(1024x768)\"=\"20,30,-3,-3\"\r\n");
    Session run(store);
    run.Show();
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    // The first pair of MinMaxPos is the minimised position, here 20,30.
    EXPECT_EQ(run.window.placement.minPosition, (Point{20, 30}));
    EXPECT_EQ(run.window.placement.flags, 2u);
    EXPECT_FALSE(run.window.visible);
}

// Each case writes a few stored lines, shows one session and compares the outcome. A value in a
// form the restore cannot use leaves the designed one in place, and no error is reported for it.
TEST_F(FormStorageTest, StoredValuesAreReadByTheirTypeAndForm) {
    struct Case {
        const char* what;
        std::string lines;
        Fields fields;
        // Only the top left corner is given, since the restored window keeps its designed size
        // whatever size was stored.
        Point place;
        // The defaults here and for the flags are what a window has when nothing stored touched
        // them, so a case names them only if it changes them.
        Point minPosition = {-1, -1};
        std::uint32_t flags = 0;
    };
    // Appended to the version and pixels cases to show how far the restore got: a negative version
    // blocks both the field and the place, other pixels per inch block just the place, and an
    // unreadable number blocks neither.
    const std::string moved = "\"NormPos\"=\"100,50\"\r\n\"edUser_Text\"=\"x\"\r\n";
    const Fields movedFields = {"", "", "x"};
    // The designed size is 501 by 289, which decides the range cases: a left of 2147483647 plus
    // 501 no longer fits an int, so the designed place stays, while -2147483648 plus 501 does fit
    // and is taken. A missing or unreadable number in NormPos falls back to the designed one for
    // that coordinate alone, so "abc,60" gives 350,60, but in MinMaxPos "x" gives 0. A value for
    // the current resolution that is no text still hides the plain NormPos.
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
        {"a place at the lower end of the coordinates, for the window to bring back",
         "\"NormPos\"=\"-2147483648,-2147483648\"\r\n",
         kDesignedFields,
         {INT_MIN, INT_MIN}},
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
        // A folder of its own for each case, so that no stored value reaches the next one.
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        StoreLines(caseStore, c.lines);
        Session run(caseStore);
        run.Show();
        EXPECT_EQ(run.fields, c.fields) << c.what;
        // Compares the whole rectangle, so a stored size that slipped through would fail here too.
        EXPECT_EQ(run.window.placement.normalPosition, DesignedSizeAt(c.place)) << c.what;
        EXPECT_EQ(run.window.placement.minPosition, c.minPosition) << c.what;
        EXPECT_EQ(run.window.placement.flags, c.flags) << c.what;
        EXPECT_FALSE(run.window.visible) << c.what;
        EXPECT_TRUE(run.errors.empty()) << c.what;
    }
}

// A file that does not parse counts as empty: the NormPos text inside it must not be picked out,
// and the start goes on without an error.
TEST_F(FormStorageTest, ADamagedFileStartsWithTheDesignedValues) {
    fs::create_directories(folder);
    std::ofstream(store.file(), std::ios::binary) << "\x01\x02 \"NormPos\"=\"10,20\" garbage";
    Session run(store);
    run.Show();
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    run.Close();
    // Compared as a whole list, order included: the close replaces the damaged content with a
    // plain first save.
    EXPECT_EQ(Stored(), SavedValues("(1024x768)", kDesigned, kDesignedFields));
    EXPECT_TRUE(run.errors.empty());
}

}  // namespace
}  // namespace vendrill::settings_test
