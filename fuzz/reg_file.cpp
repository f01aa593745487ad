// The .reg reader: whatever it reads, written out and read again, gives the
// same values and the same other sections (read-write-read).
#include "fuzz_support.h"
#include "settings/reg_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kSection = "HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain";
    const auto first = vendrill::ParseRegFileSections(vendrill::fuzz::AsText(data, size), kSection);
    if (!first) return 0;
    const std::string written =
        vendrill::SerializeRegFile(first->values, kSection, first->otherSections);
    const auto second = vendrill::ParseRegFileSections(written, kSection);
    FUZZ_CHECK(second.has_value());
    FUZZ_CHECK(second->values.values() == first->values.values());
    FUZZ_CHECK(second->otherSections == first->otherSections);
    FUZZ_CHECK(vendrill::SerializeRegFile(second->values, kSection, second->otherSections) ==
               written);
    return 0;
}
