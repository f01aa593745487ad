#pragma once

#include <string>

namespace vendrill {

// The platform's loader of shared libraries, as the client library's entry
// point tables use it. Names are the program's UTF-8 text.
void* OpenDynamicLibrary(const std::string& name);
void* FindLibrarySymbol(void* library, const char* symbol);
void CloseDynamicLibrary(void* library);

}  // namespace vendrill
