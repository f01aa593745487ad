#pragma once

#include <optional>
#include <string>

namespace vendrill::jobs {

// Why a file a job trusts is too open to be trusted, as ssh refuses a key
// file others may read; nothing when it is fine or cannot be looked at (the
// reading of it then says why). On POSIX systems: a job file that others
// than its owner may write, a password file that others may read or write,
// and either one owned by another user than this one or root. On Windows:
// either one owned by another user than this one or the Administrators.
std::optional<std::string> JobFileTooOpen(const std::string& path);
std::optional<std::string> PasswordFileTooOpen(const std::string& path);

}  // namespace vendrill::jobs
