// vendrill-cli.exe on a Russian Windows (ANSI code page 1251) against the
// private Firebird servers, through the client bridge beside it (gds32.dll,
// or in a folder of its own fbclient.dll): real backups and restores, the
// data compared with isql-fb, Cyrillic names, backups kept on this machine,
// line mode and the server's refusal of a wrong password.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge_tools.h"
#include "engine/progress/database_weights.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// The tested program is looked for beside the test program, whatever the current directory is.
fs::path ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path();
}

// Holds the server and the steps the tests share. The login travels in the environment, which the
// child processes inherit, so no command line names it. The constructor runs anew for each test
// and so undoes a password that an earlier test changed.
class CliServerTest : public testing::Test {
  protected:
    CliServerTest() : server(RequireTestServer()) {
        SetEnvironmentVariableW(L"ISC_USER", Wide(server.user).c_str());
        SetEnvironmentVariableW(L"ISC_PASSWORD", Wide(server.password).c_str());
    }

    // The form a client uses: host, colon, then the server's own path, not the Z: one.
    std::string Location(const std::string& fileName) const {
        return server.host + ":" + ServerPath(server, fileName);
    }
    // A database of the sample's content under that name, made anew.
    std::string Sample(const std::string& fileName) {
        // "create database" fails when the file exists, so one left by an earlier run goes first.
        fs::remove(LocalPath(server, fileName));
        CreateSample(server, Location(fileName));
        return Location(fileName);
    }
    void Remove(const std::string& fileName) { fs::remove(LocalPath(server, fileName)); }

    // vendrill-cli.exe of the folder (gds32.dll beside it unless told).
    ProgramRun Cli(const std::wstring& arguments, const std::wstring& input = {},
                   const std::wstring& output = {}, const fs::path& folder = ProgramFolder()) {
        // The quotes keep a folder name with blanks in one argument.
        return RunProgram(L"\"" + (folder / L"vendrill-cli.exe").wstring() + L"\" " + arguments,
                          input, output);
    }

    // Nothing is escaped: the text must not hold a quote itself.
    static std::wstring Quoted(const std::string& text) { return L"\"" + Wide(text) + L"\""; }

    const TestServer& server;
};

// Binary mode keeps line ends and other bytes as they are on disk.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A round trip on the server's side: both the backup and the copy are files in its data folder.
TEST_F(CliServerTest, BacksUpAndRestoresWithPageSize16384AndIdenticalRows) {
    const std::string source = Sample("bridge-source.fdb");
    // Files of an earlier run are removed so that they can't pass for this run's results.
    Remove("bridge-source.fbk");
    Remove("bridge-copy.fdb");
    ProgramRun run = Cli(L"backup --database " + Quoted(source) + L" --backup-file " +
                         Quoted(ServerPath(server, "bridge-source.fbk")));
    // An ASSERT ends the test here, since the restore has nothing to work on without the backup.
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(run.output.starts_with("gbak:")) << run.output;
    EXPECT_NE(run.output.find("gbak:closing file, committing, and finishing"), std::string::npos)
        << run.output;

    const std::string copy = Location("bridge-copy.fdb");
    run = Cli(L"restore --database " + Quoted(copy) + L" --backup-file " +
              Quoted(ServerPath(server, "bridge-source.fbk")) + L" --page-size 16384");
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("gbak:finishing, closing, and going home"), std::string::npos);
    // isql-fb reads both databases directly, so the comparison doesn't depend on the program under
    // test.
    EXPECT_EQ(SampleRows(server, copy), SampleRows(server, source));
    // The page size comes from the server's own monitoring table, not from what the restore
    // printed.
    const std::string pageSize = RunIsql(
        server, "connect '" + copy + "';\nset list on;\nselect mon$page_size from mon$database;\n");
    EXPECT_NE(pageSize.find("16384"), std::string::npos) << pageSize;
}

// The names leave here as UTF-16 on the command line and must reach the server in UTF-8; the
// bridge converts them from the ANSI code page on the way.
TEST_F(CliServerTest, CyrillicDatabaseAndBackupNames) {
    const std::string source = Sample("база_данных.fdb");
    Remove("копия.fbk");
    Remove("восстановлена.fdb");
    ProgramRun run = Cli(L"backup --database " + Quoted(source) + L" --backup-file " +
                         Quoted(ServerPath(server, "копия.fbk")));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::string copy = Location("восстановлена.fdb");
    run = Cli(L"restore --database " + Quoted(copy) + L" --backup-file " +
              Quoted(ServerPath(server, "копия.fbk")));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // The server wrote the names as given, in UTF-8.
    EXPECT_TRUE(fs::exists(LocalPath(server, "копия.fbk")));
    // Equal rows, with their Cyrillic text, show that the content survived along with the names.
    EXPECT_EQ(SampleRows(server, copy), SampleRows(server, source));
}

// Makes the same backup twice, into a named file and through standard output, then restores each
// by the matching way in: the named file and standard input.
TEST_F(CliServerTest, BackupsKeptHereThroughAFileStandardOutputAndStandardInput) {
    const std::string source = Sample("bridge-local.fdb");
    // A folder of this server's own: the runs against both may overlap.
    const fs::path folder = fs::temp_directory_path() /
                            (L"Копии-" + Wide(server.host.substr(server.host.find('/') + 1)));
    // The folder's name takes what follows the slash in the host: "localhost/3051" gives 3051.
    // Without a slash, npos + 1 wraps to 0 and the whole host is used.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / L"локальная.fbk";
    ProgramRun run = Cli(L"backup --database " + Quoted(source) + L" --local-backup \"" +
                         file.wstring() + L"\"");
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // A backup of 300 customers and 300 orders must be well above this; an empty or barely begun
    // file is not.
    EXPECT_GT(fs::file_size(file), 10000u);

    const fs::path piped = folder / L"piped.fbk";
    // Standard output goes to the file, so run.output holds standard error alone.
    run = Cli(L"backup --database " + Quoted(source) + L" --local-backup -", {}, piped.wstring());
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // The files come from two separate backups, so only their first 64 bytes are compared. The
    // restore from standard input below puts the rest to use.
    EXPECT_EQ(ReadBytes(piped).substr(0, 64), ReadBytes(file).substr(0, 64))
        << "standard output carries the backup's bytes unchanged";

    Remove("bridge-from-file.fdb");
    Remove("bridge-from-stdin.fdb");
    run = Cli(L"restore --database " + Quoted(Location("bridge-from-file.fdb")) +
              L" --local-backup \"" + file.wstring() + L"\"");
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("gbak:finishing, closing, and going home"), std::string::npos);
    // The empty-handed "-" reads standard input, which is the file that the piped backup wrote.
    run = Cli(
        L"restore --database " + Quoted(Location("bridge-from-stdin.fdb")) + L" --local-backup -",
        piped.wstring());
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::string rows = SampleRows(server, source);
    EXPECT_EQ(SampleRows(server, Location("bridge-from-file.fdb")), rows);
    EXPECT_EQ(SampleRows(server, Location("bridge-from-stdin.fdb")), rows);
    // Reached only when no ASSERT stopped the test; otherwise the next run's remove_all clears the
    // folder.
    fs::remove_all(folder);
}

TEST_F(CliServerTest, ABackupKeptHereCarriesBCryptsDigestAndAChangedByteFailsItsRestore) {
    const std::string source = Sample("bridge-digest.fdb");
    // In the server's folder, where the Linux side's sha256sum reads it.
    Remove("bridge-digest.fbk");
    Remove("bridge-digest.fbk.sha256");
    const fs::path file = LocalPath(server, "bridge-digest.fbk");
    // An earlier pair is there, and each backup replaces the one before it.
    std::ofstream(file, std::ios::binary) << "an earlier backup";
    std::ofstream(fs::path(LocalPath(server, "bridge-digest.fbk.sha256")), std::ios::binary)
        << "an earlier checksum file";
    ProgramRun run;
    for (int round = 0; round < 2; ++round) {
        run = Cli(L"backup --database " + Quoted(source) + L" --local-backup \"" + file.wstring() +
                  L"\"");
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    // sha256sum of the same bytes agrees with BCrypt's digest in the
    // checksum file, and with the one the log's last line gives.
    EXPECT_EQ(RunLinux(server, "LC_ALL=C sha256sum -c bridge-digest.fbk.sha256"),
              "bridge-digest.fbk: OK\n");
    const std::string digest = RunLinux(server, "sha256sum <bridge-digest.fbk").substr(0, 64);
    EXPECT_EQ(ReadBytes(LocalPath(server, "bridge-digest.fbk.sha256")),
              digest + "  bridge-digest.fbk\n");
    EXPECT_NE(run.output.find(", SHA-256 " + digest + " in "), std::string::npos) << run.output;
    std::vector<std::wstring> pair;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().wstring().starts_with(L"bridge-digest.fbk"))
            pair.push_back(entry.path().filename().wstring());
    std::sort(pair.begin(), pair.end());
    EXPECT_EQ(pair, (std::vector<std::wstring>{L"bridge-digest.fbk", L"bridge-digest.fbk.sha256"}));

    // One byte changed in the middle: the restore fails, names the file, and
    // leaves no database on the server.
    std::string bytes = ReadBytes(file);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Remove("bridge-digest-copy.fdb");
    run = Cli(L"restore --database " + Quoted(Location("bridge-digest-copy.fdb")) +
              L" --local-backup \"" + file.wstring() + L"\"");
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find("bridge-digest.fbk does not match its checksum file"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(LocalPath(server, "bridge-digest-copy.fdb"))) << run.output;
    Remove("bridge-digest.fbk");
    Remove("bridge-digest.fbk.sha256");
}

TEST_F(CliServerTest, LineModePrintsTheLinesOfTheBulkReads) {
    const std::string source = Sample("bridge-lines.fdb");
    // Both runs share this command, so --line-by-line is the one difference between them.
    const std::wstring backup = L"backup --database " + Quoted(source) + L" --backup-file " +
                                Quoted(ServerPath(server, "bridge-lines.fbk"));
    const ProgramRun bulk = Cli(backup);
    ASSERT_EQ(bulk.exitCode, 0u) << bulk.output;
    const ProgramRun lines = Cli(backup + L" --line-by-line");
    ASSERT_EQ(lines.exitCode, 0u) << lines.output;
    // Guards the comparison below, which two empty outputs would pass.
    EXPECT_GT(bulk.output.size(), 1000u);
    // One line per query ends each with the blank of those replies.
    std::string trimmed = lines.output;
    // Each pass drops one blank before a line end and searches again from the start, so "a  \r\n"
    // loses both blanks in two passes.
    for (std::size_t at; (at = trimmed.find(" \r\n")) != std::string::npos;) trimmed.erase(at, 1);
    EXPECT_EQ(trimmed, bulk.output);
}

TEST_F(CliServerTest, AWrongPasswordGivesTheRussianLoginErrorInUtf8) {
    // Replaces what the constructor set, for this test's child process.
    SetEnvironmentVariableW(L"ISC_PASSWORD", Wide("wrong-" + server.password).c_str());
    const ProgramRun run =
        Cli(L"backup --database " + Quoted(Location("any.fdb")) + L" --backup-file x.fbk");
    EXPECT_EQ(run.exitCode, 1u);
    // "Неверный логин или пароль", then the server's text, in UTF-8 bytes.
    EXPECT_TRUE(
        run.output.starts_with("\xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B"
                               "\xD0\xB9 \xD0\xBB\xD0\xBE\xD0\xB3\xD0\xB8\xD0\xBD \xD0\xB8"
                               "\xD0\xBB\xD0\xB8 \xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB"
                               "\xD1\x8C\r\n"))
        << run.output;
    // The server's own English text must follow the translated line, not be replaced by it.
    EXPECT_NE(run.output.find("user name and password are not defined"), std::string::npos)
        << run.output;
}

// Runs the program from a neighbouring folder whose only bridge is fbclient.dll.
TEST_F(CliServerTest, FbclientDllServesWhenThereIsNoGds32) {
    const std::string source = Sample("bridge-fbclient.fdb");
    const fs::path folder = ProgramFolder().parent_path() / L"bridge-fbclient";
    ASSERT_TRUE(fs::exists(folder / L"fbclient.dll"));
    // With a gds32.dll there, a passing run would say nothing about fbclient.dll.
    ASSERT_FALSE(fs::exists(folder / L"gds32.dll"));
    const ProgramRun run = Cli(L"backup --database " + Quoted(source) + L" --backup-file " +
                                   Quoted(ServerPath(server, "bridge-fbclient.fbk")),
                               {}, {}, folder);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("gbak:closing file, committing, and finishing"), std::string::npos)
        << run.output;
}

// The size query before a backup reaches the library through its SQL entry
// points, with the location, user and password converted as the services'
// are: a Cyrillic location attaches.
TEST_F(CliServerTest, TheSizeQueryAttachesToACyrillicLocation) {
    const std::string source = Sample("размер.fdb");
    // Runs in the test's own process, not through vendrill-cli.exe, so the login is passed as
    // arguments.
    const auto weights = ReadDatabaseWeights("gds32.dll", source, server.user, server.password);
    // The values below are read through weights, so the test must stop when there are none.
    ASSERT_TRUE(weights.has_value()) << "the size query did not attach to " << source;
    EXPECT_GE(weights->pageSize, 4096);
    ASSERT_EQ(weights->tables.size(), 3u);  // two tables and a view
    bool customer = false;
    // Firebird stores unquoted names in upper case, so the table created as "customer" is reported
    // as CUSTOMER.
    for (const auto& table : weights->tables) customer = customer || table.name == "CUSTOMER";
    EXPECT_TRUE(customer);
}

}  // namespace
}  // namespace vendrill::test
