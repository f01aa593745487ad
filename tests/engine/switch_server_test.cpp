// Backup and restore switches against each private server, where their
// effect can be seen in the restored database or in the log: ctest runs this
// against Firebird 3, 4 and 5, and a switch a server lacks must stop the run
// before its start there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database_tools.h"
#include "engine/progress/line_parser.h"
#include "engine/service/run.h"
#include "engine/service/switch_versions.h"
#include "server_run_fixture.h"
#include "test_server.h"

namespace vendrill {
namespace {

constexpr long kRows = 3000;

// The major version of the client library the runs load, from the product
// name that ends its version text: "LI-V6.3.11.33637 Firebird 3.0" (the
// number after the V is InterBase's).
int ClientLibraryMajorVersion() {
    void* library = dlopen(DefaultClientLibraryName(), RTLD_NOW);
    if (!library) throw std::runtime_error(dlerror());
    using Version = void (*)(char*);
    const auto version = reinterpret_cast<Version>(dlsym(library, "isc_get_client_version"));
    char text[256] = {};
    if (version) version(text);
    dlclose(library);
    const std::string_view product(text);
    const auto name = product.find(" Firebird ");
    if (name == std::string_view::npos)
        throw std::runtime_error(std::string("no client library version in: ") + text);
    return std::atoi(text + name + 10);
}

using test::LinesView;

class SwitchServerTest : public test::ServerRunTest {
  public:
    std::string Sql(const std::string& location, const std::string& script) const {
        return test::RunIsql(location, server.user, server.password, script);
    }
    // The first number of a "set list on" query's output.
    long Number(const std::string& location, const std::string& query) const {
        const std::string out = Sql(location, "set list on; " + query);
        const auto digit = out.find_first_of("0123456789");
        if (digit == std::string::npos) throw std::runtime_error("no number in: " + out);
        return std::stol(out.substr(digit));
    }

    void Backup(const std::string& location, const std::string& file) {
        RunBackup(backup, view, location, file, server.user, server.password, false, false);
    }
    void Restore(const std::string& file, const std::string& location) {
        RunRestore(restore, view, location, file, server.user, server.password, false, "0");
    }

    const int clientVersion = ClientLibraryMajorVersion();
};

// What one round trip left behind.
struct Trip {
    std::string restored;  // the restored database's location
    std::vector<std::string> backupLines, restoreLines;
    std::uintmax_t backupSize = 0, plainBackupSize = 0;
};

std::vector<ProgressLine> Parsed(const std::vector<std::string>& lines) {
    std::vector<ProgressLine> parsed;
    for (const std::string& line : lines) parsed.push_back(ParseProgressLine(line));
    return parsed;
}

// The record counts the lines tell after the data of a table begins, up to
// the next table's.
std::vector<std::int64_t> RecordCounts(const std::vector<std::string>& lines,
                                       std::string_view table) {
    std::vector<std::int64_t> counts;
    bool inTable = false;
    for (const std::string& text : lines) {
        const ProgressLine line = ParseProgressLine(text);
        if (line.kind == ProgressLineKind::kTableData) inTable = line.name == table;
        if (inTable && line.kind == ProgressLineKind::kRecords) counts.push_back(line.count);
    }
    return counts;
}

bool HasKind(const std::vector<std::string>& lines, ProgressLineKind kind, std::string_view name) {
    for (const ProgressLine& line : Parsed(lines))
        if (line.kind == kind && line.name == name) return true;
    return false;
}

// Each case: the switches of its backup and its restore, the first server
// version that has them all (an older one must refuse the run before the
// start), and what the round trip shows.
TEST_F(SwitchServerTest, RoundTripsShowEachSwitchsEffect) {
    using Check = std::function<void(SwitchServerTest&, const Trip&)>;
    struct Case {
        const char* name;
        int firstVersion;
        bool item;  // goes as an item that the client library must know too
        std::function<void(TBackupSwitches&)> backup;
        std::function<void(TRestoreSwitches&)> restore;
        Check check;
    };
    const std::string keepIndex =
        "select rdb$index_inactive from rdb$indices where rdb$index_name = 'KEEP_ID';";
    auto counts = [](long keep, long skipped) {
        return [=](SwitchServerTest& t, const Trip& trip) {
            EXPECT_EQ(test::TableRowCounts(trip.restored, t.server.user, t.server.password),
                      (std::map<std::string, long>{{"KEEP", keep}, {"SKIPPED", skipped}}));
        };
    };
    auto none = [](auto&) {};
    const Case cases[] = {
        {"no switch", 3, false, none, none,
         [&](SwitchServerTest& t, const Trip& trip) {
             counts(kRows, kRows)(t, trip);
             EXPECT_EQ(t.Number(trip.restored, keepIndex), 0);
             EXPECT_EQ(t.Number(trip.restored, "select mon$read_only from mon$database;"), 0);
         }},
        {"backup skips a table's data", 3, false, [](auto& s) { s.skipData = "SKIP%"; }, none,
         counts(kRows, 0)},
        {"restore skips a table's data", 3, false, none, [](auto& s) { s.skipData = "SKIPPED"; },
         counts(kRows, 0)},
        {"backup includes one table's data", 4, true, [](auto& s) { s.includeData = "KEEP"; }, none,
         counts(kRows, 0)},
        // The server takes the role in the attach of both.
        {"role", 3, false, [](auto& s) { s.role = "RDB$ADMIN"; },
         [](auto& s) { s.role = "RDB$ADMIN"; }, counts(kRows, kRows)},
        {"deactivated indexes", 3, false, none, [](auto& s) { s.deactivateIndexes = true; },
         [&](SwitchServerTest& t, const Trip& trip) {
             EXPECT_EQ(t.Number(trip.restored, keepIndex), 1);
         }},
        {"read-only", 3, false, none, [](auto& s) { s.accessMode = TAccessMode::ReadOnly; },
         [](SwitchServerTest& t, const Trip& trip) {
             EXPECT_EQ(t.Number(trip.restored, "select mon$read_only from mon$database;"), 1);
             EXPECT_THROW(t.Sql(trip.restored, "insert into keep values (1, 'x'); commit;"),
                          std::exception);
         }},
        {"read-only replica", 4, true, none,
         [](auto& s) { s.replicaMode = TReplicaMode::ReadOnly; },
         [](SwitchServerTest& t, const Trip& trip) {
             EXPECT_EQ(t.Number(trip.restored, "select mon$replica_mode from mon$database;"), 1);
         }},
        {"zip", 4, false, [](auto& s) { s.zip = true; }, none,
         [&](SwitchServerTest& t, const Trip& trip) {
             EXPECT_LT(trip.backupSize, trip.plainBackupSize);
             counts(kRows, kRows)(t, trip);
         }},
        {"statistics columns", 3, false, [](auto& s) { s.statistics = "TDRW"; },
         [](auto& s) { s.statistics = "TDRW"; },
         [](SwitchServerTest&, const Trip& trip) {
             for (const auto* lines : {&trip.backupLines, &trip.restoreLines}) {
                 ASSERT_FALSE(lines->empty());
                 EXPECT_TRUE(lines->front().starts_with("gbak: time     delta  reads  writes"))
                     << lines->front();
                 // The lines keep their columns, and still read as progress.
                 EXPECT_TRUE(HasKind(*lines, ProgressLineKind::kTableData, "KEEP"));
                 EXPECT_EQ(RecordCounts(*lines, "KEEP").back(), kRows);
                 const auto data = std::find_if(lines->begin(), lines->end(), [](auto& l) {
                     return l.find("data for table KEEP") != std::string::npos;
                 });
                 ASSERT_NE(data, lines->end());
                 EXPECT_NE(data->find_first_of("0123456789"), std::string::npos) << *data;
             }
         }},
        {"verbose interval", 3, false, none, [](auto& s) { s.verboseInterval = 1000; },
         [](SwitchServerTest&, const Trip& trip) {
             // A line every 1000 records, where the plain verbose output has
             // only the table's total (Firebird 3 writes the total again).
             std::vector<std::int64_t> counts = RecordCounts(trip.restoreLines, "KEEP");
             counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
             EXPECT_EQ(counts, (std::vector<std::int64_t>{1000, 2000, 3000}));
         }},
    };

    const std::string database = server.Location(Unique("source.fdb"));
    test::CreateRowsDatabase(database, server.user, server.password, "KEEP", kRows);
    Sql(database,
        "create table skipped (id integer, note varchar(20)); commit;\n"
        "insert into skipped select * from keep;\n"
        "create index keep_id on keep (id); commit;\n");
    const std::string plainFile = server.DataPath(Unique("plain.fbk")).string();
    Backup(database, plainFile);
    const std::uintmax_t plainSize = std::filesystem::file_size(plainFile);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + " on Firebird " + std::to_string(version));
        backup.Switches = {};
        restore.Switches = {};
        c.backup(backup.Switches);
        c.restore(restore.Switches);
        const std::string name = "case" + std::to_string(i);
        const std::string file = server.DataPath(Unique(name + ".fbk")).string();
        Trip trip;
        trip.restored = server.Location(Unique(name + ".fdb"));
        trip.plainBackupSize = plainSize;
        // An older client library passes the items on from an attachment
        // marked UTF-8, where the run may mark one.
        const bool clientLacks =
            c.item && clientVersion < c.firstVersion && !backup.WorkersPastAnOlderClient;
        if (version < c.firstVersion || clientLacks) {
            std::string refusal;
            try {
                Backup(database, file);
                Restore(file, trip.restored);
            } catch (const ESwitchNeedsNewerServer& e) {
                refusal = e.Message();
            }
            const std::string reason = version < c.firstVersion
                                           ? "needs Firebird "
                                           : "needs a client library of Firebird ";
            EXPECT_NE(refusal.find(reason + std::to_string(c.firstVersion) + ".0 or later"),
                      std::string::npos)
                << refusal;
            EXPECT_FALSE(std::filesystem::exists(server.DataPath(Unique(name + ".fdb"))));
            continue;
        }
        Backup(database, file);
        trip.backupLines = view.lines;
        trip.backupSize = std::filesystem::file_size(file);
        Restore(file, trip.restored);
        trip.restoreLines = view.lines;
        c.check(*this, trip);
    }
}

// A restore the server cannot activate an index of: the data is there, the
// database is offline, and the online run brings it back. The index's
// expression calls a function that changed after the index was built, so its
// keys are no longer unique when the restore builds it again.
TEST_F(SwitchServerTest, ARestoreLeftOfflineComesOnlineWithItsData) {
    const std::string database = server.Location(Unique("source.fdb"));
    test::RunCommand("printf '%s' " +
                     test::ShellQuote("create database '" + database + "' user '" + server.user +
                                      "' password '" + server.password + "';\n" +
                                      "set term ^;\n"
                                      "create function f(x integer) returns integer as begin "
                                      "return x; end^\n"
                                      "set term ;^\n"
                                      "create table t (id integer); commit;\n"
                                      "create unique index t_f on t computed by (f(id)); commit;\n"
                                      "insert into t values (1); insert into t values (2); "
                                      "commit;\n"
                                      "set term ^;\n"
                                      "alter function f(x integer) returns integer as begin "
                                      "return 0; end^\n"
                                      "set term ;^\ncommit;\n") +
                     " | isql-fb -q -bail");
    const std::string file = server.DataPath(Unique("source.fbk")).string();
    Backup(database, file);

    const std::string restored = server.Location(Unique("restored.fdb"));
    std::string message;
    std::string location;
    try {
        Restore(file, restored);
    } catch (const EDatabaseOffline& e) {
        message = e.Message();
        location = e.Location();
    }
    EXPECT_EQ(location, restored);
    EXPECT_NE(message.find("vendrill-cli online --database " + restored), std::string::npos)
        << message;
    EXPECT_TRUE(std::any_of(view.lines.begin(), view.lines.end(), [](const std::string& line) {
        return line.find("the database is in maintenance mode (shut down)") != std::string::npos;
    }));
    // Shut down; an administrator still attaches alone.
    EXPECT_NE(Number(restored, "select mon$shutdown_mode from mon$database;"), 0);

    TOnlineService online{"OnlineService", "VendrillMain"};
    LinesView onlineView;
    RunOnline(online, onlineView, restored, server.user, server.password);
    EXPECT_EQ(onlineView.lines.back(), "Vendrill: the database " + restored + " is online");
    EXPECT_EQ(Number(restored, "select mon$shutdown_mode from mon$database;"), 0);
    EXPECT_EQ(Number(restored, "select count(*) from t;"), 2);
    // The index that failed stays inactive (Firebird 5 marks it so with a
    // value of its own).
    EXPECT_EQ(Number(restored,
                     "select count(*) from rdb$indices where rdb$index_name = 'T_F' "
                     "and coalesce(rdb$index_inactive, 0) <> 0;"),
              1);
}

}  // namespace
}  // namespace vendrill
