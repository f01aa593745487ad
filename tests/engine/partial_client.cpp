// A library that looks like a client library but lacks most entry points.
extern "C" int isc_service_attach() {
    return 0;
}
