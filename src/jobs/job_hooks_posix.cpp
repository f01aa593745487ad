/*
 * Starts a hook with posix_spawnp and waits for it. RunHook first builds the environment and the
 * arguments as strings of its own, then arrays of pointers to them, and those strings must stay
 * unchanged until the spawn returns.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "errors/exceptions.h"
#include "job_hooks.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace vendrill::jobs {

int RunHook(const std::vector<std::string>& command, const TEnvironment& environment) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        // An added variable replaces the inherited one of the same name, so the hook sees it once.
        for (const auto& [added, value] : environment) replaced = replaced || added == name;
        if (!replaced) variables.emplace_back(text);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(command);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
    // The error number is the return value, not errno.
    if (error != 0)
        throw Exception("Cannot run the hook " + command[0] + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw Exception("Cannot wait for the hook " + command[0]);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by signal 9 gives 137, as shells report it.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace vendrill::jobs
