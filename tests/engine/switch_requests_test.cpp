// The start request of every backup and restore switch, byte for byte,
// through the runs against a fake Firebird 3, 4 and 5: what each server gets,
// what a run goes on without (with its line in the log), and what stops a run
// before the start.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/service/run.h"
#include "engine/service/switch_versions.h"
#include "fake_services_api.h"
#include "recording_view.h"

namespace vendrill {
namespace {

// Gives the four bytes of v lowest first, whatever the byte order of the machine: 20000 is 0x4E20
// and becomes 20 4E 00 00. The braces build the string from single characters, so zero bytes stay
// in it and the size is always four.
std::string Int32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// One text item of a start request: its code, the length in two bytes, low byte first, then the
// text with no terminator. Text(5, "a.fbk") is 05 05 00 and the five letters. Two bytes hold a
// length up to 65535, so a longer text would give a wrong length here.
std::string Text(char code, const std::string& text) {
    return std::string{code, char(text.size() & 0xFF), char(text.size() >> 8)} + text;
}
// Built byte by byte because items may hold a zero: Bytes({20, 0}) has two bytes, while the
// literal "\x14\x00" turned into a string would stop after the first.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text.push_back(static_cast<char>(b));
    return text;
}

// What a server of one version does with a switch.
enum class Outcome {
    Sent,     // the request carries it
    Skipped,  // the plain request, and a line in the log
    Refused,  // no start: ESwitchNeedsNewerServer
};
// Short names that keep each row of the case tables below readable; a row gives them in the order
// Firebird 3, 4, 5.
constexpr Outcome S = Outcome::Sent, K = Outcome::Skipped, R = Outcome::Refused;

// The order is fixed: Check takes index v for release 3 + v, both when it picks fb3, fb4 or fb5
// and when it writes the server's name into the expected log line.
const char* const kVersions[] = {"LI-V3.0.11.33703 Firebird 3.0", "LI-V4.0.5.3140 Firebird 4.0",
                                 "LI-V5.0.4.1812 Firebird 5.0"};

// One switch: how it changes the request where it is sent. `verbosity`
// replaces the verbose item; `tail` follows the request's other items.
template <typename Switches>
struct SwitchCase {
    // More than a label for the trace: a case refused by Firebird 3 that gives no message of its
    // own gets one built from this name, so it must read as the run words the switch. That is why
    // two cases are both called "replica mode".
    const char* name;
    std::function<void(Switches&)> choose;
    // The whole options word where the switch is sent, with the bits every such run has, not the
    // switch's bit alone. A plain backup has 0x08, so ignore limbo is 0x0A; collect garbage takes
    // the bit away and leaves 0x00.
    std::uint32_t options;
    std::string verbosity;
    std::string tail;
    Outcome fb3, fb4, fb5;
    // Check compares a refusal's message as it stands, but puts the current server in place of
    // "Firebird 3.0" in a skipped line. A skipped case must therefore contain that very text, or
    // the replace would throw. The pointer owns nothing: the string behind it has to live until
    // Check returns.
    const char* skippedOrRefused;  // the log line or the error's message, for the first version
                                   // that lacks it
};

// Both services talk to one fake and write into one view, so what a run leaves there is seen by
// the next. Tests that run more than once clear the records they are about to check.
class SwitchRequestTest : public testing::Test {
  protected:
    SwitchRequestTest() {
        backup.SetApi(fake.Api());
        restore.SetApi(fake.Api());
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
    }

    // Runs one case against each server version and checks what it sent.
    template <typename Switches, typename Service, typename Run>
    void Check(const SwitchCase<Switches>& c, Service& service, Run run,
               const std::function<std::string(const SwitchCase<Switches>&, bool sent)>& request) {
        // Everything a former pass left is reset before the run: the fake's version and records,
        // the log, and the switches. Without that, startRequests[0] would be the request of an
        // earlier pass, and switches would pile up from case to case.
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(std::string(c.name) + " on " + kVersions[v]);
            const Outcome outcome = v == 0 ? c.fb3 : v == 1 ? c.fb4 : c.fb5;
            fake.serverVersion = kVersions[v];
            fake.startRequests.clear();
            fake.calls.clear();
            view.lines.clear();
            service.Switches = {};
            c.choose(service.Switches);
            // Worked out from the very switches the run is about to get, since it decides further
            // down whether the second call must be the version query or already the start.
            const bool versioned = !VersionedSwitches(service.Switches).empty();
            std::string error;
            // Only the refusal of a switch is caught. Any other exception leaves Check and fails
            // the test, so an empty error below means that the run came through.
            try {
                run();
            } catch (const ESwitchNeedsNewerServer& e) {
                error = e.Message();
            }
            if (outcome == Outcome::Refused) {
                EXPECT_EQ(error, c.skippedOrRefused);
                EXPECT_TRUE(fake.startRequests.empty());
                // The version can be asked for only over a connection, so a refusal costs an
                // attach, and the run has to give it back. The exact list also proves that no
                // start was tried.
                EXPECT_EQ(fake.calls, (std::vector<std::string>{"attach", "version", "detach"}));
                continue;
            }
            EXPECT_EQ(error, "");
            // Guards the [0] below. A failed ASSERT returns from Check alone: the case's remaining
            // versions are left out, and the calling test goes on with its next case.
            ASSERT_EQ(fake.startRequests.size(), 1u);
            EXPECT_EQ(fake.startRequests[0], request(c, outcome == Outcome::Sent));
            // The version is asked for only for a switch that needs one.
            EXPECT_EQ(fake.calls.at(1), versioned ? "version" : "start");
            std::vector<std::string> lines;
            if (outcome == Outcome::Skipped) {
                // The line names the server it ran against.
                std::string line = c.skippedOrRefused;
                // "Firebird 3.0" is 12 characters long, and its first place in the line is the
                // server's name. For direct I/O on the second version the line becomes "Firebird
                // 4.0 has no direct I/O switch (Firebird 5.0 or later has)": the release that has
                // the switch stays as it was.
                line.replace(line.find("Firebird 3.0"), 12, FirebirdVersionName({3 + v, 0}));
                lines.push_back(line);
            }
            // The line about a skipped switch comes first because the run settles its switches
            // before the start, and so before any output of the server.
            lines.push_back("");  // the end of the fake's output
            EXPECT_EQ(view.lines, lines);
        }
    }

    // The fake and the view stand before the services on purpose: members are destroyed in reverse
    // order, so the services go while what they were connected to still exists.
    test::FakeServicesManager fake;
    test::RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

using Backup = TBackupSwitches;
using Restore = TRestoreSwitches;

// Each row is run against all three servers. The rows with S throughout need no version query, and
// Check holds the run to that; the others show whether a server without the switch stops the run
// or only costs a line in the log.
TEST_F(SwitchRequestTest, EachBackupSwitchGoesByItsItem) {
    const char* const needs4 = "The backup was not started: the server is Firebird 3.0, and the ";
    const SwitchCase<Backup> cases[] = {
        {"none", [](Backup&) {}, 0x08, "\x6b", "", S, S, S, ""},
        {"ignore limbo", [](Backup& s) { s.ignoreLimbo = true; }, 0x0A, "\x6b", "", S, S, S, ""},
        {"old descriptions", [](Backup& s) { s.oldDescriptions = true; }, 0x18, "\x6b", "", S, S, S,
         ""},
        {"non-transportable", [](Backup& s) { s.nonTransportable = true; }, 0x28, "\x6b", "", S, S,
         S, ""},
        {"convert external tables", [](Backup& s) { s.convertExternalTables = true; }, 0x48, "\x6b",
         "", S, S, S, ""},
        {"no compression", [](Backup& s) { s.noCompression = true; }, 0x88, "\x6b", "", S, S, S,
         ""},
        {"no database triggers", [](Backup& s) { s.noDatabaseTriggers = true; }, 0x8008, "\x6b", "",
         S, S, S, ""},
        {"collect garbage", [](Backup& s) { s.collectGarbage = true; }, 0x00, "\x6b", "", S, S, S,
         ""},
        {"skip data", [](Backup& s) { s.skipData = "LOG_.*|TEMP"; }, 0x08, "\x6b",
         Text(8, "LOG_.*|TEMP"), S, S, S, ""},
        {"statistics", [](Backup& s) { s.statistics = "TDRW"; }, 0x08, "\x6b", Text(15, "TDRW"), S,
         S, S, ""},
        {"verbose interval", [](Backup& s) { s.verboseInterval = 20000; }, 0x08,
         "\x72" + Int32(20000), "", S, S, S, ""},
        {"zip", [](Backup& s) { s.zip = true; }, 0x10008, "\x6b", "", R, S, S,
         "The backup was not started: the server is Firebird 3.0, and the zip switch needs "
         "Firebird 4.0 or later"},
        {"include data", [](Backup& s) { s.includeData = "CUSTOMER"; }, 0x08, "\x6b",
         Text(19, "CUSTOMER"), R, S, S,
         "The backup was not started: the server is Firebird 3.0, and the include data switch "
         "needs Firebird 4.0 or later"},
        {"key holder", [](Backup& s) { s.keyHolder = "KeyHolder"; }, 0x08, "\x6b",
         Text(16, "KeyHolder"), R, S, S, ""},
        {"key name", [](Backup& s) { s.keyName = "Red"; }, 0x08, "\x6b", Text(17, "Red"), R, S, S,
         ""},
        {"crypt plugin", [](Backup& s) { s.cryptPlugin = "DbCrypt"; }, 0x08, "\x6b",
         Text(18, "DbCrypt"), R, S, S, ""},
        {"direct I/O", [](Backup& s) { s.directIo = true; }, 0x20008, "\x6b", "", K, K, S,
         "Vendrill: Firebird 3.0 has no direct I/O switch (Firebird 5.0 or later has), so this "
         "run goes on without it"},
        // Several at once, in the request's order.
        {"encrypted and zipped",
         [](Backup& s) {
             // Set in another order than the tail lists the items, so the case proves that the
             // request has an order of its own: 8, 15, 16, 17, 18. Zip has no item; it adds
             // 0x10000 to the plain 0x08.
             s.zip = true;
             s.keyHolder = "KH";
             s.keyName = "K1";
             s.cryptPlugin = "CP";
             s.skipData = "A";
             s.statistics = "TD";
         },
         0x10008, "\x6b",
         Text(8, "A") + Text(15, "TD") + Text(16, "KH") + Text(17, "K1") + Text(18, "CP"), R, S, S,
         "The backup was not started: the server is Firebird 3.0, and the zip, key holder, key "
         "name and crypt plugin switches need Firebird 4.0 or later"},
    };
    for (const auto& c : cases) {
        std::string expected = c.skippedOrRefused;
        if (expected.empty() && (c.fb3 == R))
            expected = std::string(needs4) + c.name + " switch needs Firebird 4.0 or later";
        // The table is const and leaves most messages empty, so the case is copied and pointed at
        // the text built here. Both expected and full live until the end of this pass, which
        // covers the whole of Check.
        SwitchCase<Backup> full = c;
        full.skippedOrRefused = expected.c_str();
        Check<Backup>(
            full, backup,
            [&] {
                RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false);
            },
            [](const SwitchCase<Backup>& k, bool sent) {
                // A backup names the database before the options and the file after the verbosity.
                // For a skipped switch the request must equal the plain one: the tail goes, and
                // 0x20000 is taken out, so that 0x20008 becomes 0x08. The 0x10000 of zip needs no
                // such care, as a server without zip refuses the run and no request is compared.
                return "\x01" + Text(106, "/db/a.fdb") + "\x6c" +
                       Int32(sent ? k.options : k.options & ~0x20000u) + k.verbosity +
                       Text(5, "a.fbk") + (sent ? k.tail : "");
            });
    }
}

// The same procedure as for the backup, with 0x2000 as the plain options word. Replica mode shows
// that the outcome can hang on the value: Firebird 3 refuses read-only and read-write, but a run
// that asks for none goes on there without the item.
TEST_F(SwitchRequestTest, EachRestoreSwitchGoesByItsItem) {
    const char* const needs4 = "The restore was not started: the server is Firebird 3.0, and the ";
    const SwitchCase<Restore> cases[] = {
        {"none", [](Restore&) {}, 0x2000, "\x6b", "", S, S, S, ""},
        {"deactivate indexes", [](Restore& s) { s.deactivateIndexes = true; }, 0x2100, "\x6b", "",
         S, S, S, ""},
        {"no shadow", [](Restore& s) { s.noShadow = true; }, 0x2200, "\x6b", "", S, S, S, ""},
        {"no validity", [](Restore& s) { s.noValidity = true; }, 0x2400, "\x6b", "", S, S, S, ""},
        {"one at a time", [](Restore& s) { s.oneAtATime = true; }, 0x2800, "\x6b", "", S, S, S, ""},
        {"use all space", [](Restore& s) { s.useAllSpace = true; }, 0x6000, "\x6b", "", S, S, S,
         ""},
        // The buffers come before the files, as the page size would.
        {"page buffers", [](Restore& s) { s.pageBuffers = 500; }, 0x2000, "\x6b\x09" + Int32(500),
         "", S, S, S, ""},
        {"read-only", [](Restore& s) { s.accessMode = TAccessMode::ReadOnly; }, 0x2000, "\x6b",
         Bytes({12, 39}), S, S, S, ""},
        {"read-write", [](Restore& s) { s.accessMode = TAccessMode::ReadWrite; }, 0x2000, "\x6b",
         Bytes({12, 40}), S, S, S, ""},
        {"fix FSS data", [](Restore& s) { s.fixFssData = "WIN1251"; }, 0x2000, "\x6b",
         Text(13, "WIN1251"), S, S, S, ""},
        {"fix FSS metadata", [](Restore& s) { s.fixFssMetadata = "WIN1252"; }, 0x2000, "\x6b",
         Text(14, "WIN1252"), S, S, S, ""},
        {"skip data", [](Restore& s) { s.skipData = "BIG"; }, 0x2000, "\x6b", Text(8, "BIG"), S, S,
         S, ""},
        {"statistics", [](Restore& s) { s.statistics = "RW"; }, 0x2000, "\x6b", Text(15, "RW"), S,
         S, S, ""},
        {"verbose interval", [](Restore& s) { s.verboseInterval = 5000; }, 0x2000,
         "\x72" + Int32(5000), "", S, S, S, ""},
        {"replica mode", [](Restore& s) { s.replicaMode = TReplicaMode::ReadOnly; }, 0x2000, "\x6b",
         Bytes({20, 1}), R, S, S, ""},
        {"replica mode", [](Restore& s) { s.replicaMode = TReplicaMode::ReadWrite; }, 0x2000,
         "\x6b", Bytes({20, 2}), R, S, S, ""},
        {"replica mode none", [](Restore& s) { s.replicaMode = TReplicaMode::None; }, 0x2000,
         "\x6b", Bytes({20, 0}), K, S, S,
         "Vendrill: Firebird 3.0 has no replica mode none switch (Firebird 4.0 or later has), so "
         "this run goes on without it"},
        {"include data", [](Restore& s) { s.includeData = "A|B"; }, 0x2000, "\x6b", Text(19, "A|B"),
         R, S, S, ""},
        {"key holder", [](Restore& s) { s.keyHolder = "KH"; }, 0x2000, "\x6b", Text(16, "KH"), R, S,
         S, ""},
        {"key name", [](Restore& s) { s.keyName = "K"; }, 0x2000, "\x6b", Text(17, "K"), R, S, S,
         ""},
        {"crypt plugin", [](Restore& s) { s.cryptPlugin = "CP"; }, 0x2000, "\x6b", Text(18, "CP"),
         R, S, S, ""},
        {"direct I/O", [](Restore& s) { s.directIo = true; }, 0x22000, "\x6b", "", K, K, S,
         "Vendrill: Firebird 3.0 has no direct I/O switch (Firebird 5.0 or later has), so this "
         "run goes on without it"},
        {"all that every server has",
         [](Restore& s) {
             // The five flags add 0x100, 0x200, 0x400, 0x800 and 0x4000 to the plain 0x2000, which
             // makes 0x6F00. The items after the files come as 12, 13, 14, 8, 15, so neither their
             // codes nor the order of these lines decides their place.
             s.deactivateIndexes = s.noShadow = s.noValidity = s.oneAtATime = s.useAllSpace = true;
             s.pageBuffers = 75;
             s.accessMode = TAccessMode::ReadOnly;
             s.fixFssData = "D";
             s.fixFssMetadata = "M";
             s.skipData = "S";
             s.statistics = "T";
             s.verboseInterval = 1000;
         },
         0x6F00, "\x72" + Int32(1000) + "\x09" + Int32(75),
         Bytes({12, 39}) + Text(13, "D") + Text(14, "M") + Text(8, "S") + Text(15, "T"), S, S, S,
         ""},
    };
    for (const auto& c : cases) {
        std::string expected = c.skippedOrRefused;
        if (expected.empty() && (c.fb3 == R))
            expected = std::string(needs4) + c.name + " switch needs Firebird 4.0 or later";
        SwitchCase<Restore> full = c;
        full.skippedOrRefused = expected.c_str();
        Check<Restore>(
            full, restore,
            [&] {
                RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
            },
            [](const SwitchCase<Restore>& k, bool sent) {
                // Here the options come first, and the backup file stands before the database, the
                // other way round from a backup. Page buffers go ahead of the files, which is why
                // their case puts them into the verbosity and not into the tail.
                return "\x02\x6c" + Int32(sent ? k.options : k.options & ~0x20000u) + k.verbosity +
                       Text(5, "a.fbk") + Text(106, "/db/a.fdb") + (sent ? k.tail : "");
            });
    }
}

TEST_F(SwitchRequestTest, TheRoleGoesIntoTheAttachOfBoth) {
    // The attach items have a length of one byte, unlike the two of Text: 06 before SYSDBA, 02
    // before pw. The role follows in the same form, 09 before RDB$ADMIN.
    const std::string credentials = "\x02\x02\x1c\x06SYSDBA\x1d\x02pw";
    backup.Switches.role = "RDB$ADMIN";
    RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false);
    EXPECT_EQ(fake.attachBuffer, credentials + "\x3c\x09RDB$ADMIN");
    restore.Switches.role = "Reader";
    RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
    EXPECT_EQ(fake.attachBuffer, credentials + "\x3c\x06Reader");
    // The third run uses the same service without a role: the attach must be back to the bare
    // credentials, with no item of length zero and nothing left from the run before.
    restore.Switches.role.clear();
    RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
    EXPECT_EQ(fake.attachBuffer, credentials);
    // A role too long for its one-byte length is refused before the attach.
    backup.Switches.role = std::string(256, 'R');
    // Cleared so that the empty list below speaks for this run alone: 256 is one more than a
    // single byte can hold, and the run has to notice it before its first call.
    fake.calls.clear();
    EXPECT_THROW(RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false),
                 Exception);
    EXPECT_TRUE(fake.calls.empty());
}

// Texts too long for their items are refused before anything is sent, by
// the run and by the check a front end makes before it asks for a password.
TEST_F(SwitchRequestTest, TooLongTextsAreRefusedBeforeTheAttach) {
    // Each row pairs a backup fault with an unrelated restore fault, so one pass covers two texts.
    // The lambdas take auto&, as the two kinds of switches are different types that share some
    // member names.
    struct Case {
        std::function<void(TBackupSwitches&)> backup;
        std::function<void(TRestoreSwitches&)> restore;
        std::string backupError, restoreError;  // empty: none
    };
    // One byte more than the 65535 that a two-byte length can tell, so it is the shortest text
    // that must be refused.
    const std::string longText(65536, 'x');
    const Case cases[] = {
        {[&](auto& s) { s.skipData = longText; }, [&](auto& s) { s.skipData = longText; },
         "The skip data expression is longer than 65535 bytes",
         "The skip data expression is longer than 65535 bytes"},
        {[&](auto& s) { s.includeData = longText; }, [&](auto& s) { s.statistics = longText; },
         "The include data expression is longer than 65535 bytes",
         "The list of statistics columns is longer than 65535 bytes"},
        {[&](auto& s) { s.keyHolder = longText; }, [&](auto& s) { s.cryptPlugin = longText; },
         "The key holder is longer than 65535 bytes",
         "The crypt plugin is longer than 65535 bytes"},
        {[&](auto& s) { s.role = std::string(256, 'R'); },
         [&](auto& s) { s.fixFssMetadata = longText; }, "The role name is longer than 255 bytes",
         "The character set is longer than 65535 bytes"},
        // Texts that fit, in a request that fits too.
        {[&](auto& s) { s.skipData = std::string(60000, 'x'); },
         [&](auto& s) { s.role = std::string(255, 'R'); }, "", ""},
    };
    for (const Case& c : cases) {
        TBackupSwitches backupSwitches;
        c.backup(backupSwitches);
        TRestoreSwitches restoreSwitches;
        c.restore(restoreSwitches);
        // Turns a step into its error text, with an empty string for a step that went through, so
        // that failing and passing cases can be compared in the same way. An exception of another
        // kind than Exception is not caught and fails the test.
        auto errorOf = [](const std::function<void()>& step) -> std::string {
            try {
                step();
            } catch (const Exception& e) {
                return e.Message();
            }
            return "";
        };
        // Called on the bare switches, with no service and no server. The include data row gets
        // its length error here and in the run alike: the length is judged before the question of
        // whether the server has the switch.
        EXPECT_EQ(errorOf([&] { CheckSwitchInput(backupSwitches); }), c.backupError);
        EXPECT_EQ(errorOf([&] { CheckSwitchInput(restoreSwitches); }), c.restoreError);
        // The runs refuse the same, before the attach.
        backup.Switches = backupSwitches;
        restore.Switches = restoreSwitches;
        fake.calls.clear();
        EXPECT_EQ(errorOf([&] {
                      RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false,
                                false);
                  }),
                  c.backupError);
        // Works both ways: with an expected error the fake must have seen no call at all, and
        // without one it must have seen some, which shows that the texts that fit really went on
        // to the server.
        EXPECT_EQ(fake.calls.empty(), !c.backupError.empty());
        fake.calls.clear();
        EXPECT_EQ(errorOf([&] {
                      RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false,
                                 "0");
                  }),
                  c.restoreError);
        EXPECT_EQ(fake.calls.empty(), !c.restoreError.empty());
    }
}

// The page buffers of the service itself win over the switch's.
TEST_F(SwitchRequestTest, TheServicesOwnPageBuffersWin) {
    // The two values differ so that the request tells which one went: 300 is 2C 01 00 00. The
    // comparison of the whole request also shows that the item goes once and that the 500 is
    // nowhere in it.
    restore.PageBuffers = 300;
    restore.Switches.pageBuffers = 500;
    RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
    EXPECT_EQ(fake.startRequests.at(0), "\x02\x6c" + Int32(0x2000) + "\x6b\x09" + Int32(300) +
                                            Text(5, "a.fbk") + Text(106, "/db/a.fdb"));
}

// A backup kept on this computer has no output lines, and the server would
// refuse a verbose interval with it: neither goes, and the log says so.
TEST_F(SwitchRequestTest, ABackupKeptHereAsksForNoStatisticsNorInterval) {
    // The sink drops the data, as only the request and the log count here. Skip data is set as the
    // counterpart: its item still goes, so the run leaves out just the two switches that concern
    // output lines. The verbose item is missing from the request too.
    backup.LocalBackupSink = [](std::string_view) {};
    backup.Switches.statistics = "TDRW";
    backup.Switches.verboseInterval = 1000;
    backup.Switches.skipData = "X";
    RunBackup(backup, view, "srv:/db/a.fdb", "", "SYSDBA", "pw", false, false);
    EXPECT_EQ(fake.startRequests.at(0), "\x01" + Text(106, "/db/a.fdb") + "\x6c" + Int32(0x08) +
                                            Text(5, "stdout") + Text(8, "X"));
    EXPECT_EQ(view.lines.at(0),
              "Vendrill: a backup kept on this computer comes without output lines, so this run "
              "asks for no statistics and no verbose interval");
}

// A server that gives no version, or names another product, has none of the
// newer switches.
TEST_F(SwitchRequestTest, AServerWithoutAFirebirdVersionHasNoNewerSwitch) {
    const std::optional<std::string> versions[] = {std::nullopt, "WI-V2020.0.1 InterBase 2020"};
    // Matches versions index by index. A version text that is not Firebird's is quoted as the
    // server gave it, while a missing one needs words of its own.
    const std::string names[] = {"a server that gives no version",
                                 "\"WI-V2020.0.1 InterBase 2020\""};
    for (int i = 0; i < 2; ++i) {
        fake.serverVersion = versions[i];
        fake.startRequests.clear();
        view.lines.clear();
        backup.Switches = {};
        backup.Switches.directIo = true;
        RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false);
        EXPECT_EQ(fake.startRequests.at(0), "\x01" + Text(106, "/db/a.fdb") + "\x6c" + Int32(0x08) +
                                                "\x6b" + Text(5, "a.fbk"));
        EXPECT_EQ(view.lines.at(0), "Vendrill: " + names[i] +
                                        " has no direct I/O switch (Firebird 5.0 or later has), "
                                        "so this run goes on without it");
        // Direct I/O is still switched on for this second run, yet the error names zip alone: a
        // switch the run can do without is no reason for a refusal and is not listed as one.
        backup.Switches.zip = true;
        try {
            RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false);
            ADD_FAILURE() << "no error";
        } catch (const ESwitchNeedsNewerServer& e) {
            EXPECT_EQ(e.Message(), "The backup was not started: the server is " + names[i] +
                                       ", and the zip switch needs Firebird 4.0 or later");
        }
        // The records were cleared at the top of the pass only, so the one request is that of the
        // first run, and the refused run added none.
        EXPECT_EQ(fake.startRequests.size(), 1u);
    }
}

// A client library older than the server refuses an item it does not know
// (Firebird 3.0's, against a Firebird 4 server): the run names the switches
// that went as items, also after its workers were refused for the same reason.
TEST_F(SwitchRequestTest, AClientLibraryThatRefusesAnItemStopsTheRun) {
    fake.errorCode = 335544382;
    fake.errorTexts = {"Invalid clumplet buffer structure: unknown parameter for backup/restore"};
    // Refuses whatever request holds item 20 with the value 1, which is replica mode read-only. A
    // second try that still carries the item is refused as well, so the run cannot get through by
    // dropping its workers.
    fake.refuseStart = [](const std::string& request) {
        return request.find(Bytes({20, 1})) != std::string::npos;
    };
    // As on Windows, where the run marks no attachment UTF-8.
    restore.WorkersPastAnOlderClient = false;
    for (const int workers : {0, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        // With workers the server is a Firebird 5, without them a Firebird 4. Direct I/O, set
        // below, is thus sent in one pass and skipped in the other; as it goes as a bit of the
        // options and not as an item, the error must name replica mode alone in both.
        fake.serverVersion = workers ? kVersions[2] : kVersions[1];
        restore.ParallelWorkers = workers;
        restore.Switches = {};
        restore.Switches.replicaMode = TReplicaMode::ReadOnly;
        restore.Switches.directIo = true;
        try {
            RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
            ADD_FAILURE() << "no error";
        } catch (const ESwitchNeedsNewerServer& e) {
            // Only the two ends of the message are held fast. What the run puts between the
            // opening bracket and the library's text is left open, so the test does not depend on
            // it.
            EXPECT_TRUE(e.Message().starts_with(
                "The restore was not started: the client library refused its request ("))
                << e.Message();
            EXPECT_TRUE(e.Message().ends_with(
                "Invalid clumplet buffer structure: unknown parameter for backup/restore.); the "
                "replica mode switch needs a client library of Firebird 4.0 or later, as well as "
                "a server that has it"))
                << e.Message();
        }
        // Counts the attachments still open: each one the run made, a repeated try included, has
        // to be detached although the run ends in an error.
        EXPECT_EQ(fake.attachedHandles, 0);
    }
    // A refusal with no such switch in the request stays the server's error.
    fake.refuseStart = [](const std::string&) { return true; };
    // No workers and no switches leave nothing in the request that an older client library could
    // lack, so the refusal must not be blamed on a switch.
    restore.ParallelWorkers = 0;
    restore.Switches = {};
    // EXPECT_THROW is content with a derived type too, so the inner catch picks out
    // ESwitchNeedsNewerServer first. It reports the mistake and swallows the exception, and other
    // errors pass on to the outer check.
    EXPECT_THROW(
        {
            try {
                RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
            } catch (const ESwitchNeedsNewerServer&) {
                ADD_FAILURE() << "taken for a refused switch";
            }
        },
        EServerError);
}

// Where the run may mark an attachment UTF-8 (Linux), an item the older
// client library refused is asked for again on such an attachment, which the
// library passes on: the server's answer to it is what the user gets.
TEST_F(SwitchRequestTest, AnItemTheClientLibraryRefusedGoesAgainOnAMarkedAttachment) {
    // The length is given because the second byte is zero; without it the string would end after
    // the first byte and ends_with would look for the wrong mark.
    const std::string marked = std::string("\x76\x00", 2);
    struct Case {
        const char* what;
        bool serverRefusesIt;
        std::vector<bool> attachMarked;  // per start
    };
    const Case cases[] = {
        {"the server restores", false, {false, true}},
        {"the server refuses it", true, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.serverVersion = kVersions[1];
        fake.startRequests.clear();
        view.lines.clear();
        std::vector<bool> attachMarked;
        // Plays the client library and the server in one. A start on an unmarked attachment with
        // the item gets the library's refusal; on a marked one the server answers, with success or
        // with its own error. The lambda refers to this pass's c and attachMarked, so each pass
        // has to install its own before it runs.
        fake.refuseStart = [&](const std::string& request) {
            const bool passedOn = fake.attachBuffer.ends_with(marked);
            attachMarked.push_back(passedOn);
            if (request.find(Bytes({20, 1})) == std::string::npos) return false;
            if (passedOn && !c.serverRefusesIt) return false;
            fake.errorCode = passedOn ? 335544562 : 335544382;
            fake.errorTexts = {passedOn ? "unrecognized service parameter block"
                                        : "Invalid clumplet buffer structure: unknown parameter "
                                          "for backup/restore"};
            return true;
        };
        // Allows the second try. With false, as in the test before, the same refusal ends the run
        // with ESwitchNeedsNewerServer, which here would be a failure.
        restore.WorkersPastAnOlderClient = true;
        restore.ParallelWorkers = 0;
        restore.Switches = {};
        restore.Switches.replicaMode = TReplicaMode::ReadOnly;
        // Remembers that the server's error arrived, so that the comparison after the run also
        // catches a refusal that was lost, and an error where the restore should have succeeded.
        bool refused = false;
        try {
            RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
        } catch (const ESwitchNeedsNewerServer& e) {
            ADD_FAILURE() << "taken for the client's refusal: " << e.Message();
        } catch (const EServerError& e) {
            refused = true;
            // The fake gives the text with a small u; the error begins it with a capital.
            EXPECT_NE(e.Message().find("Unrecognized service parameter block"), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(refused, c.serverRefusesIt);
        EXPECT_EQ(attachMarked, c.attachMarked);
        ASSERT_EQ(fake.startRequests.size(), 2u);
        // The second start repeats the first byte for byte: only the attachment differs, and the
        // switch is neither dropped nor changed on the way.
        EXPECT_EQ(fake.startRequests[0], fake.startRequests[1]);
        ASSERT_FALSE(view.lines.empty());
        EXPECT_EQ(view.lines.front(),
                  "Vendrill: the client library is older than the server and refused the "
                  "replica mode switch, so the request goes again on a connection marked UTF-8, "
                  "which the library passes on unchecked");
        EXPECT_EQ(fake.attachedHandles, 0);
        // The mark belongs to the one attachment. The service's own parameters must come out as
        // the user name and password alone, or a later run would attach marked from the start.
        EXPECT_EQ(restore.Params, (TStrings{"user_name=SYSDBA", "password=pw"}));
    }
}

// The properties service's online mode, normal, for the database of a
// location; the run reads the service's output to its end.
TEST_F(SwitchRequestTest, AnOnlineRunSendsTheOnlineMode) {
    // Uses the fixture's fake but a service of its own. It is a local, so it is gone before the
    // fake is.
    TOnlineService online{"OnlineService", "VendrillCli"};
    online.SetApi(fake.Api());
    RunOnline(online, view, "srv:/db/a.fdb", "SYSDBA", "pw");
    EXPECT_EQ(fake.attachName, "srv:service_mgr");
    // The mode is a zero byte, hence Bytes: in a plain literal it would be lost, and the request
    // would end after the 45.
    EXPECT_EQ(fake.startRequests.at(0), "\x08" + Text(106, "/db/a.fdb") + Bytes({45, 0}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"attach", "start", "query", "detach"}));
    EXPECT_EQ(view.lines.back(), "Vendrill: the database srv:/db/a.fdb is online");
}

// A restore the server leaves offline, as Firebird 3 tells it (lines, and a
// run that ends as done) and as later servers do (an error): the same
// explanation in the log, and the same error with the location to bring
// online.
TEST(RestoreOfflineTest, ARestoreLeftOfflineIsExplained) {
    const std::vector<std::string> explanation = {
        "Vendrill: the server could not activate one or more indexes (the lines above name "
        "them), so it left the restored database offline.",
        "Vendrill: the data is all there, but the database is in maintenance mode (shut down): "
        "only an administrator can attach to it until it is brought online.",
        "Vendrill: to bring it online without those indexes, run: vendrill-cli online --database "
        "srv:/db/a.fdb  (or: gfix -online srv:/db/a.fdb); then repair the data and activate the "
        "indexes again."};
    // Each pass makes its own fake, view and service, so the error set up in one way of telling
    // cannot reach the other.
    for (const bool asError : {false, true}) {
        SCOPED_TRACE(asError ? "as an error" : "as lines");
        test::FakeServicesManager server;
        test::RecordingView view;
        TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
        restore.SetApi(server.Api());
        ForwardOutputTo(restore, view);
        const std::string notOnline =
            "Database is not online due to failure to activate one or more indices.";
        server.outputLines = {"gbak:finishing, closing, and going home"};
        if (asError) {
            // The line of output is expected in the log in this pass too, so the failure has to
            // come after it, as from a server that reports the trouble at the end of the restore.
            server.failQueryAt = 1;
            server.errorTexts = {notOnline,
                                 "-Run gfix -online to bring database online without active "
                                 "indices."};
        } else {
            // No query fails here: the run ends as a finished one, and the text among its lines is
            // all that shows the database is offline. The run must throw nevertheless.
            server.outputLines.push_back("gbak:" + notOnline);
        }
        try {
            // The target names two files, the first with a size. The error and the advice must
            // give only "srv:/db/a.fdb", which is what can be used to bring the database online.
            RunRestore(restore, view, "srv:/db/a.fdb=500\n/db/a2.fdb", "a.fbk", "SYSDBA", "pw",
                       false, "0");
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseOffline& e) {
            EXPECT_EQ(e.Location(), "srv:/db/a.fdb");
            EXPECT_NE(e.Message().find(notOnline), std::string::npos) << e.Message();
            EXPECT_TRUE(e.Message().ends_with(
                "\r\nThe data is there; the database is in maintenance mode. Bring it online "
                "with: vendrill-cli online --database srv:/db/a.fdb"))
                << e.Message();
        }
        // One line of output and the three of the explanation are the least there can be; the
        // check also keeps end() - 3 below inside the vector.
        ASSERT_GE(view.lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(view.lines.end() - 3, view.lines.end()), explanation);
        EXPECT_EQ(view.lines.front(), "gbak:finishing, closing, and going home");
        EXPECT_EQ(server.attachedHandles, 0);
    }
    // Another failure is no offline database.
    test::FakeServicesManager server;
    test::RecordingView view;
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
    restore.SetApi(server.Api());
    ForwardOutputTo(restore, view);
    // Fails the first query with the fake's own error, which says nothing of indexes, so the run
    // has to pass it on as a plain EServerError.
    server.failQueryAt = 0;
    EXPECT_THROW(
        {
            try {
                RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "0");
            } catch (const EDatabaseOffline&) {
                ADD_FAILURE() << "taken for an offline database";
            }
        },
        EServerError);
}

TEST(FirebirdVersionTest, ReadsTheReleaseOfAVersionText) {
    struct Case {
        const char* text;
        std::optional<TFirebirdVersion> version;
    };
    // The release is read from the digits after the V, not from the words at the end, and needs
    // both numbers: "LI-V5" has no minor and "LI-V.0.1" no major. A major of more than one digit
    // counts whole, so V10.2 is 10.2 and not 1.0. 99999999999 is beyond a 32-bit number and must
    // give no version instead of a wrapped one.
    const Case cases[] = {
        {"LI-V3.0.11.33703 Firebird 3.0", TFirebirdVersion{3, 0}},
        {"WI-V4.0.5.3140 Firebird 4.0", TFirebirdVersion{4, 0}},
        {"LI-V5.0.4.1812 Firebird 5.0", TFirebirdVersion{5, 0}},
        {"LI-V6.1.0.1 Firebird 6.1", TFirebirdVersion{6, 1}},
        {"LI-V10.2.0.1 Firebird 10.2", TFirebirdVersion{10, 2}},
        {"WI-V2020.0.1 InterBase 2020", std::nullopt},
        {"LI-V5 Firebird 5.0", std::nullopt},
        {"LI-V.0.1 Firebird 5.0", std::nullopt},
        {"LI-V99999999999.0.1 Firebird 9.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto version = ReadFirebirdVersion(c.text);
        // Compares the optionals themselves: two empty ones are equal, and an empty one never
        // equals a version, so a text wrongly read fails just as one wrongly rejected does.
        EXPECT_TRUE(version == c.version) << c.text;
    }
}

}  // namespace
}  // namespace vendrill
