#include "errors/nonclient_metrics.h"

namespace vendrill {

namespace {

// Systems other than Windows have no non-client metrics to adjust.
class NoNonClientMetrics final : public NonClientMetricsSource {
  public:
    std::optional<NonClientMetrics> Read() override { return std::nullopt; }
    void Write(const NonClientMetrics&) override {}
};

}  // namespace

std::unique_ptr<NonClientMetricsSource> MakeSystemNonClientMetricsSource() {
    return std::make_unique<NoNonClientMetrics>();
}

}  // namespace vendrill
