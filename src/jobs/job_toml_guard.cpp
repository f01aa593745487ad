#include "job_toml_guard.h"

#include <string>

namespace vendrill::jobs {
namespace {

bool KeyStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '"' || c == '\'' || c == ']';
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

bool Ascii(char c) {
    return (static_cast<unsigned char>(c) & 0x80) == 0;
}

// The bytes of the UTF-8 character at `at`: 1 for ASCII and for each byte
// of a malformed sequence.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    for (std::size_t i = 1; i < length; ++i)
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Walks the text byte by byte, counting lines and columns (of characters,
// as toml++ counts them).
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::optional<JobError> Run() {
        // A byte order mark first is the parser's to skip.
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            Count();
            if (c == '\n') {
                NewLine();
                continue;
            }
            if (comment_) continue;
            if (!quote_.empty()) {
                if (auto error = InString(c)) return error;
                continue;
            }
            if (!Ascii(c)) return Error("outside texts in quotes and comments a job file is ASCII");
            if (Blank(c) || c == '\r') continue;
            if (lineStart_ && c == '[') {
                if (auto error = Header()) return error;
                continue;
            }
            lineStart_ = false;
            if (c == '#') {
                comment_ = true;
            } else if (c == '"' || c == '\'') {
                const std::string_view three = text_.substr(at_, 3);
                quote_ = three == "\"\"\"" || three == "'''" ? three : text_.substr(at_, 1);
                Skip(quote_.size() - 1);
            } else if (!header_) {
                if (auto error = Punctuation(c)) return error;
            }
        }
        return std::nullopt;
    }

  private:
    // The byte at at_: the first of a character counts a column.
    void Count() {
        if (continuations_ > 0) {
            --continuations_;
            return;
        }
        ++column_;
        continuations_ = SequenceLength(text_, at_) - 1;
    }
    void Skip(std::size_t bytes) {
        for (std::size_t i = 0; i < bytes && at_ + 1 < text_.size(); ++i) {
            ++at_;
            Count();
        }
    }
    void NewLine() {
        ++line_;
        column_ = 0;
        comment_ = false;
        header_ = false;
        // A one-line string ends at its line, with the parser's own error.
        if (quote_.size() == 1) quote_ = {};
        lineStart_ = quote_.empty() && open_.empty();
    }
    JobError Error(const char* message) const { return {{line_, column_}, message}; }

    std::optional<JobError> InString(char c) {
        if (c == '\\' && quote_[0] == '"') {
            const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
            if (quote_.size() == 3 && (Blank(next) || next == '\r' || next == '\n')) {
                // The line-ending backslash: blanks and line breaks are
                // dropped up to the next character, which must be ASCII.
                while (at_ + 1 < text_.size() && (Blank(text_[at_ + 1]) || text_[at_ + 1] == '\r' ||
                                                  text_[at_ + 1] == '\n')) {
                    ++at_;
                    if (text_[at_] == '\n') {
                        ++line_;
                        column_ = 0;
                    } else {
                        Count();
                    }
                }
                if (at_ + 1 < text_.size() && !Ascii(text_[at_ + 1])) {
                    Skip(1);
                    return Error(
                        "after a line-ending backslash a multi-line text goes on with ASCII");
                }
            } else {
                Skip(1);
            }
            return std::nullopt;
        }
        if (text_.substr(at_, quote_.size()) == quote_) {
            Skip(quote_.size() - 1);
            // Up to two more quotes of a multi-line string are its own.
            for (int extra = 0; quote_.size() == 3 && extra < 2 && at_ + 1 < text_.size() &&
                                text_[at_ + 1] == quote_[0];
                 ++extra)
                Skip(1);
            quote_ = {};
        }
        return std::nullopt;
    }

    // The first character after `at_` that is not blank, nor (in an array)
    // a line break or a comment; '\0' at the end.
    char NextSignificant(bool acrossLines) const {
        for (std::size_t next = at_ + 1; next < text_.size(); ++next) {
            const char c = text_[next];
            if (Blank(c) || c == '\r' || (acrossLines && c == '\n')) continue;
            if (acrossLines && c == '#') {
                while (next + 1 < text_.size() && text_[next + 1] != '\n') ++next;
                continue;
            }
            return c;
        }
        return '\0';
    }
    // The parser takes for granted what follows a value's brackets, braces,
    // commas and equals signs; where it does not, the text is no TOML.
    std::optional<JobError> Punctuation(char c) {
        const bool inArray = !open_.empty() && open_.back() == '[';
        const char next = NextSignificant(c == '[' || (c == ',' && inArray));
        bool missing = false;
        if (c == '=') {
            missing = next == ',' || next == ']' || next == '}';
        } else if (c == '[' || (c == ',' && inArray)) {
            missing = next == ',' || next == '}';
        } else if (c == '{' || c == ',') {
            // A key of an inline table, or its end.
            missing = next != '\0' && next != '\n' && next != '#' &&
                      !(KeyStart(next) && next != ']') && !(c == '{' && next == '}');
        }
        if (missing) return Error("a value, or a key, is missing here");
        if (c == '[' || c == '{') open_.push_back(c);
        if ((c == ']' || c == '}') && !open_.empty()) open_.pop_back();
        return std::nullopt;
    }

    // A '[' first on its line, outside any value: a table header.
    std::optional<JobError> Header() {
        header_ = true;
        lineStart_ = false;
        std::size_t next = at_ + 1;
        int column = column_ + 1;
        auto skipBlanks = [&] {
            for (; next < text_.size() && Blank(text_[next]); ++next) ++column;
        };
        skipBlanks();
        if (next < text_.size() && text_[next] == '[') {
            ++next;
            ++column;
            skipBlanks();
        }
        if (next < text_.size() && !KeyStart(text_[next]))
            return JobError{{line_, column},
                            "a table's name is letters, digits, _ and -, or a text in quotes"};
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    int column_ = 0;
    std::size_t continuations_ = 0;  // bytes left of the character counted last
    std::string open_;               // the brackets and braces of a value, open now
    std::string_view quote_;
    bool comment_ = false;
    bool lineStart_ = true;
    bool header_ = false;
};

}  // namespace

std::optional<JobError> TextTomlCannotTake(std::string_view text) {
    return Scanner(text).Run();
}

std::string AsciiStandIn(std::string_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = SequenceLength(text, at);
        // A byte order mark is the parser's to skip, as it is.
        if (at == 0 && text.starts_with("\xEF\xBB\xBF"))
            ascii += text.substr(0, 3);
        else
            ascii += length == 1 && lead < 0x80 ? text[at] : 'a';
        at += length;
    }
    return ascii;
}

}  // namespace vendrill::jobs
