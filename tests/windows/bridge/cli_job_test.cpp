// vendrill-cli.exe run under Wine against the private servers through the
// client bridge: a job of two databases kept here, with rotation and the
// JSON report.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_tools.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Built from the running test's own path, so vendrill-cli.exe has to lie beside the test program.
// The returned length bounds the string.
fs::path ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path();
}

// Binary mode keeps line ends as they were written. A file that can't be opened reads as an empty
// string, so the checks on the text fail rather than this call.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks at the folder itself, not below it, and throws if the folder is missing.
std::set<std::string> FileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(Utf8(entry.path().filename().wstring()));
    return names;
}

// A TOML literal string: a Windows path as it stands, backslashes and all.
std::string Literal(const fs::path& path) {
    // TOML reads no escapes between single quotes, so a path holding an apostrophe would end the
    // string early.
    return "'" + Utf8(path.wstring()) + "'";
}

TEST(CliJobTest, AJobOfTwoDatabasesKeptHereWithRotationAndTheReport) {
    const TestServer& server = RequireTestServer();
    // The host has the form name/port: "localhost/3051" gives "3051". Without a slash, npos + 1 is
    // 0 and the whole host is taken.
    const std::string port = server.host.substr(server.host.find('/') + 1);
    const fs::path folder = fs::temp_directory_path() / Wide("vendrill-job-" + port);
    // A run that stopped at an ASSERT leaves its folder behind, and its files would upset the
    // counts below.
    fs::remove_all(folder);
    fs::create_directories(folder / L"backups");
    const fs::path backups = folder / L"backups";
    std::vector<std::string> locations;
    for (const char* name : {"bridge-job-a.fdb", "bridge-job-b.fdb"}) {
        fs::remove(LocalPath(server, name));
        locations.push_back(server.host + ":" + ServerPath(server, name));
        CreateSample(server, locations.back());
    }
    // Older backups of the job, and a file of another name.
    for (const char* old : {"a-2020-01-01-00-00-00.fbk", "a-2020-01-02-00-00-00.fbk",
                            "b-2020-01-01-00-00-00.fbk", "notes.txt"})
        std::ofstream(backups / old) << "older";
    const fs::path job = folder / L"job.toml";
    // The temporary stream closes at the end of this statement, so the job is whole on disk before
    // the program reads it.
    std::ofstream(job, std::ios::binary)
        << "parallel = 2\nutc = true\nlog_folder = " << Literal(folder / L"logs")
        << "\n[defaults]\nuser = '" << server.user << "'\npassword_env = 'VENDRILL_JOB_PW'\n"
        << "local_folder = " << Literal(backups) << "\nkeep_last = 2\n"
        << "\n[[database]]\nname = 'a'\nlocation = '" << locations[0] << "'\n"
        << "\n[[database]]\nname = 'b'\nlocation = '" << locations[1] << "'\n";
    // The job names this variable in password_env, so it must be set before the program starts.
    SetEnvironmentVariableW(L"VENDRILL_JOB_PW", Wide(server.password).c_str());
    const fs::path report = folder / L"report.json";
    const ProgramRun run =
        RunProgram(L"\"" + (ProgramFolder() / L"vendrill-cli.exe").wstring() + L"\" run \"" +
                   job.wstring() + L"\" --report-file \"" + report.wstring() + L"\"");
    ASSERT_EQ(run.exitCode, 0u) << run.output;

    // The oldest backup of a went; b's one older backup is the second it keeps.
    std::set<std::string> names = FileNames(backups);
    EXPECT_FALSE(names.count("a-2020-01-01-00-00-00.fbk"));
    // These three, the two new backups and their two checksum files make the seven names counted
    // below.
    for (const char* kept : {"a-2020-01-02-00-00-00.fbk", "b-2020-01-01-00-00-00.fbk", "notes.txt"})
        EXPECT_TRUE(names.count(kept)) << kept;
    // And the two new backups, each with its checksum file.
    EXPECT_EQ(names.size(), 7u);

    std::istringstream lines(ReadText(report));
    std::vector<std::string> reportLines;
    for (std::string line; std::getline(lines, line);) reportLines.push_back(line);
    // One line for each database and a last one for the whole run. This must be an ASSERT, as the
    // lines are indexed next.
    ASSERT_EQ(reportLines.size(), 3u) << ReadText(report);
    EXPECT_NE(reportLines[0].find("\"database\":\"a\""), std::string::npos) << reportLines[0];
    EXPECT_NE(reportLines[0].find("\"status\":\"ok\""), std::string::npos) << reportLines[0];
    // The closing quote and bracket tie the match to the end of a JSON list, so the removed backup
    // is its last entry.
    EXPECT_NE(reportLines[0].find("a-2020-01-01-00-00-00.fbk\"]"), std::string::npos)
        << reportLines[0];
    EXPECT_NE(reportLines[1].find("\"status\":\"ok\""), std::string::npos) << reportLines[1];
    // One older and one new backup make two, within keep_last = 2, so nothing of b's goes.
    EXPECT_NE(reportLines[1].find("\"removed\":[]"), std::string::npos) << reportLines[1];
    EXPECT_NE(reportLines[2].find("\"exit_status\":0"), std::string::npos) << reportLines[2];
    EXPECT_EQ(FileNames(folder / L"logs").size(), 2u);

    // The new backup of a restores to a's rows.
    std::string newBackup;
    // Leaving out the older backup that was kept and the .sha256 file leaves just the one this run
    // made.
    for (const std::string& name : names)
        if (name.starts_with("a-") && name.ends_with(".fbk") && name != "a-2020-01-02-00-00-00.fbk")
            newBackup = name;
    ASSERT_FALSE(newBackup.empty());
    EXPECT_TRUE(names.count(newBackup + ".sha256")) << newBackup;
    fs::remove(LocalPath(server, "bridge-job-restored.fdb"));
    const std::string restored = server.host + ":" + ServerPath(server, "bridge-job-restored.fdb");
    // The restore command line carries no user or password; they are given through the
    // environment.
    SetEnvironmentVariableW(L"ISC_USER", Wide(server.user).c_str());
    SetEnvironmentVariableW(L"ISC_PASSWORD", Wide(server.password).c_str());
    const ProgramRun restore = RunProgram(
        L"\"" + (ProgramFolder() / L"vendrill-cli.exe").wstring() + L"\" restore --database \"" +
        Wide(restored) + L"\" --local-backup \"" + (backups / Wide(newBackup)).wstring() + L"\"");
    ASSERT_EQ(restore.exitCode, 0u) << restore.output;
    EXPECT_EQ(SampleRows(server, restored), SampleRows(server, locations[0]));
    // Not reached after a failed ASSERT, so the job, logs and report then stay on disk until the
    // next run.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vendrill::test
