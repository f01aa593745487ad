#pragma once
// Programs the tests start, and the proxy that makes a link to the server go
// quiet midway. POSIX only.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vendrill::test {

// This process's environment with the `added` variables ("NAME=value", in
// place of any of that name) and without those `removed` names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added,
                                         const std::vector<std::string>& removed = {});

// A program's path, arguments (the first is its own name) and environment,
// made ready before a fork: between the fork and the exec, a process with
// threads may only make async-signal-safe calls, which allocate nothing. A
// path without a slash is looked up in PATH here, before the fork.
class ExecVectors {
  public:
    ExecVectors(const std::string& program, std::vector<std::string> arguments,
                std::vector<std::string> environment = EnvironmentWith({}));
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    // In the child: runs the program, or ends with 127.
    [[noreturn]] void Exec() const noexcept;

  private:
    std::string path_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Waits for a child to end and gives its status as waitpid does. A child
// still running after kHangLimit is killed, and the test fails.
int WaitForExit(pid_t child);
// The exit code of such a status, or 128 + the signal that ended it.
int ExitCode(int status);
// Whether a child has ended, leaving it to be waited for.
bool Ended(pid_t child);

// silent_proxy.py towards a port of this machine: each of its connections
// goes quiet once the server has sent it `limit` bytes, or, counting
// kClientRequests, once the client's `limit`-th request after the start of
// the link's encryption has gone through to the server (the service's
// attach, its version query when it asks for parallel workers, its start).
// A silent link drops everything from then on; a held one keeps the
// server's bytes back until Release. The proxy is killed with the object.
class LinkProxy {
  public:
    // kWatch never goes quiet: it only tells when the limit was reached.
    enum Quiet { kSilent, kHold, kWatch };
    enum Count { kServerBytes, kClientRequests };

    LinkProxy(int targetPort, long limit, Quiet quiet = kSilent, Count count = kServerBytes);
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    // "localhost/PORT": the server part of a location through the proxy.
    std::string Host() const { return "localhost/" + std::to_string(port_); }

    // Whether a connection has gone quiet already; the waiting form waits
    // for it, up to kHangLimit, the proxy's end or the end of the `client`
    // process given.
    bool Quieted();
    bool WaitUntilQuiet(pid_t client = -1);
    // A held link sends what it kept back, and every link forwards
    // everything from now on.
    void Release();

  private:
    // The proxy's next line, waiting for it up to `wait`; false when none
    // came by then or the proxy has ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int port_ = 0;
    int reports_ = -1;  // the proxy's standard output
    int release_ = -1;  // its standard input, when it holds
    std::string pending_;
    bool ended_ = false;
    bool quiet_ = false;
};

}  // namespace vendrill::test
