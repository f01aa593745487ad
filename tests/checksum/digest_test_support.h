#pragma once
// Real files for the tests of the backup's checksum, and sha256sum's word on
// them.
#include <filesystem>
#include <string>
#include <string_view>

#include "test_server.h"

namespace vendrill::test {

// Bytes that differ from position to position, so that a shifted or changed
// piece changes the digest.
inline std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file.string());
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// The digest sha256sum gives of a file.
inline std::string Sha256sumOf(const std::filesystem::path& file) {
    return RunCommand("sha256sum <" + ShellQuote(file.string())).substr(0, 64);
}

// Whether `sha256sum -c` run in the checksum file's folder accepts it.
inline bool Sha256sumAccepts(const std::filesystem::path& sidecar) {
    const std::string command = "cd " + ShellQuote(sidecar.parent_path().string()) +
                                " && sha256sum --quiet -c " +
                                ShellQuote(sidecar.filename().string()) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace vendrill::test
