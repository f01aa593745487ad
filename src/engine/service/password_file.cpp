/*
 * Reads a file byte by byte up to its first LF, the size cap or the end, and reports each failure
 * as an Exception that carries the path.
 */
#include "engine/service/password_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors/exceptions.h"

#ifdef _WIN32
#include "text/wide_text_win.h"
#endif

namespace vendrill {
namespace {

constexpr std::size_t kMaxPasswordLine = 4096;

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
    return _wfopen(Utf8ToWide(path).c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    auto fail = [&](const std::string& reason) {
        throw Exception("Cannot read the password file " + path + ": " + reason);
    };
    std::FILE* file = OpenForReading(path);
    if (!file) fail(std::strerror(errno));
    std::string line;
    int c = 0;
    // The cap lets the line reach 4097 bytes, one past the limit, which is how the check below
    // tells too long from exactly 4096.
    while (line.size() <= kMaxPasswordLine && (c = std::getc(file)) != EOF && c != '\n')
        line += static_cast<char>(c);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) fail(std::strerror(error));
    if (line.size() > kMaxPasswordLine)
        fail("no line break within its first " + std::to_string(kMaxPasswordLine) + " bytes");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace vendrill
