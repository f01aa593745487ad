// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <memory>

#include "file_safety.h"
#include "text/wide_text_win.h"

namespace vendrill::jobs {
namespace {

// This process's user, as a SID the caller frees with LocalFree.
std::unique_ptr<void, decltype(&LocalFree)> ProcessUser() {
    std::unique_ptr<void, decltype(&LocalFree)> none(nullptr, LocalFree);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return none;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<void, decltype(&LocalFree)> buffer(LocalAlloc(LPTR, size), LocalFree);
    const bool got =
        buffer && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) != 0;
    CloseHandle(token);
    if (!got) return none;
    const PSID sid = static_cast<TOKEN_USER*>(buffer.get())->User.Sid;
    const DWORD length = GetLengthSid(sid);
    std::unique_ptr<void, decltype(&LocalFree)> copy(LocalAlloc(LPTR, length), LocalFree);
    if (copy && CopySid(length, copy.get(), sid)) return copy;
    return none;
}

std::optional<std::string> OwnedByOther(const std::string& path, const char* what) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring wide = Utf8ToWide(path);
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, LocalFree);
    const auto user = ProcessUser();
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    const bool haveAdministrators =
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) != 0;
    if ((user && EqualSid(owner, user.get())) ||
        (haveAdministrators && EqualSid(owner, administrators)))
        return std::nullopt;
    std::string ownerText = "another user";
    LPWSTR sidText = nullptr;
    if (ConvertSidToStringSidW(owner, &sidText)) {
        ownerText += " (" + WideToUtf8(sidText) + ")";
        LocalFree(sidText);
    }
    return std::string(what) + " " + path + " belongs to " + ownerText +
           ": only a file of this user or of the Administrators is trusted";
}

}  // namespace

std::optional<std::string> JobFileTooOpen(const std::string& path) {
    return OwnedByOther(path, "The job file");
}

std::optional<std::string> PasswordFileTooOpen(const std::string& path) {
    return OwnedByOther(path, "The password file");
}

}  // namespace vendrill::jobs
