// What the program shows or does differently against a Firebird 3, a
// Firebird 4 and a Firebird 5 server; ctest runs this against each private
// server. Each case states every server's behaviour, and the server's own
// version picks the one that must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database_tools.h"
#include "engine/progress/progress_model.h"
#include "engine/service/location.h"
#include "engine/service/run.h"
#include "engine/service/server_error.h"
#include "errors/translate.h"
#include "server_run_fixture.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::LinesView;

class ServerVersionsTest : public test::ServerRunTest {
  protected:
    // A sample database and its backup, made once per test.
    std::string SampleBackup() {
        const std::string database = server.Location(Unique("sample.fdb"));
        test::CreateSampleDatabase(database, server.user, server.password);
        const std::string file = server.DataPath(Unique("sample.fbk")).string();
        RunBackup(backup, view, database, file, server.user, server.password, false, false);
        return file;
    }
    // The error message of a restore, or nothing when it succeeded.
    std::optional<std::string> Restore(const std::string& location, const std::string& file,
                                       const std::string& pageSize) {
        try {
            RunRestore(restore, view, location, file, server.user, server.password, false,
                       pageSize);
        } catch (const EServerError& e) {
            return e.Message();
        }
        return std::nullopt;
    }
    int PageSize(const std::string& location) const {
        const std::string out = test::RunIsql(location, server.user, server.password,
                                              "set list on; select mon$page_size as p "
                                              "from mon$database;");
        return std::stoi(out.substr(out.find_first_of("0123456789")));
    }

    // The value of this server's column of a case.
    template <typename T>
    T ForThisServer(T fb3, T fb4, T fb5) const {
        return version >= 5 ? fb5 : version == 4 ? fb4 : fb3;
    }
};

TEST_F(ServerVersionsTest, TheServersAreTheOnesTheTestsNameInTheirLabels) {
    EXPECT_TRUE(version == 3 || version == 4 || version == 5)
        << "a Firebird " << version << " server";
}

// Lines of the verbose output that only one of the servers writes; the rest
// of the output is the same on both.
TEST_F(ServerVersionsTest, VerboseOutputHasEachServersOwnLines) {
    struct Line {
        const char* text;
        bool fromBackup;  // else from the restore
        bool fb3;
        bool fb4;
        bool fb5;
    };
    const Line lines[] = {
        {"gbak:writing publications", true, false, true, true},
        {"gbak:writing domains", true, true, true, true},
        {"gbak:use up to 1 parallel workers", true, false, false, true},
        {"gbak:backup version is 10", false, true, false, false},
        {"gbak:backup version is 11", false, false, true, true},
        {"gbak:fixing views dbkey length", false, true, false, false},
        {"gbak:adjusting views dbkey length", false, false, true, true},
        {"gbak:use up to 1 parallel workers", false, false, false, true},
        {"gbak:finishing, closing, and going home", false, true, true, true},
    };
    const std::string file = SampleBackup();
    const LinesView backupView = view;
    ASSERT_EQ(Restore(server.Location(Unique("restored.fdb")), file, "8192"), std::nullopt);
    for (const Line& line : lines) {
        const bool expected = ForThisServer(line.fb3, line.fb4, line.fb5);
        const LinesView& output = line.fromBackup ? backupView : view;
        EXPECT_EQ(output.Has(line.text), expected)
            << "\"" << line.text << "\" on Firebird " << version;
    }
}

// The page size a restore asks for, and what the new database gets: Firebird
// 3 allows up to 16384, Firebird 4 and 5 up to 32768; each raises one below
// 4096 to 4096 and one between two sizes to the next. Firebird 4's refusal of
// a size above its limit still names 16384 as the limit; Firebird 5's, read
// through its own client library, names 32768.
TEST_F(ServerVersionsTest, RestorePageSizesEachServerAllows) {
    struct Case {
        const char* asked;
        int fb3;                         // the new database's page size, 0 when the restore fails
        int fb4;                         // and Firebird 5
        const char* error;               // a line of the failure's message
        const char* fb5Error = nullptr;  // where Firebird 5's differs
    };
    const Case cases[] = {
        {"1024", 4096, 4096, ""},
        {"4096", 4096, 4096, ""},
        {"5000", 8192, 8192, ""},
        {"12000", 16384, 16384, ""},
        {"16384", 16384, 16384, ""},
        {"20000", 0, 32768, "Page size specified (20000) greater than limit (16384 bytes)."},
        {"32768", 0, 32768, "Page size specified (32768) greater than limit (16384 bytes)."},
        {"40000", 0, 0, "Page size specified (40000) greater than limit (16384 bytes).",
         "Page size specified (40000) greater than limit (32768 bytes)."},
        {"65536", 0, 0, "Expected page size, encountered \"65536\"."},
    };
    const std::string file = SampleBackup();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("page size ") + c.asked + " on Firebird " +
                     std::to_string(version));
        const std::string target = server.Location(Unique(std::string("page") + c.asked + ".fdb"));
        const int expected = version >= 4 ? c.fb4 : c.fb3;
        const std::optional<std::string> error = Restore(target, file, c.asked);
        if (expected == 0) {
            ASSERT_TRUE(error.has_value()) << "the restore succeeded";
            const char* line = version >= 5 && c.fb5Error ? c.fb5Error : c.error;
            EXPECT_NE(error->find(line), std::string::npos) << *error;
            // Not a row of the translation table: shown as the server wrote it.
            EXPECT_EQ(TranslateErrorText(*error), *error);
        } else {
            ASSERT_EQ(error, std::nullopt);
            EXPECT_EQ(PageSize(target), expected);
        }
    }
}

// A restore onto an existing database fails on each with the same text (no
// row of the translation table matches it); Firebird 3 first logs that it
// opened the backup file, Firebird 4 and 5 log nothing.
TEST_F(ServerVersionsTest, RestoreOntoAnExistingDatabase) {
    const std::string file = SampleBackup();
    const std::string existing = server.Location(Unique("sample.fdb"));
    const std::optional<std::string> error = Restore(existing, file, "8192");
    ASSERT_TRUE(error.has_value()) << "restored over an existing database";
    const std::string path = server.DataPath(Unique("sample.fdb")).string();
    EXPECT_NE(
        error->find("Database " + path + " already exists.  To replace it, use the -REP switch."),
        std::string::npos)
        << *error;
    EXPECT_EQ(TranslateErrorText(*error), *error);
    const std::vector<std::string> fb3Lines = {"gbak:opened file " + file};
    EXPECT_EQ(view.lines, version >= 4 ? std::vector<std::string>{} : fb3Lines);
}

// Errors every server words alike, so the same translation rows match.
TEST_F(ServerVersionsTest, ErrorsBothServersWordAlike) {
    struct Case {
        const char* name;
        bool restore;
        std::string location;
        std::string file;
        std::string password;
        std::string line;        // in the message
        std::string translated;  // what the translation puts first, empty when unchanged
    };
    const std::string missingDatabase = server.DataPath(Unique("none.fdb")).string();
    const std::string missingBackup = server.DataPath(Unique("none.fbk")).string();
    const std::string noFolder = server.DataPath(Unique("no-folder")).string() + "/x.fbk";
    const Case cases[] = {
        {"wrong password", false, server.Location(Unique("none.fdb")), noFolder,
         server.password + "-wrong", "Your user name and password are not defined.",
         "Неверный логин или пароль\r\n"},
        {"missing database", false, server.Location(Unique("none.fdb")), noFolder, server.password,
         "I/O error during \"open\" operation for file \"" + missingDatabase + "\"", ""},
        {"missing backup file", true, server.Location(Unique("new.fdb")), missingBackup,
         server.password, "Cannot open backup file " + missingBackup + ".", ""},
        {"verbose backup to standard output", false, "", "stdout", server.password,
         "Standard output is not supported when using split operation or in verbose mode.", ""},
    };
    const std::string source = server.Location(Unique("source.fdb"));
    test::CreateSampleDatabase(source, server.user, server.password);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on Firebird " + std::to_string(version));
        std::string message;
        try {
            const std::string location = c.location.empty() ? source : c.location;
            if (c.restore)
                RunRestore(restore, view, location, c.file, server.user, c.password, false, "8192");
            else
                RunBackup(backup, view, location, c.file, server.user, c.password, false, false);
            ADD_FAILURE() << "the run succeeded";
            continue;
        } catch (const EServerError& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(c.line), std::string::npos) << message;
        EXPECT_EQ(TranslateErrorText(message), c.translated + message);
    }
}

// The owner's privileges a backup and a restore of the sample database log:
// Firebird 5 writes fewer of them.
TEST_F(ServerVersionsTest, PrivilegeLinesOfEachServer) {
    auto count = [](const LinesView& output, const std::string& start) {
        return std::count_if(output.lines.begin(), output.lines.end(),
                             [&](const std::string& l) { return l.starts_with(start); });
    };
    const std::string file = SampleBackup();
    const LinesView backupView = view;
    ASSERT_EQ(Restore(server.Location(Unique("restored.fdb")), file, "8192"), std::nullopt);
    EXPECT_EQ(count(backupView, "gbak:    writing privilege for user"), ForThisServer(29, 29, 21));
    EXPECT_EQ(count(view, "gbak:    restoring privilege for user"), ForThisServer(29, 29, 21));
}

// A table whose last write crosses a multiple of the verbose interval
// (10,000): Firebird 5's backup writes no final "N records written" for it,
// its restore still writes the final "N records restored". The progress
// follows the table to its end all the same, counting what it was told.
TEST_F(ServerVersionsTest, FinalRecordCountOfATable) {
    const std::string database = server.Location(Unique("rows.fdb"));
    test::CreateRowsDatabase(database, server.user, server.password, "ROWS_20034", 20034);
    const std::string file = server.DataPath(Unique("rows.fbk")).string();
    RunBackup(backup, view, database, file, server.user, server.password, false, false);
    const LinesView backupView = view;
    ASSERT_EQ(Restore(server.Location(Unique("restored.fdb")), file, "8192"), std::nullopt);

    auto counts = [](const LinesView& output, const std::string& table, const std::string& end) {
        std::vector<std::string> found;
        bool inTable = false;
        for (const std::string& line : output.lines) {
            if (line.find("data for table ") != std::string::npos)
                inTable = line.ends_with(" " + table);
            else if (inTable && line.ends_with(end))
                found.push_back(line);
        }
        return found;
    };
    using Lines = std::vector<std::string>;
    const Lines written = {"gbak:10000 records written", "gbak:20000 records written",
                           "gbak:20034 records written"};
    EXPECT_EQ(counts(backupView, "ROWS_20034", "records written"),
              ForThisServer(written, written, Lines(written.begin(), written.end() - 1)));
    const Lines restored = {"gbak:   10000 records restored", "gbak:   20000 records restored",
                            "gbak:   20034 records restored"};
    EXPECT_EQ(counts(view, "ROWS_20034", "records restored"), restored);

    RunProgress progress(RunKind::kBackup, std::nullopt);
    const auto now = RunProgress::Clock::now();
    progress.Start(now);
    for (const std::string& line : backupView.lines) progress.OnLine(line, now);
    progress.Finish(now);
    ASSERT_TRUE(progress.Completed());
    const RunHistory history = progress.History(database);
    const auto table =
        std::find_if(history.tables.begin(), history.tables.end(),
                     [](const RunHistory::Table& t) { return t.name == "ROWS_20034"; });
    ASSERT_NE(table, history.tables.end());
    EXPECT_EQ(table->records, ForThisServer(20034, 20034, 20000));
}

// Four parallel workers. Only Firebird 5 is sent the item, and it runs the
// backup and restore on them: the output is the serial one, line for line
// and in the same order, but for the number of workers. Firebird 3 and 4 get
// the plain request. A Firebird 3 client library refuses the item itself,
// but passes it on from an attachment marked UTF-8, and the server then runs
// the workers; where the mark is not used (Windows), the run goes on with the
// plain request. Either way the log says so in one line.
TEST_F(ServerVersionsTest, ParallelWorkersGoOnlyToAServerThatKnowsThem) {
    const std::string database = server.Location(Unique("rows.fdb"));
    test::CreateRowsDatabase(database, server.user, server.password, "ROWS_20034", 20034);
    std::vector<std::string> notes;
    auto run = [&](int workers, const std::string& library, const std::string& name,
                   bool pastAnOlderClient = true) {
        // A service keeps the client library of its first attach: new ones.
        TpFIBBackupService backup("pFIBBackupService1", "VendrillMain");
        TpFIBRestoreService restore("pFIBRestoreService1", "VendrillMain");
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
        backup.ParallelWorkers = restore.ParallelWorkers = workers;
        backup.WorkersPastAnOlderClient = restore.WorkersPastAnOlderClient = pastAnOlderClient;
        if (!library.empty()) backup.LibraryName = restore.LibraryName = library;
        const std::string file = server.DataPath(Unique(name + ".fbk")).string();
        RunBackup(backup, view, database, file, server.user, server.password, false, false);
        std::vector<std::string> lines = view.lines;
        RunRestore(restore, view, server.Location(Unique(name + ".fdb")), file, server.user,
                   server.password, false, "8192");
        lines.insert(lines.end(), view.lines.begin(), view.lines.end());
        EXPECT_EQ(test::TableRowCounts(server.Location(Unique(name + ".fdb")), server.user,
                                       server.password),
                  (std::map<std::string, long>{{"ROWS_20034", 20034}}));
        std::vector<std::string> output;
        for (const std::string& line : lines) {
            if (line.starts_with("Vendrill:"))
                notes.push_back(line);
            else
                output.push_back(line.find(name + ".f") != std::string::npos ? "(file)" : line);
        }
        return output;
    };
    const std::vector<std::string> serial = run(1, "", "serial");
    std::vector<std::string> expected = serial;
    if (version >= 5)
        for (std::string& line : expected)
            if (line == "gbak:use up to 1 parallel workers")
                line = "gbak:use up to 4 parallel workers";
    EXPECT_EQ(run(4, "", "parallel"), expected);
    EXPECT_EQ(notes, std::vector<std::string>{});
    if (version < 5) return;

    ASSERT_FALSE(server.machineClientLibrary.empty());
    EXPECT_EQ(run(4, server.machineClientLibrary, "old-client"), expected);
    const std::string again =
        "Vendrill: the client library is older than the server and refused the 4 parallel "
        "workers, so the request goes again on a connection marked UTF-8, which the library "
        "passes on unchecked";
    EXPECT_EQ(notes, (std::vector<std::string>{again, again}));
    notes.clear();

    EXPECT_EQ(run(4, server.machineClientLibrary, "old-client-serial", false), serial);
    const std::string refused =
        "Vendrill: 4 parallel workers were refused, so this run uses one "
        "(VendrillMain.pFIBBackupService1:; Unsuccessful execution caused by system error that "
        "does not preclude successful execution of subsequent statements.; Invalid clumplet "
        "buffer structure: unknown parameter for backup/restore.); a Firebird 5 client library "
        "would take them";
    std::string refusedRestore = refused;
    refusedRestore.replace(refused.find("Backup"), 6, "Restore");
    EXPECT_EQ(notes, (std::vector<std::string>{refused, refusedRestore}));
}

// The start request with the workers item, sent whatever the server:
// Firebird 5 runs it; for Firebird 3 and 4 the machine's Firebird 3 client
// library refuses it at the start, before the server sees it.
TEST_F(ServerVersionsTest, StartRequestWithTheWorkersItem) {
    const std::string database = server.Location(Unique("sample.fdb"));
    test::CreateSampleDatabase(database, server.user, server.password);
    const DatabaseLocation parts = DecomposeDatabaseName(database);
    backup.ServerName = parts.serverName;
    backup.Protocol = parts.protocol;
    backup.DatabaseName = parts.databasePath;
    backup.BackupFile = {server.DataPath(Unique("sample.fbk")).string()};
    backup.Params = {"user_name=" + server.user, "password=" + server.password};
    backup.ParallelWorkers = 2;
    backup.Attach();
    backup.ServerVersion = "LI-V5.0.4.1812 Firebird 5.0";
    std::string error;
    try {
        backup.ServiceStart();
    } catch (const EServerError& e) {
        error = e.Message();
    }
    if (backup.Active()) backup.Detach();
    if (version >= 5) {
        EXPECT_EQ(error, "");
        EXPECT_TRUE(view.Has("gbak:use up to 2 parallel workers"));
        return;
    }
    EXPECT_TRUE(backup.StartItemRefused());
    EXPECT_TRUE(backup.StartRefusedByClientLibrary());
    EXPECT_NE(
        error.find("Invalid clumplet buffer structure: unknown parameter for backup/restore."),
        std::string::npos)
        << error;
}

}  // namespace
}  // namespace vendrill
