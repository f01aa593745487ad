#pragma once

#include <optional>
#include <string>
#include <string_view>

// What keeps a backup kept on this machine from replacing a database.
namespace vendrill::local_backup {

// Whether the bytes begin as a Firebird or InterBase database file does: a
// header page (page type 1) with a page size of 1024 to 32768 and an on-disk
// structure version Firebird's engines have used (8 and later, with or
// without Firebird's flag), in either byte order.
bool IsDatabaseHeader(std::string_view bytes);

// The database's file as this machine names it, when the location's server
// is this machine (a local location, localhost, 127.0.0.1, ::1 or one of
// this machine's names) and its path is a whole one; nothing otherwise (an
// alias, another server).
std::optional<std::string> DatabaseFileHere(const std::string& location);

// Why the backup must not go to `path` ("-": standard output) for the
// database at `location`: the database's own file, a file whose content is a
// database, or one that cannot be read to tell; nothing when it may.
std::optional<std::string> DatabaseTargetReason(const std::string& path,
                                                const std::string& location);

}  // namespace vendrill::local_backup
