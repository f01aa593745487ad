/*
 * Runs the command-line program as a child process on a job file a test has composed, and hands
 * back its exit code and both output streams. A test joins JobHead and Database texts, saves them
 * with WriteJob and calls RunJob, or uses Start and Finish apart to act while the program runs.
 * The job file, backups, logs and captured output share one scratch folder. The pid member links
 * Start, Finish and the destructor: it is above zero only while a child has not yet been waited
 * for.
 */
#pragma once
// The terminal program's job runs against the private servers: the servers,
// the job file, the program's run and its report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "database_tools.h"
#include "test_server.h"

namespace vendrill::test {

struct JobOutcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The second server of a job, from the file its fixture wrote
// (VENDRILL_TEST_SECOND_ENV_FILE); a failed test when there is none.
inline TestServer SecondServer() {
    TestServer second;
    const char* file = std::getenv("VENDRILL_TEST_SECOND_ENV_FILE");
    if (!file) {
        ADD_FAILURE() << "VENDRILL_TEST_SECOND_ENV_FILE is not set: run the tests through ctest";
        return second;
    }
    std::ifstream in(file);
    // The first equals sign splits the line, so a password may hold others:
    // VENDRILL_TEST_PASSWORD=a=b gives a=b. Lines without one are skipped, and a repeated name
    // takes its last value.
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (name == "VENDRILL_TEST_SERVER") second.host = value;
        if (name == "VENDRILL_TEST_USER") second.user = value;
        if (name == "VENDRILL_TEST_PASSWORD") second.password = value;
        if (name == "VENDRILL_TEST_DATA") second.dataDir = value;
    }
    if (second.user.empty()) second.user = "SYSDBA";
    EXPECT_FALSE(second.host.empty()) << "no server in " << file;
    return second;
}

inline int PortOf(const TestServer& server) {
    return std::stoi(server.host.substr(server.host.find('/') + 1));
}

// A TOML text in quotes.
inline std::string Quoted(const std::string& text) {
    // JSON's string escapes are also valid in a TOML basic string, so quotes and backslashes in a
    // path survive: a"b becomes "a\"b".
    nlohmann::json value = text;
    return value.dump();
}

class JobTest : public testing::Test {
  protected:
    JobTest() : server(RequireTestServer()) {
        std::filesystem::create_directories(Backups());
        std::filesystem::create_directories(Logs());
    }
    // A test that ends between Start and Finish leaves its child running. It is killed and waited
    // for here, before the scratch folder member is destroyed.
    ~JobTest() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitForExit(pid);
        }
    }

    std::filesystem::path Backups() const { return scratch.path() / "backups"; }
    std::filesystem::path Logs() const { return scratch.path() / "logs"; }
    std::filesystem::path JobFile() const { return scratch.path() / "job.toml"; }
    // The running test's name keeps tests apart: "a" in a test called Runs gives job-Runs-a. Call
    // it only while a test runs, as there is no current test otherwise.
    std::string Unique(const std::string& name) const {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string("job-") + info->name() + "-" + name;
    }

    // Writes the job file, readable and writable by its owner only.
    void WriteJob(const std::string& text, mode_t mode = 0600) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode is set and the program starts.
        std::ofstream(JobFile()) << text;
        std::filesystem::permissions(JobFile(), static_cast<std::filesystem::perms>(mode));
    }
    // The top of a job whose logs go to Logs() and whose backups are kept
    // in Backups() by default, with the password from PW.
    std::string JobHead(int parallel) const {
        // The order matters: a TOML key belongs to the last header above it, so the job's own keys
        // come before [defaults], and any line appended after this text lands in [defaults] until
        // the next header.
        return "parallel = " + std::to_string(parallel) +
               "\nlog_folder = " + Quoted(Logs().string()) +
               "\nutc = true\n\n[defaults]\nuser = " + Quoted(server.user) +
               "\npassword_env = \"PW\"\nlocal_folder = " + Quoted(Backups().string()) + "\n";
    }
    // Each call adds one element to the database array. Lines in `extra` belong to that database
    // and need their own line ends.
    static std::string Database(const std::string& name, const std::string& location,
                                const std::string& extra = {}) {
        return "\n[[database]]\nname = " + Quoted(name) + "\nlocation = " + Quoted(location) +
               "\n" + extra;
    }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        // PW is the variable that JobHead's password_env names, so the job file itself need not
        // hold the password.
        std::vector<std::string> added{"PW=" + server.password};
        added.insert(added.end(), extra.begin(), extra.end());
        return EnvironmentWith(added, {"ISC_USER", "ISC_PASSWORD"});
    }
    // Starts vendrill-cli with `arguments`, its output to files.
    void Start(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment) {
        std::vector<std::string> argv{VENDRILL_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The argument and environment vectors and the paths are built before the fork, leaving
        // the child only plain system calls before it becomes the program.
        const ExecVectors program(VENDRILL_CLI_PATH, argv, environment);
        const std::string out = (scratch.path() / "out").string();
        const std::string err = (scratch.path() / "err").string();
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit ends the child without running the test program's exit handlers or flushing
            // its copied buffers; Finish then reports 126.
            if (outFd < 0 || errFd < 0) _exit(126);
            dup2(outFd, 1);
            dup2(errFd, 2);
            program.Exec();
        }
    }
    JobOutcome Finish() {
        const int status = WaitForExit(pid);
        // Once waited for, the number may be given to another process, so the destructor must not
        // kill it.
        pid = -1;
        return {ExitCode(status), ReadAll(scratch.path() / "out"), ReadAll(scratch.path() / "err")};
    }
    JobOutcome Run(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
        Start(arguments, environment);
        return Finish();
    }
    JobOutcome RunJob(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments{"run", JobFile().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments, Environment());
    }

    // The report's lines, by database name; the job's line under "".
    static std::map<std::string, nlohmann::json> Report(const std::string& text) {
        std::map<std::string, nlohmann::json> lines;
        std::istringstream in(text);
        // Every line must be JSON, since parse throws on anything else, even an empty line. If a
        // database has two lines, the later one replaces the earlier.
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json object = nlohmann::json::parse(line);
            lines[object.contains("database") ? object["database"].get<std::string>() : ""] =
                object;
        }
        return lines;
    }

    static std::vector<std::string> FileNames(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // The directory iterator's order is unspecified; sorting lets tests compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    const TestServer& server;
    ScratchDir scratch;
    pid_t pid = -1;
};

}  // namespace vendrill::test
