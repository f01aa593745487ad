// Runs the real desktop program offscreen, ends it as a session end does,
// and reads back what it remembered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "test_server.h"

extern char** environ;

namespace vendrill {
namespace {

using test::ReadAll;

// How the program is started: its standard error to a file, or with its
// standard input, output and error closed; `whileRunning` is called once it
// runs, before it is asked to end.
struct StartOptions {
    std::filesystem::path errorFile;
    bool closeStandardStreams = false;
    std::function<void(pid_t)> whileRunning;
};

// Starts the program with the config folder given, asks it to end at once
// (the signal waits, blocked, until the program is ready for it) and returns
// its exit status.
int RunProgramUntilAskedToEnd(const std::filesystem::path& configHome,
                              const StartOptions& start = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) environment.emplace_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!start.errorFile.empty())
        posix_spawn_file_actions_addopen(&files, 2, start.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (start.closeStandardStreams)
        for (int fd : {0, 1, 2}) posix_spawn_file_actions_addclose(&files, fd);
    std::string program = VENDRILL_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    if (start.whileRunning) start.whileRunning(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a child program is ready for SIGTERM (it unblocks the signal once
// it is) or has ended: gone, or a zombie not yet waited for.
bool ReadyOrEnded(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) {
            const auto state = line.find_first_not_of(" \t", 6);
            if (state == std::string::npos || line[state] == 'Z' || line[state] == 'X') return true;
        }
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) == 0;
    }
    return true;
}

std::set<std::string> ValueNames(const std::string& file) {
    std::set<std::string> names;
    std::regex value(R"re(^"([^"]*)"=)re", std::regex::multiline);
    for (auto it = std::sregex_iterator(file.begin(), file.end(), value);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

const char* const kSection = "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]";

TEST(ProgramSettingsTest, FirstStartThenEndWritesTheTenValuesAndWhereTheBackupIs) {
    test::ScratchDir config;
    ASSERT_EQ(RunProgramUntilAskedToEnd(config.path()), 0);
    const std::string file = ReadAll(config.path() / "Vendrill" / "VendrillMain.reg");
    ASSERT_TRUE(file.starts_with("Windows Registry Editor Version 5.00")) << file;
    EXPECT_NE(file.find(kSection), std::string::npos) << file;
    std::set<std::string> names = ValueNames(file);
    EXPECT_EQ(names.size(), 11u) << file;
    for (const char* name :
         {"FormVersion", "Flags", "PixelsPerInch", "MinMaxPos", "NormPos", "edDatabase_Text",
          "edBackup_Text", "edUser_Text", "chkLocalBackup_Checked"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_NE(file.find("\"FormVersion\"=dword:00000000"), std::string::npos);
    EXPECT_NE(file.find("\"edUser_Text\"=\"SYSDBA\""), std::string::npos);
    EXPECT_NE(file.find("\"edDatabase_Text\"=\"\""), std::string::npos);
    EXPECT_NE(file.find("\"chkLocalBackup_Checked\"=\"False\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(file, std::regex(R"re("NormPos\(\d+x\d+\)"=")re")));
    EXPECT_EQ(file.find("assword"), std::string::npos);
}

TEST(ProgramSettingsTest, RememberedFieldsComeBackAndAreKept) {
    test::ScratchDir config;
    std::filesystem::create_directories(config.path() / "Vendrill");
    std::ofstream(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
        << kSection << "\r\n"
        << "\"edDatabase_Text\"=\"localhost:/srv/db/shop.fdb\"\r\n"
        << "\"edBackup_Text\"=\"/srv/backup/shop \\\"daily\\\".fbk\"\r\n"
        << "\"edUser_Text\"=\"\"\r\n";
    ASSERT_EQ(RunProgramUntilAskedToEnd(config.path()), 0);
    const std::string file = ReadAll(config.path() / "Vendrill" / "VendrillMain.reg");
    EXPECT_NE(file.find("\"edDatabase_Text\"=\"localhost:/srv/db/shop.fdb\""), std::string::npos)
        << file;
    EXPECT_NE(file.find("\"edBackup_Text\"=\"/srv/backup/shop \\\"daily\\\".fbk\""),
              std::string::npos);
    // A cleared user field stays cleared.
    EXPECT_NE(file.find("\"edUser_Text\"=\"\""), std::string::npos);
    // A file without the place of the backup file reads as one on the server.
    EXPECT_NE(file.find("\"chkLocalBackup_Checked\"=\"False\""), std::string::npos);
    EXPECT_EQ(ValueNames(file).size(), 11u);
}

// Qt's own files and sockets never take the place of a closed standard
// stream: the null device does, from the start.
TEST(ProgramSettingsTest, ClosedStandardStreamsBecomeTheNullDevice) {
    test::ScratchDir config;
    std::vector<std::string> targets;
    StartOptions start;
    start.closeStandardStreams = true;
    // Looked at once the program is ready, however slowly it starts; the
    // limit only catches a hang.
    start.whileRunning = [&](pid_t pid) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!ReadyOrEnded(pid) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto fd = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
        std::error_code error;
        for (const char* n : {"0", "1", "2"})
            targets.push_back(std::filesystem::read_symlink(fd / n, error).string());
    };
    EXPECT_EQ(RunProgramUntilAskedToEnd(config.path(), start), 0);
    EXPECT_EQ(targets, std::vector<std::string>(3, "/dev/null"));
    // The ten values of the fields and the place, and where the backup file is.
    EXPECT_EQ(ValueNames(ReadAll(config.path() / "Vendrill" / "VendrillMain.reg")).size(), 11u);
}

// A settings file larger than the program reads holds other programs' values
// too: it stays as it is, and the program says once why nothing is remembered.
TEST(ProgramSettingsTest, AFileOverTheCapIsLeftAloneWithOneNotice) {
    test::ScratchDir config;
    const auto file = config.path() / "Vendrill" / "VendrillMain.reg";
    std::filesystem::create_directories(file.parent_path());
    std::string bytes = std::string("Windows Registry Editor Version 5.00\r\n\r\n") + kSection +
                        "\r\n\"edUser_Text\"=\"ADMIN\"\r\n";
    for (int n = 0; bytes.size() <= (1u << 20); ++n)
        bytes += "\"Other" + std::to_string(n) + "\"=\"" + std::string(40, 'o') + "\"\r\n";
    std::ofstream(file, std::ios::binary) << bytes;
    StartOptions start;
    start.errorFile = config.path() / "stderr";
    ASSERT_EQ(RunProgramUntilAskedToEnd(config.path(), start), 0);
    EXPECT_TRUE(ReadAll(file) == bytes) << "the file was rewritten";
    const std::string said = ReadAll(start.errorFile);
    const std::string notice = "The settings file " + file.string() + " is larger than 1 MiB";
    const auto first = said.find(notice);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << said;
    EXPECT_NE(said.find("nothing is remembered", first), std::string::npos) << said;
}

}  // namespace
}  // namespace vendrill
