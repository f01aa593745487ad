/*
 * Converts between byte strings and QString. On Windows both ways go through Qt's local 8-bit
 * conversion. Elsewhere the bytes are taken as UTF-8, and each byte outside a valid sequence
 * becomes a lone low surrogate from U+DC80 to U+DCFF, which QStringToAnsi turns back into that
 * byte. Any byte string therefore survives the trip to QString and back unchanged.
 */
#include "ui/ansi_text.h"

namespace vendrill {

#ifdef Q_OS_WIN

// The size is passed along because a string_view need not end in a zero byte.
QString AnsiToQString(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string QStringToAnsi(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

#else

namespace {

// A low surrogate never stands alone in well-formed UTF-16, so an escaped byte can't be confused
// with a decoded character.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of bytes, or 0.
std::size_t ValidSequenceLength(std::string_view bytes, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // E0 followed by less than A0 would encode a value below 0x800, which fits in two bytes.
        // The F0 limit does the same for values below 0x10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        // F4 8F BF BF is U+10FFFF, so a higher second byte would go past the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!IsContinuation(byte)) return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    return length;
}

// Does not check for surrogates; QStringToAnsi passes in only joined pairs and units that are not
// surrogates.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

QString AnsiToQString(std::string_view bytes) {
    QString text;
    // Enough for the whole result, since no byte yields more than one UTF-16 unit: a four-byte
    // sequence makes two.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        // Runs of ASCII are appended in one piece, so from here on the first byte is at least
        // 0x80.
        if (ascii > 0) {
            text += QLatin1String(bytes.data(), static_cast<qsizetype>(ascii));
            bytes.remove_prefix(ascii);
            continue;
        }
        const auto lead = static_cast<unsigned char>(bytes[0]);
        char32_t codePoint = 0;
        if (const std::size_t length = ValidSequenceLength(bytes, codePoint)) {
            text += QString::fromUcs4(&codePoint, 1);
            bytes.remove_prefix(length);
        } else {
            // Only the lead byte is escaped and the bytes after it are tried afresh: E9 41 becomes
            // U+DCE9 and then a plain letter.
            text += QChar(static_cast<char16_t>(kEscapeBase + lead));
            bytes.remove_prefix(1);
        }
    }
    return text;
}

std::string QStringToAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Pairs must be tested before escaped bytes, because their low half can lie in the same
        // range: U+1F480 is D83D DC80, and DC80 alone would be written as the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            out += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            out += '?';  // a lone surrogate that no byte stood for
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

#endif

}  // namespace vendrill
