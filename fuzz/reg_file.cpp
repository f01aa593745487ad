// The .reg reader: whatever it reads, written out and read again, gives the
// same values (read-write-read).
#include "fuzz_support.h"
#include "settings/reg_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kSection = "HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain";
    const auto first = vendrill::ParseRegFile(vendrill::fuzz::AsText(data, size), kSection);
    if (!first) return 0;
    const std::string written = vendrill::SerializeRegFile(*first, kSection);
    const auto second = vendrill::ParseRegFile(written, kSection);
    FUZZ_CHECK(second.has_value());
    FUZZ_CHECK(second->values() == first->values());
    FUZZ_CHECK(vendrill::SerializeRegFile(*second, kSection) == written);
    return 0;
}
