// A stand-in for the client library, gds32.dll, made of the tests' fake
// Services Manager: it attaches, and fails every start request with a status
// text in the ANSI code page of a Russian Windows (windows-1251), as the real
// library does there. The text names the database of the request, and the
// request's database name is written, byte for byte, to the file that
// VENDRILL_STAND_IN_RECORD names.
//
// With VENDRILL_STAND_IN_LINES naming a text file, the start succeeds instead
// and the service's output is that file's lines (the documentation's picture
// of the Windows program replays a real backup's output so).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fake_services_api.h"

namespace {

using vendrill::test::FakeServicesManager;

FakeServicesManager& Fake() {
    static FakeServicesManager* fake = [] {
        auto* made = new FakeServicesManager;
        made->failStart = true;
        if (const char* lines = std::getenv("VENDRILL_STAND_IN_LINES"); lines && *lines) {
            std::ifstream in(lines, std::ios::binary);
            for (std::string line; std::getline(in, line);) made->outputLines.push_back(line);
            made->failStart = false;
        }
        made->sqlText = "Unsuccessful execution caused by an unavailable resource.";
        return made;
    }();
    return *fake;
}

// The text of the first database name item (code 106, two-byte length).
std::string DatabaseName(const std::string& request) {
    std::size_t at = 1;  // after the action byte
    while (at + 3 <= request.size()) {
        const auto code = static_cast<unsigned char>(request[at]);
        if (code == 106 || code == 5) {
            const std::size_t length = static_cast<unsigned char>(request[at + 1]) |
                                       static_cast<unsigned char>(request[at + 2]) << 8;
            if (code == 106) return request.substr(at + 3, length);
            at += 3 + length;
        } else if (code == 108 || code == 7 || code == 10 || code == 11) {
            at += 5;  // a four-byte integer item
        } else {
            at += 1;  // a flag such as verbose
        }
    }
    return {};
}

void Record(const std::string& bytes) {
    const char* path = std::getenv("VENDRILL_STAND_IN_RECORD");
    if (path == nullptr || *path == '\0') return;
    if (FILE* file = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" {

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                       isc_svc_handle* handle, unsigned short spbLength, const ISC_SCHAR* spb) {
    return Fake().Api()->service_attach(status, nameLength, name, handle, spbLength, spb);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_service_detach(ISC_STATUS* status, isc_svc_handle* handle) {
    return Fake().Api()->service_detach(status, handle);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_service_query(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                      unsigned short sendLength, const ISC_SCHAR* send,
                      unsigned short requestLength, const ISC_SCHAR* request,
                      unsigned short bufferLength, ISC_SCHAR* buffer) {
    return Fake().Api()->service_query(status, handle, reserved, sendLength, send, requestLength,
                                       request, bufferLength, buffer);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_service_start(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                      unsigned short length, const ISC_SCHAR* request) {
    FakeServicesManager& fake = Fake();
    const std::string database = DatabaseName(std::string(request, length));
    Record(database);
    // "Файл" in windows-1251, then the name as it came.
    fake.errorTexts = {"Your user name and password are not defined. \xD4\xE0\xE9\xEB: " +
                       database};
    return fake.Api()->service_start(status, handle, reserved, length, request);
}

__declspec(dllexport) ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* bytes, short length) {
    return Fake().Api()->vax_integer(bytes, length);
}

__declspec(dllexport) ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS* status) {
    return Fake().Api()->sqlcode(status);
}

__declspec(dllexport) void ISC_EXPORT
    isc_sql_interprete(short code, ISC_SCHAR* buffer, short length) {
    Fake().Api()->sql_interprete(code, buffer, length);
}

__declspec(dllexport) ISC_LONG ISC_EXPORT
    fb_interpret(ISC_SCHAR* buffer, unsigned int length, const ISC_STATUS** status) {
    return Fake().Api()->fb_interpret(buffer, length, status);
}

}  // extern "C"
