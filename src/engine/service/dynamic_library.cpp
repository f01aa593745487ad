#include "engine/service/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>

#include "text/wide_text_win.h"
#else
#include <dlfcn.h>
#endif

namespace vendrill {

#ifdef _WIN32
void* OpenDynamicLibrary(const std::string& name) {
    return reinterpret_cast<void*>(LoadLibraryW(Utf8ToWide(name).c_str()));
}
void* FindLibrarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}
void CloseDynamicLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenDynamicLibrary(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* FindLibrarySymbol(void* library, const char* symbol) {
    return dlsym(library, symbol);
}
void CloseDynamicLibrary(void* library) {
    dlclose(library);
}
#endif

}  // namespace vendrill
