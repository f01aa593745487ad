/*
 * Builds the table of SQL entry points for a client library and keeps one per library name.
 * LoadSqlApi looks the name up in a map guarded by a mutex and calls LoadEntryPoints for a name it
 * has not met, which opens the library and fills the table through Resolve.
 */
#include "engine/service/sql_api.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/service/dynamic_library.h"

namespace vendrill {
namespace {

// The type to cast to is deduced from the table's field, so symbol and field must be paired
// correctly by the caller; a missing symbol leaves the field null.
template <typename Function>
bool Resolve(void* library, const char* symbol, Function& entry) {
    entry = reinterpret_cast<Function>(FindLibrarySymbol(library, symbol));
    return entry != nullptr;
}

std::unique_ptr<SqlApi> LoadEntryPoints(const std::string& name) {
    void* library = OpenDynamicLibrary(name);
    if (!library) return nullptr;
    // Like the services' table, a library that serves stays loaded; one that
    // lacks an entry point is released again.
    auto api = std::make_unique<SqlApi>();
    // Stops at the first missing symbol; the half-filled table is then dropped, so no pointer into
    // the released library gets out.
    const bool complete =
        Resolve(library, "isc_attach_database", api->attach_database) &&
        Resolve(library, "isc_detach_database", api->detach_database) &&
        Resolve(library, "isc_database_info", api->database_info) &&
        Resolve(library, "isc_start_transaction", api->start_transaction) &&
        Resolve(library, "isc_commit_transaction", api->commit_transaction) &&
        Resolve(library, "isc_rollback_transaction", api->rollback_transaction) &&
        Resolve(library, "isc_dsql_allocate_statement", api->dsql_allocate_statement) &&
        Resolve(library, "isc_dsql_prepare", api->dsql_prepare) &&
        Resolve(library, "isc_dsql_execute", api->dsql_execute) &&
        Resolve(library, "isc_dsql_fetch", api->dsql_fetch) &&
        Resolve(library, "isc_dsql_free_statement", api->dsql_free_statement) &&
        Resolve(library, "isc_vax_integer", api->vax_integer);
    if (!complete) {
        CloseDynamicLibrary(library);
        return nullptr;
    }
    // Only the removal of a database a restore made (a failed one, a
    // proof's scratch database) needs it.
    Resolve(library, "isc_drop_database", api->drop_database);
    return api;
}

}  // namespace

const SqlApi* LoadSqlApi(const std::string& libraryName) {
    // Held during the load as well, so two threads asking for the same name load it once.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SqlApi>> loaded;
    std::lock_guard lock(mutex);
    auto found = loaded.find(libraryName);
    // A failed load is stored too, as null: later calls with that name return null without trying
    // again.
    if (found == loaded.end())
        found = loaded.emplace(libraryName, LoadEntryPoints(libraryName)).first;
    return found->second.get();
}

}  // namespace vendrill
