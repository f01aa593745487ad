#pragma once

#include "engine/service/services_api.h"

#include <string>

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

}  // namespace vendrill
