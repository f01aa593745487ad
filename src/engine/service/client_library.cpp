/*
 * Loads the Firebird client library by name and hands out a table of its entry points. Each name
 * is loaded once and its table is kept for the life of the process, so callers may hold on to the
 * reference they get. A failed load leaves no table behind and is tried again at the next call.
 */
#include <map>
#include <memory>
#include <mutex>

#include "engine/service/services_api.h"
#include "errors/exceptions.h"

#include "engine/service/dynamic_library.h"

namespace vendrill {
namespace {

// The function type is deduced from the table's field, and nothing compares it with the real
// export: a field declared with the wrong signature shows up only when it is called. A missing
// optional entry is left null.
template <typename Function>
void Resolve(void* library, const std::string& libraryName, const char* symbol, Function& entry,
             bool required = true) {
    entry = reinterpret_cast<Function>(FindLibrarySymbol(library, symbol));
    if (!entry && required)
        throw Exception("Entry point " + std::string(symbol) + " not found in " + libraryName);
}

ServicesApi LoadEntryPoints(const std::string& name) {
    void* library = OpenDynamicLibrary(name);
    if (!library) throw Exception("Can't load library " + name + " ");
    // A library that serves stays loaded for the life of the process; one
    // that lacks an entry point is released again.
    ServicesApi api;
    try {
        Resolve(library, name, "isc_service_attach", api.service_attach);
        Resolve(library, name, "isc_service_detach", api.service_detach);
        Resolve(library, name, "isc_service_query", api.service_query);
        Resolve(library, name, "isc_service_start", api.service_start);
        Resolve(library, name, "isc_vax_integer", api.vax_integer);
        Resolve(library, name, "isc_sqlcode", api.sqlcode);
        Resolve(library, name, "isc_sql_interprete", api.sql_interprete);
        // Must be resolved before isc_interprete: that older function is required only when
        // fb_interpret is absent, so a loaded table has at least one of the two.
        Resolve(library, name, "fb_interpret", api.fb_interpret, false);
        Resolve(library, name, "isc_interprete", api.isc_interprete, api.fb_interpret == nullptr);
    } catch (...) {
        CloseDynamicLibrary(library);
        throw;
    }
    return api;
}

}  // namespace

const ServicesApi& LoadClientLibrary(const std::string& libraryName) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ServicesApi>> loaded;
    // Held during the load too, so two threads that ask for the same name at once get the same
    // table.
    std::lock_guard lock(mutex);
    // Creates an empty slot for a new name. If the load throws, the slot stays null, which the
    // test below takes as not loaded.
    auto& slot = loaded[libraryName];
    if (!slot) {
        auto api = std::make_unique<ServicesApi>(LoadEntryPoints(libraryName));
        slot = std::move(api);
    }
    return *slot;
}

void LetLibrarySetSignalHandlers(const ServicesApi& api) {
    // A parameter buffer of an unknown version.
    const char parameters[] = {99};
    IscStatus status[kStatusVectorLength] = {};
    IscServiceHandle handle = 0;
    char name[] = "service_mgr";
    // A name length of 0 makes the library measure the null-terminated name itself. The status is
    // not looked at, as only the call as such matters here; a handle that comes back all the same
    // is released.
    api.service_attach(status, 0, name, &handle, 1, parameters);
    if (handle != 0) api.service_detach(status, &handle);
}

const char* DefaultClientLibraryName() {
#ifdef _WIN32
    return "gds32.dll";
#else
    return "libfbclient.so.2";
#endif
}

}  // namespace vendrill
