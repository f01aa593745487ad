/*
 * Draws a single line of progress on a terminal and redraws it in place. A report becomes text in
 * StatusLineText, and ShowText cuts it to the terminal's width, keeps it in text_ and writes it
 * over the old line. That kept text ties the calls together: AppendLine puts it back below an
 * output line, and EndProgress erases the line and empties it. The free functions find out what
 * the stream can do and make control characters in names visible.
 */
#include "status_line.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vendrill::cli {
namespace {

// Back to the first column, then erase to the end of the row, so a shorter text leaves no tail of
// a longer one.
constexpr const char* kEraseLine = "\r\x1b[K";

const char* PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::kMetadata:
            return "metadata";
        case RunPhase::kData:
            return "data";
        case RunPhase::kPrivileges:
            return "privileges";
        case RunPhase::kIndexes:
            return "indexes";
        case RunPhase::kFinishing:
            return "finishing";
        case RunPhase::kEnded:
            return "done";
    }
    return "";
}

// Cuts the text after `width` code points.
std::string CutToColumns(const std::string& text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only the first byte of a code point counts, so the cut falls before a whole character:
        // "aé" at width 1 gives "a", not "a" and half of the "é".
        if ((byte & 0xC0) == 0x80) continue;  // continues a code point
        if (columns == width) return text.substr(0, i);
        ++columns;
    }
    return text;
}

}  // namespace

std::string StatusLineText(const ProgressReport& report, std::size_t width) {
    std::string text;
    if (report.percent) text += std::to_string(*report.percent) + "%  ";
    if (report.phase == RunPhase::kData && report.tableNumber > 0) {
        text += "table " + std::to_string(report.tableNumber);
        // The total is left out when it is below the current number, so the line can't read "table
        // 5 of 3".
        if (report.tableCount >= report.tableNumber)
            text += " of " + std::to_string(report.tableCount);
        text += "  " + ShowControlCharacters(report.tableName);
    } else {
        text += PhaseName(report.phase);
    }
    // Without a percentage, the finished tables and the speed show that the run is moving.
    if (!report.percent && report.tablesDone > 0) {
        text += "  " + std::to_string(report.tablesDone) + " tables done";
        text +=
            "  " + std::to_string(static_cast<long long>(report.recordsPerSecond)) + " records/s";
    }
    if (report.secondsLeft) text += "  " + FormatClockTime(*report.secondsLeft) + " left";
    return CutToColumns(text, width);
}

void StatusLine::ShowProgress(const ProgressReport& report) {
    ShowText(StatusLineText(report, TerminalColumns(stream_) - 1));
}

// One column stays free because a text that fills the row can wrap, and the erase sequence clears
// only the row the cursor is on. The sequence is added after the cut, so its bytes take no width
// from the text.
void StatusLine::ShowText(const std::string& text) {
    text_ = CutToColumns(text, TerminalColumns(stream_) - 1);
    std::string out = kEraseLine;
    out += text_;
    std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);
}

void StatusLine::EndProgress(bool) {
    if (text_.empty()) return;
    text_.clear();
    std::fputs(kEraseLine, stream_);
    std::fflush(stream_);
}

// Only builds the bytes; the caller writes them. The line takes the place of the status text,
// which follows again on the next row without a line feed, ready for the next erase.
void StatusLine::AppendLine(std::string& out, const std::string& line) const {
    out += kEraseLine;
    out += line;
    out += '\n';
    out += text_;
}

std::string ShowControlCharacters(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto escape = [](std::string& out, unsigned code) {
        out += "\\x";
        out += kHex[code >> 4];
        // The high and low half of the code each pick a digit: 0x1B gives 1 and 11, so "\x1B".
        out += kHex[code & 15];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            escape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, in UTF-8.
            escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

std::size_t TerminalColumns(std::FILE* stream) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // Both edges of the window belong to it, hence the 1 added: 0 to 119 is 120 columns.
    if (GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 1)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
#endif
    return 80;
}

bool IsRedrawTerminal(std::FILE* stream) {
#ifdef _WIN32
    if (!_isatty(_fileno(stream))) return false;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    // The new flag is added to the current mode to keep the other settings. A console that refuses
    // it makes the result false.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace vendrill::cli
