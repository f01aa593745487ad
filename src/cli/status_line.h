#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/progress/run_with_progress.h"

namespace vendrill::cli {

// The text of the status line: percent, table n of m, the table's name and
// the time left, cut to `width` columns (UTF-8 aware).
std::string StatusLineText(const ProgressReport& report, std::size_t width);

// One line at the bottom of the terminal, redrawn in place. When the output
// lines go to the same terminal, the view writes each one above it
// (WithLine); otherwise it only redraws itself on its own stream.
class StatusLine : public ProgressDisplay {
  public:
    StatusLine(std::FILE* stream, bool sharesOutput)
        : stream_(stream), sharesOutput_(sharesOutput) {}

    void ShowProgress(const ProgressReport& report) override;
    void EndProgress(bool completed) override;
    // A text of the caller's instead (the stage of a proof), cut likewise.
    void ShowText(const std::string& text);

    // The bytes that put an output line above the status line.
    void AppendLine(std::string& out, const std::string& line) const;
    bool SharesOutput() const { return sharesOutput_ && !text_.empty(); }

  private:
    std::FILE* stream_;
    bool sharesOutput_;
    std::string text_;
};

// The terminal's width in columns, 80 when it does not say.
std::size_t TerminalColumns(std::FILE* stream);

// Text for a terminal: each control character other than tab and line feed
// (C0, DEL and the C1 range, which can move the cursor, clear the screen or
// set the window's title) shown as \xHH with its code, so that names from
// the server cannot drive the terminal. Everything else is left as it is.
std::string ShowControlCharacters(std::string_view text);

// Whether the stream is a terminal (on Windows, a console).
bool IsTerminal(std::FILE* stream);

// Whether the stream is a terminal that understands the redraw (on Windows
// the console is switched to that mode).
bool IsRedrawTerminal(std::FILE* stream);

}  // namespace vendrill::cli
