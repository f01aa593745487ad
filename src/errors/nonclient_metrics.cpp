/*
 * Patches two charset bytes inside the raw metrics block and hands the block back to the source it
 * came from.
 */
#include "errors/nonclient_metrics.h"

namespace vendrill {

void SetNonClientFontCharsets(NonClientMetricsSource& source) {
    std::optional<NonClientMetrics> metrics = source.Read();
    if (!metrics) return;
    // References into the array, so the assignments below change what Write receives.
    std::uint8_t& menu = (*metrics)[kMenuFontCharsetOffset];
    std::uint8_t& message = (*metrics)[kMessageFontCharsetOffset];
    if (menu == RUSSIAN_CHARSET && message == RUSSIAN_CHARSET) return;
    menu = RUSSIAN_CHARSET;
    message = RUSSIAN_CHARSET;
    source.Write(*metrics);
}

}  // namespace vendrill
