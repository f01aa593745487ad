#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/services_api.h"

namespace vendrill {

using TStrings = std::vector<std::string>;

// Parameter codes of the Services API.
namespace spb {
constexpr char version = 2;
constexpr char current_version = 2;
constexpr char user_name = 28;
constexpr char password = 29;
// The attachment's texts are UTF-8: the client library then converts none of
// them and passes the start requests on as they are.
constexpr char utf8_filename = 118;
constexpr char action_backup = 1;
constexpr char action_restore = 2;
constexpr char bkp_file = 5;
constexpr char bkp_factor = 6;
constexpr char bkp_length = 7;
constexpr char bkp_skip_data = 8;
constexpr char res_buffers = 9;
constexpr char res_page_size = 10;
constexpr char res_length = 11;
constexpr char res_access_mode = 12;
constexpr char res_fix_fss_data = 13;
constexpr char res_fix_fss_metadata = 14;
constexpr char bkp_stat = 15;
// Firebird 4 and later.
constexpr char bkp_keyholder = 16;
constexpr char bkp_keyname = 17;
constexpr char bkp_crypt = 18;
constexpr char bkp_include_data = 19;
constexpr char res_replica_mode = 20;
// Firebird 5 and later; an older server refuses the request that holds it.
constexpr char bkp_parallel_workers = 21;
constexpr char res_parallel_workers = 21;
constexpr char dbname = 106;
constexpr char verbose = 107;
constexpr char options = 108;
constexpr char verbint = 114;
constexpr char sql_role_name = 60;
constexpr char res_am_readonly = 39;
constexpr char res_am_readwrite = 40;
constexpr char res_rm_none = 0;
constexpr char res_rm_readonly = 1;
constexpr char res_rm_readwrite = 2;
constexpr char action_properties = 8;
constexpr char prp_online_mode = 45;
constexpr char prp_sm_normal = 0;
// Bits of a backup's options.
constexpr std::uint32_t bkp_ignore_limbo = 0x02;
constexpr std::uint32_t bkp_no_garbage_collect = 0x08;
constexpr std::uint32_t bkp_old_descriptions = 0x10;
constexpr std::uint32_t bkp_non_transportable = 0x20;
constexpr std::uint32_t bkp_convert = 0x40;
constexpr std::uint32_t bkp_expand = 0x80;
constexpr std::uint32_t bkp_no_triggers = 0x8000;
constexpr std::uint32_t bkp_zip = 0x010000;        // Firebird 4 and later
constexpr std::uint32_t bkp_direct_io = 0x020000;  // Firebird 5 and later
// Bits of a restore's options.
constexpr std::uint32_t res_deactivate_idx = 0x0100;
constexpr std::uint32_t res_no_shadow = 0x0200;
constexpr std::uint32_t res_no_validity = 0x0400;
constexpr std::uint32_t res_one_at_a_time = 0x0800;
constexpr std::uint32_t res_use_all_space = 0x4000;
constexpr std::uint32_t res_direct_io = bkp_direct_io;
}  // namespace spb

// Items of an output query and its reply.
namespace svc_info {
constexpr char end = 1;
constexpr char truncated = 2;
constexpr char data_not_ready = 4;
constexpr char server_version = 55;
constexpr char line = 62;
constexpr char to_eof = 63;
constexpr char timeout = 64;
constexpr char stdin_request = 78;
}  // namespace svc_info

// Cuts a text into lines at CR, LF or CR LF; a final line break adds no empty
// line and a zero byte ends the text.
TStrings SplitTextLines(std::string_view text);

// Reads a 32-bit integer: leading blanks, an optional sign, decimal digits or
// hexadecimal ones after "$" or "0x"; nothing may follow.
std::optional<std::int32_t> ReadInteger(std::string_view text);

// The credentials among name=value lines, in the program's text: the names
// are case-blind and may carry the isc_spb_ prefix, the value is all after
// the first "=", and the last line of a name counts. Every part that uses
// the credentials (the attach, the stop's own attachment) reads them here.
struct TCredentials {
    std::optional<std::string> userName;
    std::optional<std::string> password;
    // Not credentials, but read with them: the attach's role, and the mark
    // that the texts are UTF-8 (a name with no value).
    std::optional<std::string> roleName;
    bool utf8FileNames = false;
};
TCredentials ReadCredentials(const TStrings& params);

// The attach parameter buffer made of name=value lines (user_name, password,
// and utf8_filename, whose value is not sent, and sql_role_name when its value
// is not empty).
std::string BuildAttachBuffer(const TStrings& params);

// Raises "The <what> is longer than 65535 bytes" for a text too long for the
// two-byte length of a text item or of the Services Manager name.
void CheckTextItemLength(std::size_t size, const char* what);

// One line of a file list that is not blank: a name, and the text after the
// first "=" of a name=number line.
struct FileListEntry {
    std::string_view name;
    std::optional<std::string_view> number;
};
std::vector<FileListEntry> FileListEntries(const TStrings& lines);

// A start request being put together item by item.
class RequestBuilder {
  public:
    void AddByte(char code) { bytes_.push_back(code); }
    // A text item; an empty text gives no item. `what` names it in the error
    // raised for a text too long for its two-byte length.
    void AddText(char code, std::string_view text, const char* what);
    void AddInteger(char code, std::int32_t value);
    // One text item per line that is not blank, each name=number line also
    // giving an integer item with lengthCode after its name.
    void AddFileList(char nameCode, char lengthCode, const TStrings& lines, const char* what);

    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// One reply to an output-line query.
struct LineReply {
    std::string line;
    bool endOfOutput = false;
};

using VaxIntegerFunction = decltype(ServicesApi::vax_integer);

// Reads a reply buffer; raises "Unexpected Output buffer value" for anything
// but a line item that lies wholly inside the buffer and is closed by the end
// item.
LineReply ParseLineReply(const char* buffer, std::size_t size, VaxIntegerFunction vaxInteger);

// The Services Manager's version text from the reply to a server version
// query ("LI-V5.0.4.1812 Firebird 5.0"); none for any other reply.
std::optional<std::string> ParseServerVersionReply(const char* buffer, std::size_t size,
                                                   VaxIntegerFunction vaxInteger);

// Whether a server with this version text takes the parallel workers items:
// Firebird 5 and later.
bool KnowsParallelWorkers(std::string_view serverVersion);

// Whether a failed start's status vector refuses the request for an item it
// does not know: the server's "unrecognized service parameter block", or an
// older client library's "Invalid clumplet buffer structure".
bool RefusesAnUnknownItem(const IscStatus* status);
// Whether that refusal is the client library's own: it checks a start request
// against the items of its release, so the server never saw the request.
bool ClientLibraryRefusesAnUnknownItem(const IscStatus* status);

}  // namespace vendrill
