/*
 * Loads a client library by name at run time and fills a table of function pointers from it.
 * LoadClientLibrary keeps one table per name and hands out a reference that stays valid until the
 * process's static objects are destroyed, since entries are not removed. A library that cannot be
 * opened or lacks a required function ends in an Exception.
 */
#include <map>
#include <memory>
#include <mutex>

#include "engine/services_api.h"
#include "errors/exceptions.h"

#ifdef _WIN32
#include <windows.h>

#include "text/wide_text_win.h"
#else
#include <dlfcn.h>
#endif

namespace vendrill {
namespace {

#ifdef _WIN32
using LibraryHandle = HMODULE;
// The name is the program's UTF-8 text.
LibraryHandle OpenLibrary(const std::string& name) {
    return LoadLibraryW(Utf8ToWide(name).c_str());
}
void* FindSymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
void CloseLibrary(LibraryHandle library) {
    FreeLibrary(library);
}
#else
using LibraryHandle = void*;
LibraryHandle OpenLibrary(const std::string& name) {
    // RTLD_NOW makes an unresolved function fail here rather than in a later call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded afterwards.
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* FindSymbol(LibraryHandle library, const char* name) {
    return dlsym(library, name);
}
void CloseLibrary(LibraryHandle library) {
    dlclose(library);
}
#endif

// The pointer takes the type of the table's field; nothing checks it against the library's real
// signature. An optional symbol that is absent leaves the entry null, which callers must test.
template <typename Function>
void Resolve(LibraryHandle library, const std::string& libraryName, const char* symbol,
             Function& entry, bool required = true) {
    entry = reinterpret_cast<Function>(FindSymbol(library, symbol));
    if (!entry && required)
        throw Exception("Entry point " + std::string(symbol) + " not found in " + libraryName);
}

ServicesApi LoadEntryPoints(const std::string& name) {
    LibraryHandle library = OpenLibrary(name);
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
        Resolve(library, name, "fb_interpret", api.fb_interpret, false);
        // Depends on the line before it: the older function is required only when fb_interpret is
        // absent, so a loaded table has at least one of the two.
        Resolve(library, name, "isc_interprete", api.isc_interprete, api.fb_interpret == nullptr);
    } catch (...) {
        CloseLibrary(library);
        throw;
    }
    return api;
}

}  // namespace

const ServicesApi& LoadClientLibrary(const std::string& libraryName) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ServicesApi>> loaded;
    // Held during the load as well, so two threads asking for the same name load it once.
    std::lock_guard lock(mutex);
    // Creates an empty slot before loading. If the load throws, the slot stays empty and the next
    // call for that name tries again.
    auto& slot = loaded[libraryName];
    if (!slot) {
        auto api = std::make_unique<ServicesApi>(LoadEntryPoints(libraryName));
        slot = std::move(api);
    }
    return *slot;
}

const char* DefaultClientLibraryName() {
#ifdef _WIN32
    return "gds32.dll";
#else
    return "libfbclient.so.2";
#endif
}

}  // namespace vendrill
