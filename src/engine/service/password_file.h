#pragma once

#include <string>

namespace vendrill {

// The first line of a password file (a UTF-8 name), without its line break.
// A file that cannot be opened or read (a folder among them) raises
// Exception with the system's reason, and so does one whose first line does
// not end within 4096 bytes (/dev/zero, a binary file). Nothing after the
// line break is read, so a pipe may stay open.
std::string ReadPasswordFile(const std::string& path);

}  // namespace vendrill
