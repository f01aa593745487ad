// A DLL that the test of the library search leaves out of every folder.
extern "C" __declspec(dllexport) int vendrill_absent_dependency() {
    return 1;
}
