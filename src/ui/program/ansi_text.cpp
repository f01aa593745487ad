/*
 * Two conversions that undo each other. Decoding takes a run of ASCII at once, then one longer
 * sequence at a time; a byte that does not decode becomes a single low surrogate, which encoding
 * turns back into that byte.
 */
#include "ui/program/ansi_text.h"

#include "text/utf8.h"

namespace vendrill {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

}  // namespace

QString AnsiToQString(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > 0) {
            text += QLatin1String(bytes.data(), static_cast<qsizetype>(ascii));
            bytes.remove_prefix(ascii);
            continue;
        }
        const Utf8Sequence sequence = DecodeUtf8Sequence(bytes);
        if (sequence.valid) {
            text += QString::fromUcs4(&sequence.code, 1);
            bytes.remove_prefix(sequence.length);
        } else {
            const auto lead = static_cast<unsigned char>(bytes[0]);
            // ASCII was taken above, so the byte is 0x80 or more and lands in U+DC80 to U+DCFF:
            // 0xE9 gives U+DCE9. Only this byte is skipped, so a valid sequence right behind it is
            // still found.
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
        // Pairs come first: the low half of a real pair can lie in the escape range too.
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

}  // namespace vendrill
