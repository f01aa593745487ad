// The output-line reply parser, with the client library's own
// isc_vax_integer, against the reply layout: byte 0 the line item, a two-byte
// length (little-endian, the high byte sign-extended), the line, then the end
// item, all inside the buffer; anything else is refused with the one message.
#include "engine/service/request_buffers.h"
#include "engine/service/services_api.h"
#include "errors/exceptions.h"
#include "fuzz_support.h"
#include "vax_integer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A buffer of its own size, so reading past the reply is seen by ASan.
    std::vector<char> buffer(data, data + size);
    const char* bytes = buffer.data();

    bool wellFormed = size >= 4 && bytes[0] == 62;
    std::size_t length = 0;
    if (wellFormed) {
        const auto low = static_cast<unsigned char>(bytes[1]);
        const auto high = static_cast<unsigned char>(bytes[2]);
        wellFormed = high < 0x80;  // the high byte is sign-extended
        length = low + 256u * high;
        wellFormed = wellFormed && length + 3 < size && bytes[3 + length] == 1;
    }
    static const auto realVaxInteger =
        vendrill::LoadClientLibrary(vendrill::DefaultClientLibraryName()).vax_integer;
    if (size >= 3)
        FUZZ_CHECK(realVaxInteger(bytes + 1, 2) == vendrill::test::VaxInteger(bytes + 1, 2));
    try {
        const vendrill::LineReply reply = vendrill::ParseLineReply(bytes, size, realVaxInteger);
        FUZZ_CHECK(wellFormed);
        FUZZ_CHECK(reply.endOfOutput == (length == 0));
        const std::string_view line(bytes + 3, length);
        FUZZ_CHECK(reply.line == line.substr(0, line.find('\0')));
    } catch (const vendrill::Exception& e) {
        FUZZ_CHECK(!wellFormed);
        FUZZ_CHECK(e.Message() == "Unexpected Output buffer value");
    }
    return 0;
}
