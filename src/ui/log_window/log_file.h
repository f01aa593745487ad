#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "errors/exceptions.h"

namespace vendrill {

// The file could not be created (or opened for exclusive writing).
class EFCreateError : public Exception {
  public:
    using Exception::Exception;
};

// Writing to an open file failed part-way.
class EWriteError : public Exception {
  public:
    using Exception::Exception;
};

// Creates the file, or empties it when it exists, and writes the bytes while
// holding it for exclusive access. displayName is the full path as the user
// sees it, for the message. Raises EFCreateError "Cannot create file "%s". %s"
// or EWriteError "Stream write error"; what was written before a write error
// stays in the file.
void WriteFileExclusive(const std::filesystem::path& path, const std::string& displayName,
                        std::string_view bytes);

// The bytes of a saved log for the program's (UTF-8) text. Elsewhere the
// text itself; on Windows the text in the ANSI code page, as the system's
// plain-text tools read it, or, when a character of the text is missing from
// the code page, the whole text in UTF-8 after a byte-order mark, so that
// nothing is lost.
std::string SavedLogBytes(std::string_view programText);

// The creation failure's message for a file and the system's text.
std::string CannotCreateFileMessage(const std::string& displayName, const std::string& reason);

}  // namespace vendrill
