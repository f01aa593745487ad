/*
 * Names, inspects and removes a temporary database on the server. A folder and a random name give
 * its path, and the server's name turns that into a location to attach to. Queries of one
 * attachment share a transaction, opened by the first of them and ended by the count of records or
 * by the drop. Removal repeats a fresh attach and drop until one succeeds or the time is up.
 */
#include "engine/service/scratch_database.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/service/library_text.h"
#include "engine/service/server_error.h"

namespace vendrill {
namespace {

// A server path is the server's: it may use either separator.
std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

char SeparatorOf(const std::string& path) {
    const std::size_t last = LastSeparator(path);
    return last == std::string::npos ? '/' : path[last];
}

// Twelve hex digits, the low 48 bits of the value; they make a clash of names unlikely, not
// impossible.
std::string RandomDigits() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> draw;
    const std::uint64_t value = draw(device) ^ (static_cast<std::uint64_t>(draw(device)) << 1);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int shift = 44; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

// The status of an open that found no file: the system's "no such file"
// among its arguments, as a code (isc_arg_unix, isc_arg_win32) or, through
// the remote protocol, as the server's text of it (isc_arg_interpreted).
bool SaysNoSuchFile(const ISC_STATUS* status) {
    constexpr ISC_STATUS kGds = 1, kString = 2, kCountedString = 3, kInterpreted = 5;
    constexpr ISC_STATUS kUnixError = 7, kWin32Error = 17;
    constexpr ISC_STATUS kOpenError = 335544734;  // isc_io_open_err
    constexpr ISC_STATUS kFileNotFound = 2, kPathNotFound = 3;
    bool openFailed = false;
    bool noFile = false;
    // The vector holds pairs of tag and value, closed by a zero tag. For example 1, 335544734, 7,
    // 2, 0 sets openFailed, then noFile (ENOENT is 2), and the answer is true.
    for (int i = 0; i < kStatusVectorLength - 1 && status[i] != 0; i += 2) {
        const ISC_STATUS kind = status[i];
        const ISC_STATUS value = status[i + 1];
        if (kind == kGds && value == kOpenError) openFailed = true;
        if (kind == kUnixError && value == ENOENT) noFile = true;
        if (kind == kWin32Error && (value == kFileNotFound || value == kPathNotFound))
            noFile = true;
        if (kind == kInterpreted || kind == kString) {
            const auto* text = reinterpret_cast<const char*>(value);
            const std::string_view said = text ? text : "";
            if (said.find("No such file") != std::string_view::npos ||
                said.find("cannot find the") != std::string_view::npos)
                noFile = true;
        }
        // A counted text takes two values: its length, then where it is.
        if (kind == kCountedString) ++i;
    }
    // Both are needed: Attach turns true into "no database", which the removal reports as success,
    // so other errors must not pass.
    return openFailed && noFile;
}

// Builds the parameter block: a version byte, then items of code, length byte and value. The
// single length byte limits a value to 255 bytes, so the block has at most 1 + 257 + 257 + 6 = 521
// bytes and fits the short Attach passes.
std::string Parameters(const std::string& userName, const std::string& password) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&dpb](char code, const std::string& value) {
        dpb += code;
        dpb += static_cast<char>(std::min<std::size_t>(value.size(), 255));
        dpb += value.substr(0, 255);
    };
    add(static_cast<char>(isc_dpb_user_name), ToLibraryText(userName));
    add(static_cast<char>(isc_dpb_password), ToLibraryText(password));
    // A server that stopped answering holds no attach for long.
    constexpr std::int32_t kConnectSeconds = 10;
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    dpb += static_cast<char>(4);
    // The integer goes low byte first, whatever the machine's own order: 10 becomes 0A 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        dpb += static_cast<char>((kConnectSeconds >> shift) & 0xFF);
    return dpb;
}

// Doubles each quote inside the name, so a"b is written as "a""b". The outer quotes keep case and
// spaces as stored.
std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + '"';
}

// Persistent user tables: no views (1), external (2), virtual (3) or
// temporary (4, 5) ones.
constexpr const char* kUserTables =
    "select rdb$relation_name from rdb$relations"
    " where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$relation_type, 0) = 0"
    " and rdb$view_blr is null and rdb$external_file is null order by rdb$relation_name";

}  // namespace

// A given folder wins and gets a closing separator if it lacks one. Otherwise the database's own
// folder is taken: /data/shop.fdb gives /data/. A bare name, such as an alias, has none and gives
// nullopt.
std::optional<std::string> ScratchFolder(const std::string& databasePath,
                                         const std::string& folder) {
    if (!folder.empty()) {
        const char last = folder.back();
        if (last == '/' || last == '\\') return folder;
        return folder + SeparatorOf(folder);
    }
    const std::size_t last = LastSeparator(databasePath);
    if (last == std::string::npos) return std::nullopt;
    return databasePath.substr(0, last + 1);
}

// The folder must already end in a separator, as ScratchFolder returns it, because the parts are
// simply joined. /tmp/ and /data/shop.fdb give /tmp/shop.proof-, twelve digits and .fdb.
std::string ScratchDatabasePath(const std::string& folder, const std::string& databasePath) {
    const std::size_t last = LastSeparator(databasePath);
    std::string name = last == std::string::npos ? databasePath : databasePath.substr(last + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) name = "database";
    return folder + name + ".proof-" + RandomDigits() + ".fdb";
}

// For a server srv this gives srv:path over TCP, srv@path over SPX and \\srv\path over named
// pipes; a local path stays as it is.
std::string LocationOnServer(const DatabaseLocation& database, const std::string& path) {
    switch (database.protocol) {
        case TProtocol::TCP:
            return database.serverName + ":" + path;
        case TProtocol::SPX:
            return database.serverName + "@" + path;
        case TProtocol::NamedPipe:
            return "\\\\" + database.serverName + "\\" + path;
        case TProtocol::Local:
            break;
    }
    return path;
}

bool SaysDatabaseExists(const std::string& message) {
    return message.find("already exists") != std::string::npos;
}

TScratchAttachment::TScratchAttachment(const SqlApi& sql, const ServicesApi& services)
    : sql_(sql), services_(services), handles_(sql) {}

void TScratchAttachment::Raise(const ISC_STATUS* status) const {
    throw Exception(OneLineStatus(services_, status));
}

void TScratchAttachment::Check(const ISC_STATUS* status) const {
    if (HasError(status)) Raise(status);
}

// False means that the open found no file. Other failures raise, so a refused login is not taken
// for a missing database.
bool TScratchAttachment::Attach(const std::string& location, const std::string& userName,
                                const std::string& password) {
    const std::string name = ToLibraryText(location);
    const std::string dpb = Parameters(userName, password);
    ISC_STATUS status[kStatusVectorLength] = {};
    if (name.size() > 32767) throw Exception("The scratch database's name is too long.");
    sql_.attach_database(status, static_cast<short>(name.size()), name.c_str(), &handles_.database,
                         static_cast<short>(dpb.size()), dpb.data());
    if (HasError(status)) {
        handles_.database = 0;
        if (SaysNoSuchFile(status)) return false;
        Raise(status);
    }
    return true;
}

std::vector<std::string> TScratchAttachment::Column(const std::string& statementText) {
    ISC_STATUS status[kStatusVectorLength] = {};
    // The first query opens the transaction and later ones reuse it. Without a parameter block
    // Firebird gives a snapshot, so the counts of several tables show one state of the database.
    if (!handles_.transaction) {
        sql_.start_transaction(status, &handles_.transaction, 1, &handles_.database, 0, nullptr);
        Check(status);
    }
    TSqlStatement held(sql_);
    isc_stmt_handle& statement = held.handle;
    sql_.dsql_allocate_statement(status, &handles_.database, &statement);
    Check(status);
    TOneVariable outVariable;
    XSQLDA* out = outVariable.Get();
    const std::string text = ToLibraryText(statementText);
    sql_.dsql_prepare(status, &handles_.transaction, &statement,
                      static_cast<unsigned short>(text.size()), text.c_str(), 3, out);
    Check(status);
    if (out->sqld != 1) throw Exception("Unexpected columns of a query.");
    XSQLVAR& column = out->sqlvar[0];
    // The spare bytes leave room for the two-byte length before a VARCHAR's data, which sqllen
    // does not include.
    std::vector<char> buffer(static_cast<std::size_t>(column.sqllen) + 8);
    ISC_SHORT null = 0;
    column.sqldata = buffer.data();
    column.sqlind = &null;
    sql_.dsql_execute(status, &handles_.transaction, &statement, 1, nullptr);
    Check(status);
    std::vector<std::string> rows;
    for (;;) {
        const ISC_STATUS fetched = sql_.dsql_fetch(status, &statement, 1, out);
        // 100 is the API's code for the end of the rows, not an error, so it is tested before
        // Check.
        if (fetched == 100) break;
        Check(status);
        // A null becomes an empty string, which a caller cannot tell from an empty text.
        if (null < 0) {
            rows.emplace_back();
            continue;
        }
        const int type = column.sqltype & ~1;
        if (type == SQL_INT64) {
            std::int64_t value = 0;
            std::memcpy(&value, column.sqldata, sizeof value);
            rows.push_back(std::to_string(value));
        } else if (type == SQL_TEXT) {
            std::string value(column.sqldata, static_cast<std::size_t>(column.sqllen));
            const std::size_t end = value.find_last_not_of(' ');
            value.resize(end == std::string::npos ? 0 : end + 1);
            rows.push_back(FromLibraryText(value));
        } else if (type == SQL_VARYING) {
            ISC_USHORT length = 0;
            std::memcpy(&length, column.sqldata, sizeof length);
            rows.push_back(FromLibraryText(std::string_view(column.sqldata + 2, length)));
        } else {
            throw Exception("Unexpected column type of a query.");
        }
    }
    return rows;
}

// Each name from the first query gets a count query of its own. The cast makes the count arrive as
// SQL_INT64, which Column can read. A failure raises without a partial map and leaves the
// transaction for Drop to roll back.
std::map<std::string, std::int64_t> TScratchAttachment::CountTableRecords() {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& table : Column(kUserTables)) {
        const std::vector<std::string> count =
            Column("select cast(count(*) as bigint) from " + QuotedName(table));
        if (count.size() != 1 || count[0].empty()) throw Exception("No count of table " + table);
        counts[table] = std::stoll(count[0]);
    }
    ISC_STATUS status[kStatusVectorLength] = {};
    if (handles_.transaction) {
        sql_.commit_transaction(status, &handles_.transaction);
        Check(status);
    }
    return counts;
}

void TScratchAttachment::Drop() {
    ISC_STATUS status[kStatusVectorLength] = {};
    // Firebird refuses to drop a database while this attachment has an open transaction.
    if (handles_.transaction) {
        sql_.rollback_transaction(status, &handles_.transaction);
        Check(status);
    }
    if (!sql_.drop_database) throw Exception("The client library cannot drop a database.");
    sql_.drop_database(status, &handles_.database);
    Check(status);
    // The drop ends the attachment as well, so the handle must not be used again.
    handles_.database = 0;
}

// Tries at least once, even with waitSeconds of 0. With 3 seconds and attempts that fail at once,
// tries come at about 0, 1, 2 and 3 seconds. When time runs out, the last error is returned in
// detail, not raised.
TScratchRemoval RemoveScratchDatabase(const SqlApi& sql, const ServicesApi& services,
                                      const std::string& location, const std::string& userName,
                                      const std::string& password, int waitSeconds,
                                      const std::function<void(const std::string&)>& onWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    TScratchRemoval removal;
    bool waited = false;
    for (;;) {
        try {
            TScratchAttachment attachment(sql, services);
            // Tells of the latest attach that returned: if an earlier drop failed but the file is
            // gone by now, existed ends as false.
            removal.existed = attachment.Attach(location, userName, password);
            if (removal.existed) attachment.Drop();
            removal.removed = true;
            removal.detail.clear();
            return removal;
        } catch (const Exception& e) {
            removal.detail = e.Message();
        }
        if (std::chrono::steady_clock::now() >= until) return removal;
        // Called at most once, after the first failure, and not at all if no time is left for
        // another try.
        if (onWait && !waited) onWait(removal.detail);
        waited = true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace vendrill
