#pragma once

#include <cstdint>
#include <string>

namespace vendrill {

// The client library's types, as its C interface defines them.
using IscStatus = std::intptr_t;
using IscServiceHandle = unsigned int;
constexpr int kStatusVectorLength = 20;

// Every entry point of the client library the engine uses. The services call
// nothing else, so a test can hand them a table of its own.
struct ServicesApi {
    IscStatus (*service_attach)(IscStatus* status, unsigned short nameLength, const char* name,
                                IscServiceHandle* handle, unsigned short spbLength,
                                const char* spb) = nullptr;
    IscStatus (*service_detach)(IscStatus* status, IscServiceHandle* handle) = nullptr;
    IscStatus (*service_query)(IscStatus* status, IscServiceHandle* handle,
                               IscServiceHandle* reserved, unsigned short sendLength,
                               const char* sendItems, unsigned short requestLength,
                               const char* requestItems, unsigned short bufferLength,
                               char* buffer) = nullptr;
    IscStatus (*service_start)(IscStatus* status, IscServiceHandle* handle,
                               IscServiceHandle* reserved, unsigned short spbLength,
                               const char* spb) = nullptr;
    std::int32_t (*vax_integer)(const char* bytes, short length) = nullptr;
    std::int32_t (*sqlcode)(const IscStatus* status) = nullptr;
    void (*sql_interprete)(short sqlcode, char* buffer, short bufferLength) = nullptr;
    // Either entry may be missing: fb_interpret where the library has it,
    // the older isc_interprete (with a buffer of its own size) otherwise.
    std::int32_t (*fb_interpret)(char* buffer, unsigned int bufferLength,
                                 const IscStatus** status) = nullptr;
    std::int32_t (*isc_interprete)(char* buffer, const IscStatus** status) = nullptr;
};

// The client library loaded by file name, once per process; later calls with
// the same name give the same table. Raises "Can't load library %s ".
const ServicesApi& LoadClientLibrary(const std::string& libraryName);

// The file name of the client library on this platform.
const char* DefaultClientLibraryName();

}  // namespace vendrill
