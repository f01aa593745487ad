#include "engine/service/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/system_error_text.h"
#include "text/wide_text_win.h"
#else
#include <dlfcn.h>
#endif

namespace vendrill {
namespace {

thread_local std::string g_failure;

}  // namespace

std::string DynamicLibraryFailure() {
    return g_failure;
}

#ifdef _WIN32
namespace {

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the buffer size itself is returned, so only a
        // smaller result is complete. The buffer then grows from 260 to 520 and so on. A failure
        // returns 0 and ends as an empty folder, which the search skips.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path().wstring();
}

std::wstring Folder(UINT (*get)(wchar_t*, UINT)) {
    wchar_t folder[MAX_PATH];
    const UINT length = get(folder, MAX_PATH);
    // Both system calls return 0 on failure and the size they need when the buffer is too small;
    // either case gives an empty folder.
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// Where the loader looks for a bare name once the current folder is out of
// its search: the file found, or nothing.
std::wstring FindLibraryFile(const std::wstring& name) {
    // A name with a slash or a colon counts as a path: it is tested as it stands and not looked
    // for in the folders.
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES ? name : std::wstring();
    // The order is the search order: a library in the program's folder wins over one in the system
    // folders or PATH.
    std::vector<std::wstring> folders{ProgramFolder(), Folder(GetSystemDirectoryW),
                                      Folder(GetWindowsDirectoryW)};
    // 32767 characters is the longest value a Windows environment variable can have. An unset PATH
    // returns 0 and leaves no folders to add.
    std::wstring path(32767, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    // For "C:\a;;D:\b" this takes 0 to 4, skips the empty entry at 5, takes 6 to 10 and stops at
    // 11.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        if (end > start) folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (const std::wstring& folder : folders) {
        if (folder.empty()) continue;
        const std::wstring file = (std::filesystem::path(folder) / name).wstring();
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return file;
    }
    return {};
}

// Tells the three failures a user can mend apart: no file, a file for
// 32-bit Windows, a DLL that the file needs.
std::string Failure(const std::wstring& name, DWORD error) {
    const std::string reason = SystemErrorText(error);
    const std::wstring file = FindLibraryFile(name);
    if (error == ERROR_BAD_EXE_FORMAT)
        return "(" + WideToUtf8(file.empty() ? name : file) + " is not a 64-bit DLL: " + reason +
               ")";
    if (error == ERROR_MOD_NOT_FOUND && file.empty())
        return "(no such file in the program's folder, the system folders or PATH: " + reason + ")";
    if (error == ERROR_MOD_NOT_FOUND)
        return "(" + WideToUtf8(file) + " needs a DLL that is missing: " + reason + ")";
    return "(" + WideToUtf8(file.empty() ? name : file) + ": " + reason + ")";
}

HMODULE Load(const std::wstring& name, std::string& failure) {
    // Once per process: the current folder leaves the search for the DLLs
    // that the library needs.
    static const bool safeSearch = SetDllDirectoryW(L"") != 0;
    (void)safeSearch;
    // The library itself is found here, so that no loader's search order
    // (Wine's keeps the current folder) reaches the current folder; the
    // DLLs it needs are looked for beside it first.
    const std::wstring file = FindLibraryFile(name);
    if (file.empty()) {
        // The loader was not called, so the code is supplied here; with no file found, Failure
        // picks the "no such file" text.
        failure = Failure(name, ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Keeps Windows from showing its own error box for a failed load. The mode belongs to the
    // whole process, so the previous one is put back.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before SetErrorMode, which could overwrite the last error.
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    if (!library) failure = Failure(name, error);
    return library;
}

}  // namespace

void* OpenDynamicLibrary(const std::string& name) {
    g_failure.clear();
    const std::wstring wide = Utf8ToWide(name);
    HMODULE library = Load(wide, g_failure);
    // Compares the whole name without regard to case: "GDS32.DLL" gets the second try, a path that
    // ends in it does not.
    if (!library && _wcsicmp(wide.c_str(), L"gds32.dll") == 0) {
        // Kept apart so that the message can give both reasons. When the second name loads,
        // g_failure still holds the first reason, so the text has meaning only after a null
        // result.
        std::string second;
        library = Load(L"fbclient.dll", second);
        if (!library) g_failure += "; fbclient.dll " + second;
    }
    return reinterpret_cast<void*>(library);
}
void* FindLibrarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}
void CloseDynamicLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenDynamicLibrary(const std::string& name) {
    g_failure.clear();
    // RTLD_NOW resolves the library's undefined symbols at once, so a gap fails here and not in a
    // later call; RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* FindLibrarySymbol(void* library, const char* symbol) {
    return dlsym(library, symbol);
}
// Pointers from FindLibrarySymbol must not be used once the library has been closed.
void CloseDynamicLibrary(void* library) {
    dlclose(library);
}
#endif

}  // namespace vendrill
