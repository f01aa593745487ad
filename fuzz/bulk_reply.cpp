// The bulk output reply parser and the line splitter. The first input byte
// picks the data item (the to-eof item, or the line item a restore from this
// machine reads) and where the output text is cut in two; the rest is the
// reply buffer. The parser is checked against the reply grammar, the
// splitter against splitting at LF, and two feeds against one.
#include <algorithm>
#include <optional>

#include "engine/service/output_reply.h"
#include "engine/service/services_api.h"
#include "errors/exceptions.h"
#include "fuzz_support.h"
#include "vax_integer.h"

namespace {

using vendrill::OutputLineSplitter;

// The grammar: items until the end item, inside the buffer; exactly one data
// item (a 2-byte unsigned length, then the bytes), at most one stdin request
// (4 bytes), the three marks, nothing else.
struct ModelReply {
    std::size_t dataAt = 0;
    std::size_t dataLength = 0;
};

std::optional<ModelReply> Model(const unsigned char* b, std::size_t size, unsigned char dataItem) {
    ModelReply model;
    bool data = false;
    bool stdinSeen = false;
    for (std::size_t pos = 0;;) {
        if (pos >= size) return std::nullopt;
        const unsigned char item = b[pos++];
        if (item == 1) return data ? std::optional(model) : std::nullopt;
        if (item == dataItem) {
            if (data || size - pos < 2) return std::nullopt;
            const std::size_t length = b[pos] + 256u * b[pos + 1];
            pos += 2;
            if (length > size - pos) return std::nullopt;
            model = {pos, length};
            pos += length;
            data = true;
        } else if (item == 78) {
            if (stdinSeen || size - pos < 4) return std::nullopt;
            stdinSeen = true;
            pos += 4;
        } else if (item != 64 && item != 4 && item != 2) {
            return std::nullopt;
        }
    }
}

std::vector<std::string> Split(std::string_view text, std::size_t cut) {
    OutputLineSplitter splitter;
    std::vector<std::string> lines;
    splitter.Feed(text.substr(0, cut), lines);
    splitter.Feed(text.substr(cut), lines);
    splitter.Finish(lines);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned char control = data[0];
    const char dataItem = (control & 1) ? vendrill::svc_info::line : vendrill::svc_info::to_eof;
    // A buffer of its own size, so reading past the reply is seen by ASan.
    std::vector<char> buffer(data + 1, data + size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    const auto expected = Model(bytes, buffer.size(), static_cast<unsigned char>(dataItem));

    vendrill::BulkReply reply;
    try {
        reply = vendrill::ParseBulkReply(buffer.data(), buffer.size(), dataItem,
                                         vendrill::test::VaxInteger);
    } catch (const vendrill::Exception& e) {
        FUZZ_CHECK(!expected);
        FUZZ_CHECK(e.Message() == "Unexpected Output buffer value");
        return 0;
    }
    FUZZ_CHECK(expected);
    FUZZ_CHECK(reply.data.data() == buffer.data() + expected->dataAt);
    FUZZ_CHECK(reply.data.size() == expected->dataLength);

    const std::string_view text = reply.data;
    const std::size_t cut = text.empty() ? 0 : (control >> 1) % (text.size() + 1);
    const auto lines = Split(text, cut);
    FUZZ_CHECK(lines == Split(text, 0));
    FUZZ_CHECK(!lines.empty() && lines.back().empty());
    for (const auto& line : lines) FUZZ_CHECK(line.size() <= OutputLineSplitter::kMaxLineLength);

    // Plain text: the lines are the text cut at each LF, an unfinished last
    // one included, then the final empty line.
    const bool plain =
        text.find('\0') == std::string_view::npos && text.find('\r') == std::string_view::npos;
    if (plain) {
        std::vector<std::string> model;
        std::size_t start = 0;
        bool longLine = false;
        for (;;) {
            const auto lf = text.find('\n', start);
            const auto piece = text.substr(start, lf - start);
            longLine = longLine || piece.size() >= OutputLineSplitter::kMaxLineLength;
            if (lf == std::string_view::npos) {
                if (!piece.empty()) model.emplace_back(piece);
                break;
            }
            model.emplace_back(piece);
            start = lf + 1;
        }
        model.emplace_back();
        if (!longLine) FUZZ_CHECK(lines == model);
    }
    return 0;
}
