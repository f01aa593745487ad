/*
 * Both conversions just copy their input, including bytes that are not valid UTF-8.
 */
#include "engine/service/library_text.h"

namespace vendrill {

std::string ToLibraryText(std::string_view programText) {
    return std::string(programText);
}

std::string FromLibraryText(std::string_view libraryText) {
    return std::string(libraryText);
}

}  // namespace vendrill
