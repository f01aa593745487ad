#include <windows.h>

#include <cstddef>
#include <cstring>

#include "errors/nonclient_metrics.h"
#include "text/wide_text_win.h"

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

    std::optional<SystemMessageFont> MessageFont() override {
        NONCLIENTMETRICSW system{};
        system.cbSize = sizeof system;
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof system, &system, 0)) {
            system.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
            if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, system.cbSize, &system, 0))
                return std::nullopt;
        }
        const LOGFONTW& named = system.lfMessageFont;
        SystemMessageFont font;
        font.namedFace = WideToUtf8(named.lfFaceName);
        font.face = font.namedFace;
        font.weight = named.lfWeight > 0 ? static_cast<int>(named.lfWeight) : FW_NORMAL;
        font.italic = named.lfItalic != 0;
        // What the font mapper makes of it: the face a substitute name
        // stands for, and the characters' height.
        HDC screen = GetDC(nullptr);
        HFONT realised = CreateFontIndirectW(&named);
        if (screen != nullptr && realised != nullptr) {
            const HGDIOBJ old = SelectObject(screen, realised);
            wchar_t face[LF_FACESIZE] = {};
            TEXTMETRICW metrics{};
            if (GetTextFaceW(screen, LF_FACESIZE, face) > 0) font.face = WideToUtf8(face);
            if (GetTextMetricsW(screen, &metrics))
                font.pixelHeight = static_cast<int>(metrics.tmHeight - metrics.tmInternalLeading);
            SelectObject(screen, old);
        }
        if (realised != nullptr) DeleteObject(realised);
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        if (named.lfHeight < 0) font.pixelHeight = static_cast<int>(-named.lfHeight);
        if (font.face.empty() || font.pixelHeight <= 0) return std::nullopt;
        return font;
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
