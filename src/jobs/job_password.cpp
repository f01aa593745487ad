#include "job_password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/exceptions.h"
#include "file_safety.h"
#include "job_paths.h"

namespace vendrill::jobs {
namespace {

constexpr std::size_t kMaxPasswordLine = 4096;

// The first line of the file, without its line break; nothing after it is read.
std::string ReadFirstLine(const std::string& path) {
    auto fail = [&](const std::string& reason) {
        throw Exception("Cannot read the password file " + path + ": " + reason);
    };
    std::FILE* file = OpenFile(path, "rb");
    if (!file) fail(std::strerror(errno));
    std::string line;
    int c = 0;
    while (line.size() <= kMaxPasswordLine && (c = std::getc(file)) != EOF && c != '\n')
        line += static_cast<char>(c);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) fail(std::strerror(error));
    if (line.size() > kMaxPasswordLine)
        fail("no line break within its first " + std::to_string(kMaxPasswordLine) + " bytes");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string ResolvePassword(const DatabaseJob& database) {
    if (database.passwordEnv) {
        const char* value = std::getenv(database.passwordEnv->c_str());
        if (!value)
            throw Exception("The password of database " + database.name +
                            " is to come from the environment variable " + *database.passwordEnv +
                            ", which is not set");
        return value;
    }
    if (!database.passwordFile)
        throw Exception("Database " + database.name + " has no password reference");
    if (auto tooOpen = PasswordFileTooOpen(*database.passwordFile)) throw Exception(*tooOpen);
    return ReadFirstLine(*database.passwordFile);
}

}  // namespace vendrill::jobs
