#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vendrill {

// The character set that lets menus and message boxes show Cyrillic text:
// the Windows GDI constant, defined here the same way for other systems and
// for code that does not include <windows.h>.
#ifndef RUSSIAN_CHARSET
#define RUSSIAN_CHARSET 204
#endif

// The system's non-client metrics as the 340 bytes of the Windows structure
// NONCLIENTMETRICSA without its later padded-border field: five sizes, the
// caption font, two sizes, the small-caption font, two sizes, then the menu,
// status and message fonts (LOGFONTA, 60 bytes, lfCharSet at byte 23).
inline constexpr std::size_t kNonClientMetricsSize = 340;
inline constexpr std::size_t kMenuFontCharsetOffset = 160 + 23;
inline constexpr std::size_t kMessageFontCharsetOffset = 280 + 23;
using NonClientMetrics = std::array<std::uint8_t, kNonClientMetricsSize>;

// The font the system shows message boxes in.
struct SystemMessageFont {
    std::string namedFace;  // the face the metrics name, which may stand for another
    std::string face;       // the face the system draws it with (UTF-8)
    int pixelHeight = 0;    // of the characters, without the leading
    int weight = 400;
    bool italic = false;
};

// Where the metrics are read from and written to.
class NonClientMetricsSource {
  public:
    virtual ~NonClientMetricsSource() = default;
    // The message font, the face a logical name such as "MS Shell Dlg"
    // stands for resolved; nothing where the system has none.
    virtual std::optional<SystemMessageFont> MessageFont() { return std::nullopt; }
    // The current metrics; nothing when the system gives none.
    virtual std::optional<NonClientMetrics> Read() = 0;
    // Makes metrics the system's for the rest of the logon, without saving
    // them to the user profile or notifying other programs.
    virtual void Write(const NonClientMetrics& metrics) = 0;
};

// The system's own source: SystemParametersInfo on Windows; elsewhere there
// are no such metrics, so it reads nothing and writes nothing.
std::unique_ptr<NonClientMetricsSource> MakeSystemNonClientMetricsSource();

// Sets the menu font's and the message font's character set to
// RUSSIAN_CHARSET, keeping everything else as read. Writes nothing when both
// already are, or when no metrics could be read.
void SetNonClientFontCharsets(NonClientMetricsSource& source);

}  // namespace vendrill
