/*
 * Runs the command line program through the shell and hands back its exit code and output, and
 * makes and compares the databases the tests back up and restore. A test usually creates a source
 * with Sample or BigDatabase, passes a command to Shell, and checks the Outcome. Output goes to
 * "out" and "err" in the scratch folder, so listings of that folder include them. Database names
 * come from Unique, which keeps tests on the same server apart.
 */
#pragma once
// The private server and the terminal program, for the tests of backups kept
// on this machine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "database_tools.h"
#include "test_server.h"

namespace vendrill {

using test::ShellQuote;

// An exit code of -1 means that the shell did not exit normally, for example because a signal
// ended it.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using test::ReadAll;

// getline drops the line ends, and a final newline adds no extra line: "a\n" gives one line,
// "a\n\n" gives "a" and an empty one.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives bare names, not paths, and does not go into subfolders. They are sorted because
// directory_iterator has no fixed order and the tests compare whole lists.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

class LocalBackupCliTest : public testing::Test {
  protected:
    LocalBackupCliTest() : server(test::RequireTestServer()) {}

    // Runs `command` through the shell with the server's credentials; "CLI"
    // in it stands for the program. Standard output and error are caught
    // unless the command redirects them itself.
    Outcome Shell(const std::string& command) {
        // system waits for the command and returns a wait status, not an exit code, hence the
        // macros below. Each call overwrites "out" and "err", so they are read into the Outcome at
        // once.
        const int status = std::system(ShellLine(command).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(scratch.path() / "out"),
                ReadAll(scratch.path() / "err")};
    }
    // The whole line Shell runs.
    std::string ShellLine(const std::string& command) {
        // Replaces each "CLI", searching from the start every time, so the program's path must not
        // contain these letters, and neither may a name in the command.
        std::string line = command;
        for (std::size_t at; (at = line.find("CLI")) != std::string::npos;)
            line.replace(at, 3, ShellQuote(VENDRILL_CLI_PATH));
        // The parentheses make the redirections cover a whole pipeline or list, and an `exit`
        // inside them sets the status of the line.
        return "export ISC_USER=" + ShellQuote(server.user) +
               " ISC_PASSWORD=" + ShellQuote(server.password) + "; (" + line + ") >" +
               (scratch.path() / "out").string() + " 2>" + (scratch.path() / "err").string();
    }
    // Gives the same result for the same name within one test, so a database can be named again
    // later. It needs a running test, since current_test_info is null outside one.
    std::string Unique(const std::string& name) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string("cli-") + info->name() + "-" + name;
    }
    std::string Sample() {
        const std::string location = server.Location(Unique("sample.fdb"));
        test::CreateSampleDatabase(location, server.user, server.password);
        return location;
    }
    // Every row of the sample's tables, as isql prints them.
    std::string Contents(const std::string& location) {
        // The order by clauses matter: without them the rows may come in another order after a
        // restore.
        return test::RunIsql(
            location, server.user, server.password,
            "select * from customer order by id;\n"
            "select id, customer_id, amount, cast(note as varchar(200)) from orders order by id;\n"
            "select count(*) from empty_table;\n");
    }
    // Big enough that its backup, about 600 KB, fills a pipe's buffer many
    // times over.
    std::string BigDatabase() {
        // 20000 rows of 200 characters make 4,000,000 characters of text. `set term` changes the
        // terminator so that the semicolons inside the block do not end it early, and -bail stops
        // isql at the first error.
        const std::string location = server.Location(Unique("big.fdb"));
        test::RunCommand("printf '%s' " +
                         ShellQuote("create database '" + location +
                                    "';\ncreate table big (s varchar(200));\ncommit;\n"
                                    "set term ^;\nexecute block as declare i integer = 0; begin\n"
                                    "while (i < 20000) do begin insert into big values "
                                    "(lpad(:i, 200, 'x')); i = i + 1; end end^\nset term ;^\n"
                                    "commit;\n") +
                         " | ISC_USER=" + ShellQuote(server.user) +
                         " ISC_PASSWORD=" + ShellQuote(server.password) + " isql-fb -q -bail -m");
        return location;
    }
    // Contents reads only the sample's tables, so both databases have to stem from Sample.
    // Comparing the metadata as well catches a lost definition that the rows would not show.
    void ExpectSameDatabase(const std::string& copy, const std::string& original) {
        EXPECT_EQ(Contents(copy), Contents(original));
        EXPECT_EQ(test::ExtractedMetadata(copy, server.user, server.password),
                  test::ExtractedMetadata(original, server.user, server.password));
    }

    const test::TestServer& server;
    test::ScratchDir scratch;
};

}  // namespace vendrill
