#pragma once

#include <string>

#include "test_server.h"

namespace vendrill::test {

// What a program run gave: its exit code and its output, standard output and
// standard error together unless standard output went to a file.
struct ProgramRun {
    unsigned long exitCode = 0;
    std::string output;
};

// Runs a command line (Windows programs, or Linux ones that Wine starts) and
// waits for it. Standard input comes from inputFile, standard output goes to
// outputFile, when named; otherwise both to the captured output.
ProgramRun RunProgram(const std::wstring& commandLine, const std::wstring& inputFile = {},
                      const std::wstring& outputFile = {});

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The server's own path of a file in its data folder, in UTF-8, as the
// server's clients name it after "host:".
std::string ServerPath(const TestServer& server, const std::string& fileName);
// The same file as this Windows program names it, on Wine's drive Z:.
std::wstring LocalPath(const TestServer& server, const std::string& fileName);

// Runs a shell command on the Linux side in the server's data folder and
// waits for it; returns its output and fails the calling test when its exit
// status is not zero.
std::string RunLinux(const TestServer& server, const std::string& command);

// Runs an SQL script (UTF-8) through the Linux isql-fb against the server;
// returns its output and fails the calling test when a statement failed.
std::string RunIsql(const TestServer& server, const std::string& script);

// The rows of the sample database's tables, as isql-fb prints them.
std::string SampleRows(const TestServer& server, const std::string& location);

// Creates the sample database at a location: tables, rows, an index, a view.
void CreateSample(const TestServer& server, const std::string& location);

}  // namespace vendrill::test
