/*
 * Finds the tests' server from environment variables and an optional settings file, and supplies
 * helpers for scratch folders, shell commands and bounded waits. The settings are gathered once
 * per process, on the first call of RequireTestServer. RunCommand hands its text to the shell
 * unchanged, so a caller passes each free text through ShellQuote first.
 */
#include "test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace vendrill::test {
namespace {

// Splits each line at its first '=', so "A=b=c" gives "A" the value "b=c". Lines without '=' are
// skipped, a repeated name keeps its last value, and a file that cannot be opened gives an empty
// map.
std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The environment wins over the file, even when the variable is set to an empty text.
std::string Setting(const std::map<std::string, std::string>& file, const char* name) {
    if (const char* value = std::getenv(name)) return value;
    auto it = file.find(name);
    return it == file.end() ? std::string() : it->second;
}

}  // namespace

std::string TestServer::Location(const std::string& fileName) const {
    return host + ":" + DataPath(fileName).string();
}

std::filesystem::path TestServer::DataPath(const std::string& fileName) const {
    return dataDir / fileName;
}

const TestServer& RequireTestServer() {
    // Filled on the first call; later changes to the environment are not seen. The check below
    // stands outside the lambda, so every call fails without a server, not just the first.
    static const TestServer server = [] {
        std::map<std::string, std::string> file;
        if (const char* envFile = std::getenv("VENDRILL_TEST_ENV_FILE"))
            file = ReadEnvFile(envFile);
        TestServer s;
        s.host = Setting(file, "VENDRILL_TEST_SERVER");
        s.user = Setting(file, "VENDRILL_TEST_USER");
        s.password = Setting(file, "VENDRILL_TEST_PASSWORD");
        s.dataDir = Setting(file, "VENDRILL_TEST_DATA");
        s.machineClientLibrary = Setting(file, "VENDRILL_TEST_MACHINE_CLIENT");
        if (s.user.empty()) s.user = "SYSDBA";
        return s;
    }();
    if (server.host.empty() || server.dataDir.empty()) {
        ADD_FAILURE() << "no Firebird server for the tests: run them through ctest (which starts "
                         "the private server) or set VENDRILL_TEST_SERVER, VENDRILL_TEST_PASSWORD "
                         "and VENDRILL_TEST_DATA";
        // ADD_FAILURE only records the failure; the throw is what stops the caller.
        throw std::runtime_error("no test server");
    }
    return server;
}

ScratchDir::ScratchDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("vendrill-test-" + std::to_string(random()));
        // False means that the name is taken, so another number is tried; other errors throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    // The wait status, not the bare exit code: nonzero also when a signal ended the shell.
    int status = pclose(pipe);
    if (status != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
    return output;
}

// A single quote cannot stand inside single quotes, so each one closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty text becomes '', still one argument.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool WaitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kHangLimit;
    // The condition is asked before the clock, so it is asked at least once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        // Only how often the condition is asked.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace vendrill::test
