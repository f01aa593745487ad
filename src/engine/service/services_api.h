#pragma once

#include <ibase.h>

#include <string>

namespace vendrill {

// The client library's types and entry points, taken from its own header so
// that argument types and calling convention follow the library's. Only
// 64-bit builds are supported: a 32-bit Windows handle is a pointer.
using IscStatus = ISC_STATUS;
using IscServiceHandle = isc_svc_handle;
using IscReservedHandle = isc_resv_handle;
using IscLong = ISC_LONG;
constexpr int kStatusVectorLength = 20;
static_assert(sizeof(void*) == 8, "Vendrill is built for 64-bit systems only");

// Every entry point of the client library the engine uses. The services call
// nothing else, so a test can hand them a table of its own.
struct ServicesApi {
    decltype(&isc_service_attach) service_attach = nullptr;
    decltype(&isc_service_detach) service_detach = nullptr;
    decltype(&isc_service_query) service_query = nullptr;
    decltype(&isc_service_start) service_start = nullptr;
    decltype(&isc_vax_integer) vax_integer = nullptr;
    decltype(&isc_sqlcode) sqlcode = nullptr;
    decltype(&isc_sql_interprete) sql_interprete = nullptr;
    // Either entry may be missing: fb_interpret where the library has it,
    // the older isc_interprete (with a buffer of its own size) otherwise.
    decltype(&::fb_interpret) fb_interpret = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decltype(&::isc_interprete) isc_interprete = nullptr;
#pragma GCC diagnostic pop
};

// The client library loaded by file name, once per process; later calls with
// the same name give the same table. Raises "Can't load library %s ".
const ServicesApi& LoadClientLibrary(const std::string& libraryName);

// The client library sets handlers of its own for SIGINT and SIGTERM at its
// first attach, which end every connection of the process at once, even for
// a signal the program was started to ignore. This has it set them now,
// through an attach it refuses before it reaches any server, so that a
// program can put its own in their place.
void LetLibrarySetSignalHandlers(const ServicesApi& api);

// The file name of the client library on this platform.
const char* DefaultClientLibraryName();

}  // namespace vendrill
