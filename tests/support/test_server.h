#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "wait_limit.h"

namespace vendrill::test {

// Where the tests' Firebird server is: read from VENDRILL_TEST_* variables,
// or from the file the private server fixture wrote (VENDRILL_TEST_ENV_FILE).
struct TestServer {
    std::string host;  // "localhost/PORT", the server part of a location
    std::string user;
    std::string password;
    std::filesystem::path dataDir;  // a folder the server may create files in
    // The machine's own client library, where the tests load the one of the
    // server's release instead (Firebird 5); empty otherwise.
    std::string machineClientLibrary;

    // A location for a file in dataDir, as the server's clients write it.
    std::string Location(const std::string& fileName) const;
    std::filesystem::path DataPath(const std::string& fileName) const;
};

// The configured server; fails the calling test (never skips) when none is
// configured, so a server test cannot pass without a server.
const TestServer& RequireTestServer();

// A fresh, empty folder for one test, removed again when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);

// Runs a shell command and returns its standard output; throws on a nonzero
// exit status, with the command's output in the message.
std::string RunCommand(const std::string& command);

// Quotes a text for a POSIX shell.
std::string ShellQuote(const std::string& text);

// Asks `condition` again and again until it holds: true then, false when
// kHangLimit has passed first.
bool WaitUntil(const std::function<bool()>& condition);

}  // namespace vendrill::test
