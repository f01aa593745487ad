/*
 * Turns the program's UTF-8 text into the bytes of a text file and writes such bytes to disk. The
 * text is stored in the system's ANSI code page if all of it survives, else as UTF-8 behind a byte
 * order mark. A failed open, write or close throws, and FileHandle still closes the file then.
 */
#include <windows.h>

#include "text/wide_text_win.h"

#include "platform/system_error_text.h"
#include "ui/log_window/log_file.h"

namespace vendrill {
namespace {

class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool Close() {
        // Cleared before the close, so the destructor can't close the handle again. Unlike the
        // destructor, this reports a failed close.
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

}  // namespace

std::string SavedLogBytes(std::string_view programText) {
    // A system whose ANSI code page is UTF-8 reads the text as it is.
    if (GetACP() == CP_UTF8) return std::string(programText);
    const std::wstring wide = Utf8ToWide(programText);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    // Sizing pass. Without WC_NO_BEST_FIT_CHARS a look-alike could replace a character and leave
    // lost unset.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                           0, nullptr, &lost);
    if (length > 0 && !lost) {
        std::string ansi(static_cast<std::size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length,
                            nullptr, &lost);
        if (!lost) return ansi;
    }
    return "\xEF\xBB\xBF" + std::string(programText);
}

void WriteFileExclusive(const std::filesystem::path& path, const std::string& displayName,
                        std::string_view bytes) {
    // Share mode 0: no other process may open the file while it is written.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        throw EFCreateError(CannotCreateFileMessage(displayName, SystemErrorText(GetLastError())));
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so larger input goes in pieces: 0x25000000 bytes take
        // writes of 0x10000000, 0x10000000 and 0x05000000.
        const DWORD chunk =
            bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A write of zero bytes counts as failure, since the loop would otherwise never advance.
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
            throw EWriteError("Stream write error");
        bytes.remove_prefix(written);
    }
    if (!file.Close()) throw EWriteError("Stream write error");
}

}  // namespace vendrill
