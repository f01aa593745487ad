/*
 * Attaches to a database through the client library, asks for its page size and allocated pages,
 * then runs one query over the system tables and returns a row of sizes per user table or view. A
 * failure to load, attach, start, prepare, execute or fetch ends in an empty optional, so a caller
 * gets the whole table list or none. The two page counts are the exception: they stay 0 when they
 * cannot be read. Cleanup rests on scope: the statement guard is declared after the attachment, so
 * the statement is dropped first, then the transaction is rolled back and the database detached.
 */
#include "engine/progress/database_weights.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/service/library_text.h"
#include "engine/service/sql_api.h"

namespace vendrill {
namespace {

// Per user table and view: whether it is a view, its pointer pages, its
// columns and the declared length of its record. No text of the caller's
// goes into it.
constexpr const char* kWeightsQuery =
    "select r.rdb$relation_name,"
    " cast(iif(r.rdb$view_blr is null, 0, 1) as bigint),"
    " (select cast(count(*) as bigint) from rdb$pages p"
    "   where p.rdb$relation_id = r.rdb$relation_id and p.rdb$page_type = 4),"
    " (select cast(count(*) as bigint) from rdb$relation_fields f"
    "   where f.rdb$relation_name = r.rdb$relation_name),"
    " (select cast(coalesce(sum(d.rdb$field_length), 0) as bigint) from rdb$relation_fields f"
    "   join rdb$fields d on d.rdb$field_name = f.rdb$field_source"
    "   where f.rdb$relation_name = r.rdb$relation_name)"
    " from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0";
// Must equal the number of columns kWeightsQuery selects; the prepared statement is checked
// against it before a row is read.
constexpr int kColumns = 5;

// A status vector can start with 1 and still carry no error code, so both entries are tested.
bool Failed(const ISC_STATUS* status) {
    return status[0] == 1 && status[1] != 0;
}

// Owns the connection and the one transaction on it. It cannot be copied, since a second
// destructor would release the same handles again. The handles are public because the API calls
// take their addresses.
class Attachment {
  public:
    Attachment(const SqlApi& api, const std::string& location, const std::string& dpb) : api_(api) {
        ISC_STATUS status[20] = {};
        api_.attach_database(status, static_cast<short>(location.size()), location.c_str(),
                             &handle_, static_cast<short>(dpb.size()), dpb.data());
        // A zero handle is how the caller sees that attaching failed, and it keeps the destructor
        // from detaching.
        if (Failed(status)) handle_ = 0;
    }
    ~Attachment() {
        ISC_STATUS status[20] = {};
        // The transaction goes first, because a database with an active transaction refuses to
        // detach. Rolling back loses nothing, as the transaction only reads.
        if (transaction_) api_.rollback_transaction(status, &transaction_);
        if (handle_) api_.detach_database(status, &handle_);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    isc_db_handle handle_ = 0;
    isc_tr_handle transaction_ = 0;

  private:
    const SqlApi& api_;
};

// Builds the version byte, then code, length byte and text per entry: a user name of 6 bytes takes
// 8. With one byte for the length, a value may have at most 255 bytes, which ReadDatabaseWeights
// checks beforehand.
std::string DatabaseParameters(const std::string& userName, const std::string& password) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&dpb](char code, const std::string& value) {
        dpb += code;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(static_cast<char>(isc_dpb_user_name), userName);
    add(static_cast<char>(isc_dpb_password), password);
    return dpb;
}

// The page size and the pages allocated; 0 for what the server does not say.
void ReadPageCounts(const SqlApi& api, isc_db_handle* database, DatabaseWeights& weights) {
    const char items[] = {isc_info_page_size, isc_info_allocation};
    char reply[64] = {};
    ISC_STATUS status[20] = {};
    api.database_info(status, database, sizeof items, items, sizeof reply, reply);
    if (Failed(status)) return;
    // Each answer is an item byte, two length bytes and the value, so a four-byte value moves the
    // position on by 7. An item that was not asked for, such as the end marker, stops the loop,
    // and what was read until then is kept.
    for (std::size_t at = 0; at + 3 <= sizeof reply;) {
        const char item = reply[at];
        if (item != isc_info_page_size && item != isc_info_allocation) return;
        const short length = static_cast<short>(api.vax_integer(reply + at + 1, 2));
        // The length comes from the reply, so it is checked against the value's four-byte limit
        // and the end of the buffer before the value is read.
        if (length <= 0 || length > 4 || at + 3 + static_cast<std::size_t>(length) > sizeof reply)
            return;
        const std::int64_t value = std::max<ISC_LONG>(api.vax_integer(reply + at + 3, length), 0);
        (item == isc_info_page_size ? weights.pageSize : weights.allocatedPages) = value;
        at += 3 + static_cast<std::size_t>(length);
    }
}

// A CHAR value arrives padded with blanks to its full length and without a terminating zero, so
// the length comes from sqllen. A value of blanks alone gives an empty string.
std::string TrimmedText(const XSQLVAR& column) {
    std::string text(column.sqldata, static_cast<std::size_t>(column.sqllen));
    const auto end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::int64_t Integer(const XSQLVAR& column) {
    // A negative indicator marks SQL NULL, which counts as 0. Otherwise eight bytes are copied,
    // which relies on the SQL_INT64 check made before the first fetch.
    if (column.sqlind && *column.sqlind < 0) return 0;
    std::int64_t value = 0;
    std::memcpy(&value, column.sqldata, sizeof value);
    return value;
}

}  // namespace

std::optional<DatabaseWeights> ReadDatabaseWeights(const std::string& libraryName,
                                                   const std::string& location,
                                                   const std::string& userName,
                                                   const std::string& password) {
    const SqlApi* api = LoadSqlApi(libraryName);
    if (!api) return std::nullopt;
    // The library takes its text as the services do: in its own encoding.
    const std::string libraryLocation = ToLibraryText(location);
    const std::string libraryUser = ToLibraryText(userName);
    const std::string libraryPassword = ToLibraryText(password);
    // The attach call takes the location's length as a short, and the parameter block has one byte
    // for each of the other two. The sizes are tested after the conversion, which can change them.
    if (libraryLocation.size() > 32767 || libraryUser.size() > 255 || libraryPassword.size() > 255)
        return std::nullopt;
    Attachment attachment(*api, libraryLocation, DatabaseParameters(libraryUser, libraryPassword));
    if (!attachment.handle_) return std::nullopt;

    DatabaseWeights weights;
    ReadPageCounts(*api, &attachment.handle_, weights);

    ISC_STATUS status[20] = {};
    // Read committed with record versions reads the last committed version of a row instead of
    // waiting for another transaction's uncommitted change.
    static const char kReadOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version};
    api->start_transaction(status, &attachment.transaction_, 1, &attachment.handle_,
                           static_cast<unsigned short>(sizeof kReadOnly), kReadOnly);
    if (Failed(status)) return std::nullopt;

    // XSQLDA ends in an array declared with one element, so the room for five columns is allocated
    // as bytes. sqln tells the library this capacity; sqld returns the number of columns the query
    // really has.
    std::vector<char> sqldaBytes(XSQLDA_LENGTH(kColumns));
    auto* sqlda = reinterpret_cast<XSQLDA*>(sqldaBytes.data());
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = kColumns;
    isc_stmt_handle statement = 0;
    api->dsql_allocate_statement(status, &attachment.handle_, &statement);
    if (Failed(status)) return std::nullopt;
    struct StatementGuard {
        const SqlApi& api;
        isc_stmt_handle& statement;
        ~StatementGuard() {
            ISC_STATUS ignored[20] = {};
            api.dsql_free_statement(ignored, &statement, DSQL_drop);
        }
    } guard{*api, statement};
    // The length 0 tells the library to read the query up to its terminating zero.
    api->dsql_prepare(status, &attachment.transaction_, &statement, 0, kWeightsQuery, 3, sqlda);
    if (Failed(status) || sqlda->sqld != kColumns) return std::nullopt;

    // The name keeps its described type; the numbers are all BIGINT.
    std::vector<std::vector<char>> buffers(kColumns);
    std::vector<ISC_SHORT> nulls(kColumns);
    for (int i = 0; i < kColumns; ++i) {
        XSQLVAR& column = sqlda->sqlvar[i];
        // The low bit of sqltype only says whether the column may be NULL, so it is masked off
        // before the types are compared.
        const int type = column.sqltype & ~1;
        if (i == 0 ? type != SQL_TEXT : type != SQL_INT64) return std::nullopt;
        buffers[i].resize(static_cast<std::size_t>(column.sqllen) + 8);
        // The library writes each fetched row through these pointers, so buffers and nulls must
        // not be resized until the last fetch.
        column.sqldata = buffers[i].data();
        column.sqlind = &nulls[i];
    }
    api->dsql_execute(status, &attachment.transaction_, &statement, 1, nullptr);
    if (Failed(status)) return std::nullopt;
    while (true) {
        const ISC_STATUS fetched = api->dsql_fetch(status, &statement, 1, sqlda);
        // 100 is the end of the rows; any other nonzero result is an error and discards the tables
        // gathered so far.
        if (fetched == 100) break;
        if (fetched != 0 || Failed(status)) return std::nullopt;
        DatabaseWeights::Table table;
        table.name = TrimmedText(sqlda->sqlvar[0]);
        table.view = Integer(sqlda->sqlvar[1]) != 0;
        table.pointerPages = Integer(sqlda->sqlvar[2]);
        table.columns = Integer(sqlda->sqlvar[3]);
        table.recordLength = Integer(sqlda->sqlvar[4]);
        weights.tables.push_back(std::move(table));
    }
    return weights;
}

}  // namespace vendrill
