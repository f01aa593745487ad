#pragma once

// The job's file names are UTF-8, as the program's texts are; on Windows a
// narrow file name would be read in the ANSI code page instead.
#include <cstdio>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include "text/wide_text_win.h"
#endif

namespace vendrill::jobs {

inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::FILE* OpenFile(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    return _wfopen(Utf8ToWide(utf8).c_str(), Utf8ToWide(mode).c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

}  // namespace vendrill::jobs
