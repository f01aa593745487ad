#pragma once

#include <optional>
#include <string>
#include <string_view>

// The checksum file beside a backup kept on this machine, as sha256sum
// writes and reads it.
namespace vendrill::local_backup {

// "<digest>  <name>\n", the name as sha256sum prints it: a name with a
// backslash, a line feed or a carriage return gets a backslash before the
// line and those characters escaped ("\\", "\n", "\r").
std::string DigestLine(const std::string& hexDigest, const std::string& fileName);

// The digest of a checksum file's text, in lowercase; nothing when the text
// is not one line of a digest and a name as sha256sum writes it.
std::optional<std::string> DigestOfLine(std::string_view text);

// The checksum file that goes with the backup at `path`: beside the file a
// link leads to, and only for a regular file; nothing for "-", a FIFO, a
// device, a name that leads nowhere, or one whose checksum file's name would
// be too long for its folder.
std::optional<std::string> SidecarOf(const std::string& path);

// The digest in the checksum file at `sidecar`; nothing when there is no
// such file. Raises "Cannot read the checksum file X: reason" when it cannot
// be read, and "The checksum file X is not one line of a SHA-256 and a file
// name, as sha256sum writes it" when it is malformed.
std::optional<std::string> ReadExpectedDigest(const std::string& sidecar);

// Writes the checksum file of `destination` under a new partial name beside
// it, with the owner, group and mode of `rightsOf`, flushed to the disk, and
// returns that name. Raises with the reason on failure, leaving no file.
std::string WritePartialSidecar(const std::string& destination, const std::string& hexDigest,
                                const std::string& rightsOf);

}  // namespace vendrill::local_backup
