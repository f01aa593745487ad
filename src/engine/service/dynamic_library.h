#pragma once

#include <string>

namespace vendrill {

// The platform's loader of shared libraries, as the client library's entry
// point tables use it. Names are the program's UTF-8 text.
//
// On Windows a bare name is looked for in the program's folder, the system
// folders and PATH, never in the current folder (a DLL planted there would
// get the user's password). The default client library, gds32.dll, is
// followed by fbclient.dll, the name that Firebird 3 and later install.
void* OpenDynamicLibrary(const std::string& name);
// Why the last OpenDynamicLibrary of this thread failed, in the user's words:
// empty where the system gives no reason.
std::string DynamicLibraryFailure();
void* FindLibrarySymbol(void* library, const char* symbol);
void CloseDynamicLibrary(void* library);

}  // namespace vendrill
