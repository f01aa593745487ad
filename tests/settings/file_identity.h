// What stands at a path, to show that a write left it alone, and the
// unusual files the settings tests put at the settings file's place.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace vendrill::settings_test {

// Which file a path is, of what kind, and for a link where it points; a
// link is not followed.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    dev_t deviceNumber = 0;
    std::string linkText;
    friend bool operator==(const Identity&, const Identity&) = default;
};

inline Identity IdentityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    Identity identity{info.st_dev, info.st_ino, info.st_mode, info.st_rdev, {}};
    if (S_ISLNK(info.st_mode)) identity.linkText = std::filesystem::read_symlink(path).string();
    return identity;
}

inline void PrintTo(const Identity& identity, std::ostream* out) {
    *out << "inode " << identity.inode << " mode " << std::oct << identity.mode << std::dec
         << " device " << identity.deviceNumber << " link '" << identity.linkText << "'";
}

// A character device of our own with the numbers of /dev/null, so that the
// system's own is never put at risk.
inline void MakeNullDevice(const std::filesystem::path& path) {
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0)
        << path << ": " << std::strerror(errno);
}

inline void MakeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

}  // namespace vendrill::settings_test
