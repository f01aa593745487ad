/*
 * Ends a service's work on a database by logging on to it with SQL and deleting the service's rows
 * from mon$attachments. EndServiceWork attaches through a StopSession, compares the address the
 * server shows for that attachment with the local address of its own socket, and goes on to look
 * up, delete and commit only when the two are equal. The session's calls run under a watchdog with
 * the target's time limit. Failures travel as SqlError inside these functions and leave
 * EndServiceWork as an outcome with a text.
 */
#include "engine/service/server_stop.h"

#include <array>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "engine/service/library_text.h"
#include "engine/service/server_error.h"
#include "engine/service/service_watchdog.h"
#include "engine/service/sql_api.h"

namespace vendrill {
namespace {

// Must stay equal to the 255 in the casts of the two statements below; a longer service address is
// turned away before anything is attached.
constexpr int kAddressLength = 255;
// No text of the caller's goes into the statements: the address is a
// parameter and the attachment numbers are integers read from the server.
constexpr const char* kOwnAddress =
    "select cast(mon$remote_address as char(255)) from mon$attachments"
    " where mon$attachment_id = current_connection";
// The current connection is left out so that the stop cannot delete the attachment it works
// through. The cast to bigint makes the number arrive as SQL_INT64, which ColumnText turns into
// digits.
constexpr const char* kServiceAttachments =
    "select cast(mon$attachment_id as bigint) from mon$attachments"
    " where mon$remote_address = cast(? as varchar(255))"
    " and mon$attachment_id <> current_connection";
// The service may not have attached yet just after its start.
constexpr int kLookups = 5;
constexpr std::chrono::milliseconds kLookupPause{200};

// Thrown by StopSession::Check and caught in EndServiceWork, where the place of the catch decides
// the outcome: Unreachable while attaching, Refused after that.
struct SqlError {
    std::string text;
};

// One attachment with its transaction; every step raises SqlError.
class StopSession {
  public:
    // Both function tables are kept by reference and must outlive the session. The services table
    // is needed only to turn a status vector into text.
    StopSession(const SqlApi& sql, const ServicesApi& services)
        : sql_(sql), services_(services), handles_(sql) {}

    // The lengths go out as signed 16-bit numbers, so the location may have 32767 bytes at most;
    // EndServiceWork checks this first. The transaction started here is the one Rows and Commit
    // work in, so Attach must come before them.
    void Attach(const std::string& location, const std::string& dpb) {
        ISC_STATUS status[kStatusVectorLength] = {};
        sql_.attach_database(status, static_cast<short>(location.size()), location.c_str(),
                             &handles_.database, static_cast<short>(dpb.size()), dpb.data());
        Check(status);
        sql_.start_transaction(status, &handles_.transaction, 1, &handles_.database, 0, nullptr);
        Check(status);
    }

    // Runs a statement with at most one text parameter; gives the first
    // column of each row, a text or a BIGINT as text.
    std::vector<std::string> Rows(const char* statementText,
                                  const std::optional<std::string>& parameter = std::nullopt) {
        ISC_STATUS status[kStatusVectorLength] = {};
        TSqlStatement held(sql_);
        isc_stmt_handle& statement = held.handle;
        sql_.dsql_allocate_statement(status, &handles_.database, &statement);
        Check(status);
        TOneVariable outVariable;
        XSQLDA* out = outVariable.Get();
        // Length 0 tells the library that the statement ends at its zero byte, and 3 is the SQL
        // dialect.
        sql_.dsql_prepare(status, &handles_.transaction, &statement, 0, statementText, 3, out);
        Check(status);

        TOneVariable inVariable;
        XSQLDA* in = inVariable.Get();
        in->sqld = 1;
        // The variable only points at this copy, so it has to live until the statement has been
        // executed.
        std::string parameterText = parameter.value_or("");
        if (parameter) {
            in->sqlvar[0].sqltype = SQL_TEXT;
            in->sqlvar[0].sqllen = static_cast<ISC_SHORT>(parameterText.size());
            in->sqlvar[0].sqldata = parameterText.data();
        }
        std::vector<char> buffer;
        ISC_SHORT null = 0;
        // A delete has no output column: no buffer is set up, the fetch loop is skipped and the
        // result is empty.
        const bool hasColumn = out->sqld == 1;
        if (hasColumn) {
            buffer.resize(static_cast<std::size_t>(out->sqlvar[0].sqllen) + 8);
            out->sqlvar[0].sqldata = buffer.data();
            out->sqlvar[0].sqlind = &null;
        }
        sql_.dsql_execute(status, &handles_.transaction, &statement, 1, parameter ? in : nullptr);
        Check(status);
        std::vector<std::string> rows;
        while (hasColumn) {
            const ISC_STATUS fetched = sql_.dsql_fetch(status, &statement, 1, out);
            // 100 is the fetch's answer for no more rows, not an error, so it is tested before the
            // status.
            if (fetched == 100) break;
            Check(status);
            // A null column still counts as a row and comes back as an empty text. For the address
            // query this means one row that is empty, not no row.
            rows.push_back(null < 0 ? std::string() : ColumnText(out->sqlvar[0]));
        }
        return rows;
    }

    void Commit() {
        ISC_STATUS status[kStatusVectorLength] = {};
        sql_.commit_transaction(status, &handles_.transaction);
        Check(status);
    }

  private:
    static std::string ColumnText(const XSQLVAR& column) {
        // The lowest bit of sqltype only says that the column may be null, so it is masked out
        // before comparing.
        if ((column.sqltype & ~1) == SQL_INT64) {
            std::int64_t value = 0;
            std::memcpy(&value, column.sqldata, sizeof value);
            return std::to_string(value);
        }
        std::string text(column.sqldata, static_cast<std::size_t>(column.sqllen));
        text.resize(
            text.find_last_not_of(' ') == std::string::npos ? 0 : text.find_last_not_of(' ') + 1);
        return text;
    }
    void Check(const ISC_STATUS* status) {
        if (HasError(status)) throw SqlError{OneLineStatus(services_, status)};
    }

    const SqlApi& sql_;
    const ServicesApi& services_;
    TSqlHandles handles_;
};

// Builds the attach parameters: a version byte, then items of a code, a one-byte length and the
// value. The length byte is why EndServiceWork turns away names and passwords of more than 255
// bytes.
std::string DatabaseParameters(const TServerStopTarget& target) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&dpb](char code, const std::string& value) {
        dpb += code;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(static_cast<char>(isc_dpb_user_name), ToLibraryText(target.userName));
    add(static_cast<char>(isc_dpb_password), ToLibraryText(target.password));
    const std::int32_t seconds = target.timeLimitSeconds;
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    dpb += static_cast<char>(4);
    // The number goes out as four bytes, lowest first: 10 seconds become 0A 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((seconds >> shift) & 0xFF);
    return dpb;
}

}  // namespace

TServerStopResult EndServiceWork(const ServicesApi& services, const TServerStopTarget& target) {
    const SqlApi* sql = LoadSqlApi(target.libraryName);
    if (!sql) return {TServerStopOutcome::Refused, "the client library cannot send SQL"};
    const std::string location = ToLibraryText(target.databaseLocation);
    // These checks come before any connection is made, as the lengths have to fit the fields they
    // are sent in and an empty service address could not tell the service's attachment from
    // others.
    if (location.size() > 32767 || target.userName.size() > 255 || target.password.size() > 255 ||
        target.serviceAddress.empty() || target.serviceAddress.size() > kAddressLength)
        return {TServerStopOutcome::CannotTell, {}};

    // A server that has gone silent must not hold the stop for long either.
    TServiceWatchdog watchdog;
    watchdog.Arm(target.timeLimitSeconds);
    StopSession session(*sql, services);
    std::optional<TSocketMark> ownSocket;
    try {
        {
            // Null stands where the service's own calls pass StopRequest, so the watchdog gets no
            // stop request here, just the time limit. The inner block ends the guard as soon as
            // the call has returned.
            const TServiceWatchdog::TCall call(watchdog, nullptr);
            session.Attach(location, DatabaseParameters(target));
        }
        // Comes after the attach, because the connection's socket does not exist before it.
        watchdog.FindOwnSocket();
        ownSocket = watchdog.Socket();
    } catch (const SqlError& error) {
        // Once the time limit was reached, the library's error text would only describe the broken
        // connection, so a plain "no answer" is reported in its place.
        return {TServerStopOutcome::Unreachable,
                watchdog.SilenceReached() ? std::string("no answer") : error.text};
    }
    try {
        // Only a server that sees our own attachment as we do sees the
        // service's under our service connection's address.
        std::vector<std::string> own;
        {
            const TServiceWatchdog::TCall call(watchdog, nullptr);
            own = session.Rows(kOwnAddress);
        }
        // An unknown socket, no single row, or another address all end here, before any statement
        // that deletes.
        if (!ownSocket || own.size() != 1 || own[0] != ownSocket->localAddress)
            return {TServerStopOutcome::CannotTell, {}};
        std::vector<std::string> ids;
        for (int lookup = 0; lookup < kLookups && ids.empty(); ++lookup) {
            if (lookup > 0) std::this_thread::sleep_for(kLookupPause);
            {
                const TServiceWatchdog::TCall call(watchdog, nullptr);
                ids = session.Rows(kServiceAttachments, target.serviceAddress);
            }
        }
        if (ids.empty()) return {TServerStopOutcome::NotFound, {}};
        // The number becomes part of the statement text, so it must be digits only: "1234" passes,
        // while "" and "-5" end with CannotTell. A bad number found in a later round returns
        // before the commit.
        for (const std::string& id : ids) {
            // Digits only, as the server gave them.
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
                return {TServerStopOutcome::CannotTell, {}};
            const std::string statement =
                "delete from mon$attachments where mon$attachment_id = " + id;
            {
                const TServiceWatchdog::TCall call(watchdog, nullptr);
                session.Rows(statement.c_str());
            }
        }
        {
            const TServiceWatchdog::TCall call(watchdog, nullptr);
            session.Commit();
        }
    } catch (const SqlError& error) {
        if (watchdog.SilenceReached()) return {TServerStopOutcome::Unreachable, "no answer"};
        return {TServerStopOutcome::Refused, error.text};
    }
    // Reached only after the server has accepted each delete and the commit.
    return {TServerStopOutcome::Ended, {}};
}

}  // namespace vendrill
