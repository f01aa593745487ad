/*
 * Moves the metrics between SystemParametersInfoA and the portable byte array by plain memory
 * copy, which puts the right bytes at the shared offsets only while the static asserts hold.
 */
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "errors/nonclient_metrics.h"

namespace vendrill {

namespace {

// The layout the offsets of nonclient_metrics.h describe.
static_assert(offsetof(NONCLIENTMETRICSA, lfMenuFont) + offsetof(LOGFONTA, lfCharSet) ==
              kMenuFontCharsetOffset);
static_assert(offsetof(NONCLIENTMETRICSA, lfMessageFont) + offsetof(LOGFONTA, lfCharSet) ==
              kMessageFontCharsetOffset);
static_assert(offsetof(NONCLIENTMETRICSA, lfMessageFont) + sizeof(LOGFONTA) ==
              kNonClientMetricsSize);
// The structure may be longer than the array, so both copies below move exactly 340 bytes.
static_assert(sizeof(NONCLIENTMETRICSA) >= kNonClientMetricsSize);

class Win32NonClientMetrics final : public NonClientMetricsSource {
  public:
    std::optional<NonClientMetrics> Read() override {
        NONCLIENTMETRICSA system{};
        // Windows tells the structure's versions apart by cbSize; with the padded-border field
        // compiled in, sizeof would give 344 and no longer match the array.
        system.cbSize = kNonClientMetricsSize;
        if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &system, 0)) {
            return std::nullopt;
        }
        NonClientMetrics metrics;
        std::memcpy(metrics.data(), &system, kNonClientMetricsSize);
        return metrics;
    }

    void Write(const NonClientMetrics& metrics) override {
        NONCLIENTMETRICSA system{};
        std::memcpy(&system, metrics.data(), kNonClientMetricsSize);
        // Set after the copy, which overwrites cbSize with the array's first four bytes.
        system.cbSize = kNonClientMetricsSize;
        SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, kNonClientMetricsSize, &system, 0);
    }
};

}  // namespace

std::unique_ptr<NonClientMetricsSource> MakeSystemNonClientMetricsSource() {
    return std::make_unique<Win32NonClientMetrics>();
}

}  // namespace vendrill
