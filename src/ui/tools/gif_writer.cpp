/*
 * Encodes an image as a single-frame GIF in memory. EncodeGif first turns the pixels into palette
 * indices, then writes the header, the colour table and the LZW data, which Lzw produces as codes
 * and CodeWriter packs into bytes. An image with more than 255 different opaque colours gives an
 * empty result.
 */
#include "gif_writer.h"

#include <QHash>
#include <vector>

namespace {

// Packs variable-width LZW codes into GIF's sub-blocks of at most 255 bytes.
class CodeWriter {
  public:
    // Codes fill each byte from its low end. At most 7 bits are left over between calls, so a
    // 12-bit code brings the buffer to 19 of its 32 bits.
    void Write(int code, int width) {
        bits_ |= static_cast<quint32>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            Byte(static_cast<char>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    QByteArray Finish() {
        if (count_ > 0) Byte(static_cast<char>(bits_ & 0xFF));
        FlushBlock();
        out_.append('\0');  // block terminator
        return out_;
    }

  private:
    void Byte(char b) {
        block_.append(b);
        if (block_.size() == 255) FlushBlock();
    }
    void FlushBlock() {
        // An empty block would be written as length 0, which is the terminator. Finish gets here
        // with nothing pending when the data ended on a full block.
        if (block_.isEmpty()) return;
        out_.append(static_cast<char>(block_.size()));
        out_.append(block_);
        block_.clear();
    }
    quint32 bits_ = 0;
    int count_ = 0;
    QByteArray block_, out_;
};

// Writes the code of the longest known run, then enters that run plus the next index as a new
// code. With minCodeSize 2, clear is 4, end is 5 and new codes start at 6: the indices 1 1 1 1
// give 4, 1, 6, 1 in three bits each, then 5 in four.
QByteArray Lzw(const std::vector<quint8>& indices, int minCodeSize) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    CodeWriter writer;
    QHash<quint32, int> table;  // (prefix code << 8 | index) -> code
    int next = end + 1, width = minCodeSize + 1;
    writer.Write(clear, width);
    int prefix = indices.empty() ? 0 : indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const quint32 key = (static_cast<quint32>(prefix) << 8) | indices[i];
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        writer.Write(prefix, width);
        // Codes have 12 bits at most, so 4095 is the last entry. The clear code still goes out at
        // the old width, since the decoder resets only after reading it.
        if (next == 4096) {
            writer.Write(clear, width);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        } else {
            table.insert(key, next);
            // Tested before the increment because the decoder is one entry behind: codes grow to
            // four bits once entry 8 exists, not when 7 is taken.
            if (next == (1 << width) && width < 12) ++width;
            ++next;
        }
        prefix = indices[i];
    }
    if (!indices.empty()) {
        writer.Write(prefix, width);
        // The decoder adds one more entry on reading that code and may widen
        // its codes for the end code.
        if (next < 4096 && next == (1 << width) && width < 12) ++width;
    }
    writer.Write(end, width);
    return writer.Finish();
}

// Low byte first, as GIF stores its numbers: 320 becomes 0x40 0x01.
void Word(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

QByteArray EncodeGif(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> palette{qRgb(0xF0, 0xF0, 0xF0)};  // index 0: transparent
    QHash<QRgb, quint8> indexOf;
    std::vector<quint8> indices;
    indices.reserve(static_cast<std::size_t>(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                indices.push_back(0);
                continue;
            }
            // Partial transparency is lost here: a pixel that is not fully transparent counts as
            // opaque.
            const QRgb opaque = pixel | 0xFF000000u;
            auto found = indexOf.find(opaque);
            if (found == indexOf.end()) {
                // Index 0 is taken, which leaves 1 to 255 for colours.
                if (palette.size() == 256) return {};
                found = indexOf.insert(opaque, static_cast<quint8>(palette.size()));
                palette.append(opaque);
            }
            indices.push_back(*found);
        }
    }
    // The table's size must be a power of two: 5 colours give 3 bits and three black entries as
    // padding.
    int bits = 1;
    while ((1 << bits) < palette.size()) ++bits;
    while (palette.size() < (1 << bits)) palette.append(qRgb(0, 0, 0));

    QByteArray gif("GIF89a");
    Word(gif, image.width());
    Word(gif, image.height());
    // Both size fields hold the bits less one, so 3 bits give 0xA2.
    gif.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));  // global colour table
    gif.append('\0');                                                      // background index
    gif.append('\0');                                                      // aspect ratio
    for (const QRgb colour : palette) {
        gif.append(static_cast<char>(qRed(colour)));
        gif.append(static_cast<char>(qGreen(colour)));
        gif.append(static_cast<char>(qBlue(colour)));
    }
    // Graphic control extension: colour 0 is transparent.
    gif.append("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
    gif.append(',');
    Word(gif, 0);
    Word(gif, 0);
    Word(gif, image.width());
    Word(gif, image.height());
    gif.append('\0');  // no local colour table, not interlaced
    // GIF allows no code size below 2, even for a table of two colours.
    const int minCodeSize = bits < 2 ? 2 : bits;
    gif.append(static_cast<char>(minCodeSize));
    gif.append(Lzw(indices, minCodeSize));
    gif.append(';');
    return gif;
}
