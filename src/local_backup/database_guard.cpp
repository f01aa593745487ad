#include "local_backup/database_guard.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/service/location.h"
#include "errors/exceptions.h"
#include "local_backup/backup_target.h"
#include "local_backup/local_backup_file.h"

namespace vendrill::local_backup {
namespace {

// The start of a database's first page, as Firebird's ods.h lays it out: the
// page header (pag_type at 0, 16 bytes in all), then hdr_page_size at 16 and
// hdr_ods_version at 18, each two bytes in the byte order of the machine
// that made the file.
constexpr std::size_t kHeaderBytes = 20;
constexpr unsigned char kHeaderPageType = 1;
constexpr std::size_t kPageSizeAt = 16;
constexpr std::size_t kOdsVersionAt = 18;
constexpr unsigned kFirebirdFlag = 0x8000;
// InterBase 4 wrote ODS 8; nothing has come near the upper bound yet.
constexpr unsigned kOldestOds = 8;
constexpr unsigned kNewestOds = 63;

unsigned Read16(std::string_view bytes, std::size_t at, bool littleEndian) {
    const auto low = static_cast<unsigned char>(bytes[littleEndian ? at : at + 1]);
    const auto high = static_cast<unsigned char>(bytes[littleEndian ? at + 1 : at]);
    return low | (high << 8u);
}

bool HeaderInOrder(std::string_view bytes, bool littleEndian) {
    const unsigned pageSize = Read16(bytes, kPageSizeAt, littleEndian);
    const unsigned ods = Read16(bytes, kOdsVersionAt, littleEndian) & ~kFirebirdFlag;
    const bool powerOfTwo = (pageSize & (pageSize - 1)) == 0;
    return powerOfTwo && pageSize >= 1024 && pageSize <= 32768 && ods >= kOldestOds &&
           ods <= kNewestOds;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// 127.0.0.0/8, written as four numbers.
bool IsLoopbackAddress(std::string_view host) {
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

bool IsThisMachine(const DatabaseLocation& parts) {
    if (parts.protocol == TProtocol::Local) return true;
    const std::string host = Lower(ServerHost(parts.serverName));
    if (host == "localhost" || host == "::1" || IsLoopbackAddress(host)) return true;
    // The named pipes' own name for this machine.
    if (parts.protocol == TProtocol::NamedPipe && host == ".") return true;
    const std::string shortHost = host.substr(0, host.find('.'));
    for (const std::string& name : ThisMachineNames()) {
        const std::string own = Lower(name);
        if (host == own || shortHost == own || host == own.substr(0, own.find('.'))) return true;
    }
    return false;
}

}  // namespace

bool IsDatabaseHeader(std::string_view bytes) {
    if (bytes.size() < kHeaderBytes || static_cast<unsigned char>(bytes[0]) != kHeaderPageType)
        return false;
    return HeaderInOrder(bytes, true) || HeaderInOrder(bytes, false);
}

std::optional<std::string> DatabaseFileHere(const std::string& location) {
    DatabaseLocation parts;
    try {
        parts = DecomposeDatabaseName(location);
    } catch (const EOperationError&) {
        return std::nullopt;
    }
    if (parts.databasePath.empty() || !IsThisMachine(parts)) return std::nullopt;
    // A name the server resolves itself (an alias, a name relative to its own
    // folder) says nothing about the files here.
    if (!FilePath(parts.databasePath).is_absolute()) return std::nullopt;
    return parts.databasePath;
}

std::optional<std::string> DatabaseTargetReason(const std::string& path,
                                                const std::string& location) {
    std::optional<FileIdentity> target;
    std::optional<std::string> start;
    int readError = 0;
    if (path == "-") {
        target = IdentityOf(stdout);
        errno = 0;
        start = ReadStart(stdout, kHeaderBytes);
        readError = errno;
    } else {
        const Target inspected = InspectTarget(path);
        // A name that leads nowhere is a new file; a folder is refused as one.
        if (inspected.error || inspected.kind == TargetKind::Missing ||
            inspected.kind == TargetKind::Folder)
            return std::nullopt;
        target = IdentityOf(inspected.destination);
        errno = 0;
        start = ReadStart(inspected.destination, kHeaderBytes);
        readError = errno;
    }
    if (target) {
        if (const auto database = DatabaseFileHere(location)) {
            const auto own = IdentityOf(*database);
            if (own && *own == *target) return "it is the database's own file";
        }
    }
    if (!start)
        return std::string("it cannot be read to tell that it is no database (") +
               std::strerror(readError ? readError : EIO) + ")";
    if (IsDatabaseHeader(*start)) return "it is a Firebird database, not a backup";
    return std::nullopt;
}

}  // namespace vendrill::local_backup

namespace vendrill {

void CheckLocalBackupTarget(const std::string& path, const std::string& databaseLocation) {
    if (const auto reason = local_backup::DatabaseTargetReason(path, databaseLocation))
        throw Exception("Cannot write the backup to " +
                        (path == "-" ? std::string("standard output") : path) + ": " + *reason);
}

}  // namespace vendrill
