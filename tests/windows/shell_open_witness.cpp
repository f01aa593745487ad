// Stands in for the program a file type opens with: records the file it was
// asked to open, in UTF-16, in that file's name followed by ".opened", or in
// the file VENDRILL_WITNESS_RECORD names (for a web address, say).

#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    wchar_t named[MAX_PATH];
    const DWORD namedLength = GetEnvironmentVariableW(L"VENDRILL_WITNESS_RECORD", named, MAX_PATH);
    const std::wstring record = namedLength > 0 && namedLength < MAX_PATH
                                    ? std::wstring(named, namedLength)
                                    : std::wstring(argv[1]) + L".opened";
    const std::wstring partial = record + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const auto size = static_cast<DWORD>(std::wcslen(argv[1]) * sizeof(wchar_t));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, argv[1], size, &written, nullptr);
    CloseHandle(file);
    // The record appears whole or not at all.
    return ok && written == size && MoveFileW(partial.c_str(), record.c_str()) ? 0 : 1;
}
