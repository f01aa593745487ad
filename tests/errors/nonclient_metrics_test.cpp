/*
 * Checks that the two font charsets in the system's non-client metrics are brought to 204 with at
 * most one write. A fake source hands out metrics built from a fixed pattern and collects what is
 * written back, so a test can compare the result with the input byte for byte. The cases cover
 * both charsets already right, one or both of them wrong, and no metrics to read.
 */
#include "errors/nonclient_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vendrill::NonClientMetrics;

// Metrics as a system would give them, or none, and every write recorded.
class FakeMetricsSource : public vendrill::NonClientMetricsSource {
  public:
    explicit FakeMetricsSource(std::optional<NonClientMetrics> metrics) : metrics_(metrics) {}
    std::optional<NonClientMetrics> Read() override { return metrics_; }
    void Write(const NonClientMetrics& metrics) override { writes.push_back(metrics); }

    std::vector<NonClientMetrics> writes;

  private:
    std::optional<NonClientMetrics> metrics_;
};

// Every byte different, so that any stray change shows.
NonClientMetrics Metrics(std::uint8_t menuCharset, std::uint8_t messageCharset) {
    NonClientMetrics metrics;
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        // Neighbouring bytes differ by 7 modulo 256 (3, 10, 17 and so on), so a charset written
        // one byte off its place is noticed.
        metrics[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // Set after the fill, which would otherwise overwrite them.
    metrics[vendrill::kMenuFontCharsetOffset] = menuCharset;
    metrics[vendrill::kMessageFontCharsetOffset] = messageCharset;
    return metrics;
}

TEST(SetNonClientFontCharsets, BothAlreadyRussianWritesNothing) {
    FakeMetricsSource source(Metrics(204, 204));
    vendrill::SetNonClientFontCharsets(source);
    EXPECT_TRUE(source.writes.empty());
}

TEST(SetNonClientFontCharsets, OtherwiseExactlyTheTwoCharsetsChange) {
    struct Charsets {
        std::uint8_t menu;
        std::uint8_t message;
    };
    // One charset already at 204 must not stop the other from being set, so 0/204 and 204/1 each
    // still need a write.
    for (const Charsets c :
         {Charsets{0, 0}, Charsets{0, 204}, Charsets{204, 1}, Charsets{238, 161}}) {
        FakeMetricsSource source(Metrics(c.menu, c.message));
        vendrill::SetNonClientFontCharsets(source);
        ASSERT_EQ(source.writes.size(), 1u) << int(c.menu) << "/" << int(c.message);
        // Metrics gives the same bytes for the same arguments, so this equals what the source
        // handed out.
        const NonClientMetrics before = Metrics(c.menu, c.message);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool charset =
                i == vendrill::kMenuFontCharsetOffset || i == vendrill::kMessageFontCharsetOffset;
            EXPECT_EQ(source.writes[0][i], charset ? 204 : before[i]) << "byte " << i;
        }
    }
}

TEST(SetNonClientFontCharsets, NoMetricsReadMeansNoWrite) {
    FakeMetricsSource source(std::nullopt);
    vendrill::SetNonClientFontCharsets(source);
    EXPECT_TRUE(source.writes.empty());
}

#ifndef _WIN32
TEST(SetNonClientFontCharsets, OnlyWindowsHasSystemMetrics) {
    EXPECT_FALSE(vendrill::MakeSystemNonClientMetricsSource()->Read().has_value());
}
#endif

}  // namespace
