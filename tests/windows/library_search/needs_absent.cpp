// A client library that needs a DLL which is not there.
extern "C" __declspec(dllimport) int vendrill_absent_dependency();

extern "C" __declspec(dllexport) int isc_service_attach() {
    return vendrill_absent_dependency();
}
