#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "file_safety.h"

namespace vendrill::jobs {
namespace {

std::optional<std::string> TooOpen(const std::string& path, mode_t refused, const char* what,
                                   const char* who) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return std::string(what) + " " + path + " belongs to another user (uid " +
               std::to_string(status.st_uid) + "): only its owner may " + who +
               " it, and that owner is this user or root";
    if ((status.st_mode & refused) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string(what) + " " + path + " is too open (mode " + mode + "): others than " +
               "its owner may " + who + " it; chmod go-" +
               ((refused & S_IRGRP) != 0 ? "rwx" : "w") + " " + path;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> JobFileTooOpen(const std::string& path) {
    return TooOpen(path, S_IWGRP | S_IWOTH, "The job file", "change");
}

std::optional<std::string> PasswordFileTooOpen(const std::string& path) {
    return TooOpen(path, S_IRWXG | S_IRWXO, "The password file", "read or change");
}

}  // namespace vendrill::jobs
