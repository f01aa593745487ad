// The backup and restore switches as remembered values: what each stored
// form reads as, what a save writes, and that settings from before the
// switches read and write as they did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_storage_fixture.h"
#include "settings/switch_values.h"
#ifdef _WIN32
#include <windows.h>

#include "settings/registry_store_win.h"
#endif
#include "settings_printers.h"

namespace vendrill::settings_test {
namespace {

// One start of the program with the switches' values beside the fields.
class SwitchSession {
  public:
    // Hands the storage references to the window and both switch sets, and a callback that writes
    // to errors. Members are built in the order they are declared, so storage must stay last: it
    // is then built after everything it uses and destroyed before it.
    explicit SwitchSession(ValueStore& store)
        : storage(store, window, SwitchFields(backup, restore),
                  [this](std::exception& error) { errors.push_back(error.what()); }) {}
    FakeWindow window;
    TBackupSwitches backup;
    TRestoreSwitches restore;
    // Texts of the errors the storage reported; the tests expect none even for values that cannot
    // be read.
    std::vector<std::string> errors;
    FormStorage storage;
};

class SwitchValuesTest : public FormStorageTest {
  protected:
    // What the switches read as from these stored lines.
    SwitchSession& Read(const std::string& lines) {
        // The table below expects each call to start from its own lines alone, with nothing left
        // over from the call before.
        StoreLines(store, lines);
        // A new session for each call, so the switches begin at their defaults. The assignment
        // destroys the previous session, and a reference returned by an earlier call dies with it.
        session_ = std::make_unique<SwitchSession>(store);
        // Showing the window is the step that loads the stored values into the switches.
        session_->storage.WindowShowing();
        return *session_;
    }
    std::unique_ptr<SwitchSession> session_;
};

TEST_F(SwitchValuesTest, EachStoredFormReadsAsItsSwitchTakesIt) {
    struct Case {
        const char* what;
        std::string line;
        TBackupSwitches backup;
        TRestoreSwitches restore;
    };
    // Starts from the defaults and changes only what the lambda sets, so a table entry names just
    // the switch it is about and {} stands for all defaults.
    auto backup = [](auto set) {
        TBackupSwitches s;
        set(s);
        return s;
    };
    auto restore = [](auto set) {
        TRestoreSwitches s;
        set(s);
        return s;
    };
    // A value of the wrong type or with an unknown word leaves its switch at the default.
    // Conversions that do work: the bytes 41,44,4d,00 read as "ADM" without the closing zero, the
    // decimal text "5000" as a number, and "wdt" as "TDW". Names match in any letter case, but
    // "READ-WRITE" in capitals is not accepted as a mode.
    const std::vector<Case> cases = {
        {"absent", "", {}, {}},
        {"a box ticked",
         "\"BackupZip_Checked\"=\"True\"\r\n",
         backup([](auto& s) { s.zip = true; }),
         {}},
        {"a box not ticked", "\"BackupZip_Checked\"=\"False\"\r\n", {}, {}},
        {"a box as another word", "\"RestoreNoShadow_Checked\"=\"yes\"\r\n", {}, {}},
        {"a box stored as a dword", "\"BackupIgnoreLimbo_Checked\"=dword:00000001\r\n", {}, {}},
        {"a name in other letter cases",
         "\"restoredeactivateindexes_checked\"=\"True\"\r\n",
         {},
         restore([](auto& s) { s.deactivateIndexes = true; })},
        {"a text",
         "\"BackupSkipData_Text\"=\"LOG_%\"\r\n",
         backup([](auto& s) { s.skipData = "LOG_%"; }),
         {}},
        {"a text stored as a dword", "\"RestoreRole_Text\"=dword:00000007\r\n", {}, {}},
        {"a text stored as binary",
         "\"RestoreRole_Text\"=hex:41,44,4d,00\r\n",
         {},
         restore([](auto& s) { s.role = "ADM"; })},
        {"a number", "\"RestorePageBuffers_Value\"=dword:00000800\r\n", {}, restore([](auto& s) {
             // The dword 00000800 is hexadecimal, so it reads as 2048.
             s.pageBuffers = 2048;
         })},
        {"a number as decimal text",
         "\"BackupVerboseInterval_Value\"=\"5000\"\r\n",
         backup([](auto& s) { s.verboseInterval = 5000; }),
         {}},
        {"a number below one", "\"RestorePageBuffers_Value\"=dword:ffffffff\r\n", {}, {}},
        {"a number as other text", "\"RestorePageBuffers_Value\"=\"many\"\r\n", {}, {}},
        {"a number as a string list",
         "\"RestorePageBuffers_Value\"=hex(7):41,00,00,00\r\n",
         {},
         {}},
        {"statistics in any order and case",
         "\"BackupStatistics_Text\"=\"wdt\"\r\n",
         backup([](auto& s) { s.statistics = "TDW"; }),
         {}},
        {"statistics with another letter", "\"RestoreStatistics_Text\"=\"TX\"\r\n", {}, {}},
        {"an access mode", "\"RestoreAccessMode_Text\"=\"read-only\"\r\n", {}, restore([](auto& s) {
             s.accessMode = TAccessMode::ReadOnly;
         })},
        {"an access mode of no such word", "\"RestoreAccessMode_Text\"=\"none\"\r\n", {}, {}},
        {"a replica mode of none",
         "\"RestoreReplicaMode_Text\"=\"none\"\r\n",
         {},
         restore([](auto& s) { s.replicaMode = TReplicaMode::None; })},
        {"a replica mode in capitals", "\"RestoreReplicaMode_Text\"=\"READ-WRITE\"\r\n", {}, {}},
        {"a replica mode stored as a dword",
         "\"RestoreReplicaMode_Text\"=dword:00000002\r\n",
         {},
         {}},
        {"the same name for both runs stays apart",
         "\"BackupSkipData_Text\"=\"A\"\r\n\"RestoreSkipData_Text\"=\"B\"\r\n",
         backup([](auto& s) { s.skipData = "A"; }), restore([](auto& s) { s.skipData = "B"; })},
    };
    for (const Case& c : cases) {
        // The comparisons below are plain true or false and print no values, so this name is what
        // tells which entry failed.
        SCOPED_TRACE(c.what);
        const SwitchSession& read = Read(c.line);
        EXPECT_TRUE(read.backup == c.backup);
        EXPECT_TRUE(read.restore == c.restore);
        // A stored form that is not accepted falls back silently; it is not reported as an error.
        EXPECT_TRUE(read.errors.empty());
    }
}

TEST_F(SwitchValuesTest, EverySwitchComesBackFromASave) {
    // Each member differs from its default, so one that is not saved or not loaded shows up. The
    // texts also differ between the two sets, which catches a backup value stored under a restore
    // name. A new switch belongs here as well.
    const TBackupSwitches backup{.ignoreLimbo = true,
                                 .nonTransportable = true,
                                 .oldDescriptions = true,
                                 .convertExternalTables = true,
                                 .noCompression = true,
                                 .noDatabaseTriggers = true,
                                 .collectGarbage = true,
                                 .zip = true,
                                 .directIo = true,
                                 .skipData = "S.*",
                                 .includeData = "I.*",
                                 .statistics = "TDRW",
                                 .verboseInterval = 100,
                                 .keyHolder = "KeyHolder",
                                 .keyName = "Key",
                                 .cryptPlugin = "Crypt",
                                 .role = "ROLE_B"};
    const TRestoreSwitches restore{.deactivateIndexes = true,
                                   .noShadow = true,
                                   .noValidity = true,
                                   .oneAtATime = true,
                                   .useAllSpace = true,
                                   .directIo = true,
                                   .pageBuffers = 4096,
                                   .accessMode = TAccessMode::ReadWrite,
                                   .replicaMode = TReplicaMode::ReadOnly,
                                   .fixFssData = "WIN1251",
                                   .fixFssMetadata = "WIN1252",
                                   .skipData = "SKIP",
                                   .includeData = "ONLY",
                                   .statistics = "RW",
                                   .verboseInterval = 7,
                                   .keyHolder = "KH",
                                   .keyName = "KN",
                                   .cryptPlugin = "CP",
                                   .role = "ROLE_R"};
    {
        SwitchSession first(store);
        first.storage.WindowShowing();
        // Set only after the window has been shown, since showing it loads from the store.
        first.backup = backup;
        first.restore = restore;
        // Closing the window is what writes the switches to the store.
        first.storage.WindowClosed();
        ASSERT_TRUE(first.errors.empty());
    }
    // A second session starts from defaults, so whatever it holds after loading came from the
    // store and not from memory.
    SwitchSession second(store);
    second.storage.WindowShowing();
    EXPECT_TRUE(second.backup == backup);
    EXPECT_TRUE(second.restore == restore);
    // One value of each kind is checked in its stored form: a number as a dword, a box as the text
    // "True", and a mode as its word.
    EXPECT_EQ(StoredValueOf("RestorePageBuffers_Value"), DwordValue(4096));
    EXPECT_EQ(StoredValueOf("BackupZip_Checked"), TextValue("True"));
    EXPECT_EQ(StoredValueOf("RestoreReplicaMode_Text"), TextValue("read-only"));
    // Each chosen switch accounts for one stored value beside the seven of the window's place.
    // With the 17 backup and 19 restore switches set above, that is 36 chosen and 43 stored.
    EXPECT_EQ(CountChosenSwitches(second.backup) + CountChosenSwitches(second.restore),
              static_cast<int>(Stored().size()) - 7);
}

TEST_F(SwitchValuesTest, SwitchesAtTheirDefaultsAddNothingToTheSettings) {
    SwitchSession run(store);
    run.storage.WindowShowing();
    run.storage.WindowClosed();
    // The seven values of the place, as before the switches.
    EXPECT_EQ(Stored().size(), 7u);
    // The count alone could hide a switch that took the place of another value, so the names are
    // checked too.
    for (const NamedValue& value : Stored())
        EXPECT_TRUE(IsFormStorageValueName(value.name)) << value.name;
}

TEST_F(SwitchValuesTest, ASwitchPutBackToItsDefaultIsStoredAsTheDefault) {
    // Unlike in the test before, the values exist already. A default must then be written out,
    // because leaving the value alone would bring the old choice back at the next start.
    StoreLines(store,
               "\"BackupZip_Checked\"=\"True\"\r\n\"RestorePageBuffers_Value\"=dword:00000010\r\n"
               "\"RestoreAccessMode_Text\"=\"read-only\"\r\n");
    {
        SwitchSession run(store);
        run.storage.WindowShowing();
        // Makes sure the stored tick was really loaded; otherwise resetting it below would prove
        // nothing.
        ASSERT_TRUE(run.backup.zip);
        run.backup = {};
        run.restore = {};
        run.storage.WindowClosed();
    }
    // The defaults in stored form: "False" for a box, zero for a number and an empty text for a
    // mode.
    EXPECT_EQ(StoredValueOf("BackupZip_Checked"), TextValue("False"));
    EXPECT_EQ(StoredValueOf("RestorePageBuffers_Value"), DwordValue(0));
    EXPECT_EQ(StoredValueOf("RestoreAccessMode_Text"), TextValue(""));
    // The written defaults must also read back as defaults, not as a chosen zero or an unknown
    // word.
    SwitchSession next(store);
    next.storage.WindowShowing();
    EXPECT_TRUE(next.backup == TBackupSwitches{});
    EXPECT_TRUE(next.restore == TRestoreSwitches{});
}

#ifdef _WIN32
// The registry takes the same values with the same types as the file.
TEST(SwitchRegistryValues, TheRegistryKeepsAndReadsTheSameValues) {
    // The process id keeps test programs running at the same time out of each other's keys.
    const std::string key =
        "Software\\VendrillTest\\Switches" + std::to_string(GetCurrentProcessId());
    // Removes the key when the test ends, also when a failed ASSERT returns early. Declared before
    // the store, it is destroyed after it.
    struct Cleanup {
        std::string key;
        ~Cleanup() { RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str()); }
    } cleanup{key};
    RegistryStore store(key);
    {
        SwitchSession first(store);
        first.storage.WindowShowing();
        first.backup.zip = true;
        first.backup.skipData = "LOG_%";
        first.restore.pageBuffers = 2048;
        first.restore.accessMode = TAccessMode::ReadWrite;
        first.storage.WindowClosed();
        ASSERT_TRUE(first.errors.empty());
    }
    EXPECT_EQ(store.ReadValue("BackupZip_Checked"), TextValue("True"));
    EXPECT_EQ(store.ReadValue("RestorePageBuffers_Value"), DwordValue(2048));
    // A switch left at its default adds no value here either.
    EXPECT_FALSE(store.ValueExists("BackupIgnoreLimbo_Checked"));
    // A text stored as a number reads as the default.
    ASSERT_TRUE(store.WriteDword("RestoreRole_Text", 7));
    // The wrong type under one name must not disturb the others: role falls back to empty while
    // the four switches saved above still load.
    SwitchSession second(store);
    second.storage.WindowShowing();
    EXPECT_TRUE(second.backup.zip);
    EXPECT_EQ(second.backup.skipData, "LOG_%");
    EXPECT_EQ(second.restore.pageBuffers, 2048);
    EXPECT_EQ(second.restore.accessMode, TAccessMode::ReadWrite);
    EXPECT_EQ(second.restore.role, "");
}
#endif

TEST(SwitchValueWords, StatisticsLettersKeepTheServersOrder) {
    struct Case {
        std::string_view text;
        // No value means the text was refused, which differs from an empty string, the valid
        // result for no letters.
        std::optional<std::string> letters;
    };
    // Letters are accepted in any order and case, and a repeated one counts once: "wrdt" gives
    // "TDRW" and "TTW" gives "TW". A single foreign character, even a space, refuses the whole
    // text instead of being skipped.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"T", "T"},
                                           {"wrdt", "TDRW"},
                                           {"TTW", "TW"},
                                           {"T D", std::nullopt},
                                           {"TDRWX", std::nullopt}})
        EXPECT_EQ(StatisticsLetters(c.text), c.letters) << c.text;
}

}  // namespace
}  // namespace vendrill::settings_test
