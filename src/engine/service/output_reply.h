#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/request_buffers.h"
#include "engine/service/services_api.h"

namespace vendrill {

// The client library's isc_vax_integer, or a function of the same kind.
using VaxIntegerFunction = decltype(ServicesApi::vax_integer);

// One reply to a bulk output query (isc_info_svc_to_eof, possibly after
// isc_info_svc_stdin).
struct BulkReply {
    // The output bytes of this reply; they point into the reply buffer.
    std::string_view data;
    // The server marked the reply: it waited the time-out out, had nothing
    // ready, or holds more output than the buffer took.
    bool timedOut = false;
    bool notReady = false;
    bool truncated = false;
    // Bytes the service asks for on its standard input (0: none now); absent
    // when the query did not ask.
    std::optional<std::uint32_t> stdinRequest;
    // No data, no mark and no request for input: the output has ended.
    bool endOfOutput = false;
};

// Reads a reply buffer of a bulk output query whose data item is `dataItem`.
// Raises "Unexpected Output buffer value" for an unknown item, a second data
// item, a missing data item, a length or value past the buffer, or a reply
// not closed by the end item; it never reads outside the buffer.
BulkReply ParseBulkReply(const char* buffer, std::size_t size, char dataItem,
                         VaxIntegerFunction vaxInteger);

// Cuts the output text of successive replies into lines: a line ends at LF
// (a CR before it is dropped), the bytes of an unfinished last line wait for
// the next reply, and a line is cut short at a zero byte, as one-line replies
// are. A line that grows past kMaxLineLength without a break is handed on in
// pieces of that length, so memory stays bounded whatever the server sends.
class OutputLineSplitter {
  public:
    static constexpr std::size_t kMaxLineLength = 65535;

    // Appends the lines `text` completes to `lines`.
    void Feed(std::string_view text, std::vector<std::string>& lines);
    // The output has ended: appends the unfinished line, if any, and then the
    // final empty line of a completed run.
    void Finish(std::vector<std::string>& lines);
    void Reset() { partial_.clear(); }

  private:
    void Complete(std::string_view line, std::vector<std::string>& lines);

    std::string partial_;
};

}  // namespace vendrill
