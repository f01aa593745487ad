#pragma once

#include "engine/service/services_api.h"

#include <string>
#include <vector>

namespace vendrill {

// The client library's SQL entry points: those of the pre-run size query, of
// the stop of a run on the server and of a proof's scratch database, loaded from the same library
// as the services.
struct SqlApi {
    decltype(&isc_attach_database) attach_database = nullptr;
    decltype(&isc_detach_database) detach_database = nullptr;
    // Null in a library without it; the others are always there.
    decltype(&isc_drop_database) drop_database = nullptr;
    decltype(&isc_database_info) database_info = nullptr;
    decltype(&isc_start_transaction) start_transaction = nullptr;
    decltype(&isc_commit_transaction) commit_transaction = nullptr;
    decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
    decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&isc_dsql_execute) dsql_execute = nullptr;
    decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&isc_vax_integer) vax_integer = nullptr;
};

// The table of the library of that file name, loaded once per process;
// nothing when the library or one of its entry points is missing.
const SqlApi* LoadSqlApi(const std::string& libraryName);

// An attachment and its transaction: whatever of them is open is rolled
// back and detached when the holder goes.
struct TSqlHandles {
    explicit TSqlHandles(const SqlApi& api) : sql(api) {}
    ~TSqlHandles() {
        ISC_STATUS ignored[kStatusVectorLength] = {};
        if (transaction) sql.rollback_transaction(ignored, &transaction);
        if (database) sql.detach_database(ignored, &database);
    }
    TSqlHandles(const TSqlHandles&) = delete;
    TSqlHandles& operator=(const TSqlHandles&) = delete;

    const SqlApi& sql;
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
};

// A statement handle, dropped when the holder goes.
struct TSqlStatement {
    explicit TSqlStatement(const SqlApi& api) : sql(api) {}
    ~TSqlStatement() {
        ISC_STATUS ignored[kStatusVectorLength] = {};
        if (handle) sql.dsql_free_statement(ignored, &handle, DSQL_drop);
    }
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    const SqlApi& sql;
    isc_stmt_handle handle = 0;
};

// The descriptor of one column or one parameter.
class TOneVariable {
  public:
    TOneVariable() : bytes_(XSQLDA_LENGTH(1)) {
        Get()->version = SQLDA_VERSION1;
        Get()->sqln = 1;
    }
    XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(bytes_.data()); }

  private:
    std::vector<char> bytes_;
};

}  // namespace vendrill
