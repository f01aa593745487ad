#pragma once

#include <cstdint>

#include "engine/service/services_api.h"

namespace vendrill::test {

// The client library's isc_vax_integer rule: little-endian, the last byte
// sign-extended. A test checks it against the real library; the fakes and
// the fuzz targets use it where no library is loaded.
inline IscLong VaxInteger(const char* bytes, short length) {
    if (!bytes || length <= 0 || length > 4) return 0;
    std::uint32_t value = 0;
    int shift = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    while (--length > 0) {
        value += static_cast<std::uint32_t>(*p++) << shift;
        shift += 8;
    }
    value += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)))
             << shift;
    return static_cast<IscLong>(static_cast<std::int32_t>(value));
}

}  // namespace vendrill::test
