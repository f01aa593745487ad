// Runs the real desktop program offscreen, ends it as a session end does,
// and reads back what it remembered.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "test_server.h"

extern char** environ;

namespace vendrill {
namespace {

using test::ReadAll;

// Starts the program with the config folder given, asks it to end at once
// (the signal waits, blocked, until the program is ready for it) and returns
// its exit status.
int RunProgramUntilAskedToEnd(const std::filesystem::path& configHome) {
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
    std::string program = VENDRILL_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

}  // namespace
}  // namespace vendrill
