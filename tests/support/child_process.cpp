/*
 * Starts programs for the tests, reaps them, and runs a proxy process that is heard and steered
 * through two pipes. What an exec needs is built before the fork, so the child calls only dup2,
 * execve and _exit. The proxy's reports come in as lines: ReadLine buffers them, Quieted turns
 * them into a flag that stays set, and WaitUntilQuiet repeats that check. The port has to be the
 * first line read, which the constructor does before another caller can take it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_server.h"

extern char** environ;

namespace vendrill::test {
namespace {

std::string VariableName(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // The test is <= so that an empty last entry counts too: "/a:" gives "/a", then at from = 3 an
    // empty folder, which means the current directory.
    for (std::size_t from = 0; from <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', from), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(from, end - from)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = end + 1;
    }
    // execve does no PATH search, so a bare name is tried against the current directory and, if
    // absent there, ends the child with 127.
    return program;
}

// The result points into the strings themselves, so `texts` must outlive it unchanged. The closing
// null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added,
                                         const std::vector<std::string>& removed) {
    std::vector<std::string> names = removed;
    // Added names are filtered out as well, so "A=2" replaces an inherited "A=1" instead of
    // standing beside it.
    for (const std::string& variable : added) names.push_back(VariableName(variable));
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (std::find(names.begin(), names.end(), VariableName(text)) == names.end())
            environment.push_back(text);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// The pointer vectors are declared after the string vectors and so are filled from the strings'
// final place. Keep that member order.
ExecVectors::ExecVectors(const std::string& program, std::vector<std::string> arguments,
                         std::vector<std::string> environment)
    : path_(FindProgram(program)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)),
      argv_(Pointers(arguments_)),
      envp_(Pointers(environment_)) {}

void ExecVectors::Exec() const noexcept {
    execve(path_.c_str(), argv_.data(), envp_.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
}

int WaitForExit(pid_t child) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ADD_FAILURE() << "process " << child << " still ran after " << kHangLimit.count()
                      << " minutes: killed";
        kill(child, SIGKILL);
        // Blocks until the killed child is reaped. The status then names SIGKILL, which ExitCode
        // turns into 128 + 9 = 137.
        waitpid(child, &status, 0);
    }
    return status;
}

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool Ended(pid_t child) {
    // With WNOHANG, waitid also returns 0 when nothing has ended. The zeroed si_pid tells the two
    // apart, and WNOWAIT leaves the status for WaitForExit.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

LinkProxy::LinkProxy(int targetPort, long limit, Quiet quiet, Count count) {
    const ExecVectors proxy("python3", {"python3", VENDRILL_SILENT_PROXY,
                                        std::to_string(targetPort), std::to_string(limit),
                                        quiet == kHold    ? "hold"
                                        : quiet == kWatch ? "watch"
                                                          : "silent",
                                        count == kClientRequests ? "requests" : "bytes"});
    int out[2], in[2];
    // Close-on-exec keeps these ends out of other programs the test starts. The dup2 copies lack
    // the flag, so the proxy keeps its 0 and 1.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(in[0], 0);
        proxy.Exec();
    }
    // While this process held a write end, the proxy's death would bring no end of file and
    // ReadLine would wait out its limit.
    close(out[1]);
    close(in[0]);
    reports_ = out[0];
    release_ = in[1];
    if (quiet != kHold) {
        close(release_);
        release_ = -1;
    }
    // The first line is the port.
    std::string line;
    if (!ReadLine(line, kHangLimit)) throw std::runtime_error("the silent proxy did not start");
    port_ = std::stoi(line);
}

LinkProxy::~LinkProxy() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) close(reports_);
    if (release_ >= 0) close(release_);
}

bool LinkProxy::ReadLine(std::string& line, std::chrono::milliseconds wait) {
    // One deadline covers all the reads, so a line arriving in pieces cannot stretch the wait.
    const auto limit = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        // Checked after the buffer, so lines sent before the proxy ended are still handed out.
        if (ended_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        pollfd ready{reports_, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the floor of 0.
        if (poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            return false;
        char chunk[256];
        const ssize_t got = read(reports_, chunk, sizeof chunk);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool LinkProxy::Quieted() {
    for (std::string line; !quiet_ && ReadLine(line, std::chrono::milliseconds(0));)
        quiet_ = line == "silent" || line == "held" || line == "passed";
    return quiet_;
}

bool LinkProxy::WaitUntilQuiet(pid_t client) {
    // The proxy's or client's end also stops the wait, so quiet_ decides the answer.
    return WaitUntil([&] { return Quieted() || ended_ || (client > 0 && Ended(client)); }) &&
           quiet_;
}

void LinkProxy::Release() {
    if (release_ < 0) return;
    const char line[] = "release\n";
    // The terminating null is left out: 8 bytes go through.
    if (write(release_, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1))
        ADD_FAILURE() << "the proxy took no release";
}

}  // namespace vendrill::test
