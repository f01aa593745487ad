// Draws the program's pictures and writes them into a folder:
//   make_pictures <folder>
// Run once; the results are kept with the sources.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "gif_writer.h"

namespace {

// Each picture is painted with QPainter on a transparent image, and main writes the results into
// the folder given as its one argument. The logo takes the longest path: PaintEmblem draws it,
// OnButtonFace removes partial transparency, Posterized cuts its colours, and EncodeGif turns it
// into bytes. That order matters, because Posterized makes every pixel it keeps opaque. The icons
// share PaintEmblem at other sizes, and the arrows, folder and floppy have painters of their own;
// all of these go out as PNG through Save. The first failed write ends the work with exit code 1.
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// The fill is needed because a QImage made from a size and a format starts with undefined pixels.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A database drum over a backup cassette, joined by a round arrow: the
// program's emblem, drawn into a square of the given size.
void PaintEmblem(QPainter& p, const QRectF& box) {
    // All coordinates below are on a grid 90 units wide, and only the width of the box sets the
    // scale. A box 16 wide gives s = 0.178, so the 1.5 pen becomes about 0.27 pixel. The lowest
    // shape ends near 84 units, so the logo's image of 90 x 89 cuts nothing off.
    const qreal s = box.width() / 90.0;
    p.save();
    p.translate(box.topLeft());
    p.scale(s, s);
    p.setRenderHint(QPainter::Antialiasing);

    // The drum: three stacked discs.
    const QRectF drum(10, 8, 44, 52);
    // The gradient runs across the drum only, from x = 10 to x = 54, with its lightest point at 10
    // + 0.45 * 44 = 29.8, which makes the side look round.
    QLinearGradient body(drum.left(), 0, drum.right(), 0);
    body.setColorAt(0, QColor(0x1E, 0x3F, 0x9A));
    body.setColorAt(0.45, QColor(0x5C, 0x8D, 0xE8));
    body.setColorAt(1, QColor(0x14, 0x2C, 0x70));
    QPainterPath side;
    side.moveTo(drum.left(), drum.top() + 7);
    side.lineTo(drum.left(), drum.bottom() - 7);
    // Angles count counter-clockwise from three o'clock, so 180 plus 180 runs from the left
    // through the bottom to the right. The box spans y 46 to 60 with its middle at 53, exactly
    // where the line before ended, so the outline has no step.
    side.arcTo(QRectF(drum.left(), drum.bottom() - 14, drum.width(), 14), 180, 180);
    side.lineTo(drum.right(), drum.top() + 7);
    side.closeSubpath();
    p.setPen(QPen(kNavy, 1.5));
    p.setBrush(body);
    p.drawPath(side);
    p.setBrush(Qt::NoBrush);
    // These arcs are the seams between the discs, at y = 32 and y = 48. Unlike arcTo, drawArc
    // takes sixteenths of a degree, hence the factor 16.
    for (const qreal y : {drum.top() + 24.0, drum.top() + 40.0})
        p.drawArc(QRectF(drum.left(), y - 7, drum.width(), 14), 180 * 16, 180 * 16);
    p.setBrush(QColor(0x9D, 0xBE, 0xF5));
    // The lid comes last because it hides the straight line that closeSubpath left across the drum
    // at y = 15, the middle of this ellipse.
    p.drawEllipse(QRectF(drum.left(), drum.top(), drum.width(), 14));

    // The cassette.
    const QRectF tape(44, 56, 40, 27);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    p.setBrush(QColor(0x4A, 0x4A, 0x4A));
    p.drawRoundedRect(tape, 3, 3);
    p.setBrush(QColor(0xF2, 0xE6, 0xB8));
    p.drawRect(QRectF(tape.left() + 5, tape.top() + 4, tape.width() - 10, 11));
    p.setBrush(Qt::white);
    for (const qreal x : {tape.left() + 12.0, tape.right() - 12.0})
        p.drawEllipse(QPointF(x, tape.top() + 9.5), 3.2, 3.2);

    // The arrow from the drum round to the cassette.
    QPainterPath arc;
    arc.moveTo(58, 22);
    arc.cubicTo(80, 22, 84, 34, 76, 48);
    // The flat cap ends the shaft at (76, 48), inside the head drawn next in the same green, so
    // the joint does not show.
    p.setPen(QPen(QColor(0x1D, 0x8C, 0x2E), 5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPolygonF head{{68, 45}, {84, 45}, {74, 56}};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1D, 0x8C, 0x2E));
    p.drawPolygon(head);
    p.restore();
}

// Antialiased edges are blended onto the button face the logo stands on, so
// the GIF needs one transparent colour only.
QImage OnButtonFace(const QImage& image) {
    // This format stores colour apart from alpha, as the weighting in mix expects.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = out.pixel(x, y);
            const int a = qAlpha(c);
            if (a == 0 || a == 255) continue;
            // Black at alpha 128 over the face value 240 gives (0 * 128 + 240 * 127) / 255 = 119,
            // rounded down. qRgb then makes the pixel opaque.
            auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a)) / 255; };
            out.setPixel(x, y,
                         qRgb(mix(qRed(c), kButtonFace.red()), mix(qGreen(c), kButtonFace.green()),
                              mix(qBlue(c), kButtonFace.blue())));
        }
    }
    return out;
}

// Fewer shades per channel until the picture fits a GIF palette.
QImage Posterized(const QImage& image) {
    for (int shift = 0; shift < 8; ++shift) {
        // Each try starts again from the original picture, and shift 0 changes no colour, so a
        // picture that already fits keeps its shades.
        QImage out = image;
        QList<QRgb> seen;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = out.pixel(x, y);
                if (qAlpha(c) == 0) continue;
                // Shift 3 gives the mask 0xF8, which turns 0x4A into 0x48. The cut to 0xFF drops
                // the bits shifted above the channel.
                const int mask = 0xFF << shift & 0xFF;
                const QRgb q = qRgb(qRed(c) & mask, qGreen(c) & mask, qBlue(c) & mask);
                out.setPixel(x, y, q);
                if (!seen.contains(q)) seen.append(q);
            }
        }
        // Transparent pixels were not counted, so 255 leaves one palette entry for them. The
        // search must succeed by shift 7, where each channel has two values and at most 8 colours
        // remain.
        if (seen.size() <= 255) return out;
    }
    return image;
}

QImage Logo() {
    QImage image = Blank(90, 89);
    QPainter p(&image);
    PaintEmblem(p, QRectF(0, 0, 90, 90));
    // Painting has to end before the image is read by the next steps.
    p.end();
    return Posterized(OnButtonFace(image));
}

QImage Icon(int size) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    PaintEmblem(p, QRectF(0, 0, size, size));
    return image;
}

// A broad navy arrow across a 128 x 20 strip.
QImage Arrow(bool down) {
    QImage image = Blank(128, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF shape{{48, 0}, {80, 0}, {80, 8}, {112, 8}, {64, 20}, {16, 8}, {48, 8}};
    if (!down) {
        // Mirroring about the strip's middle moves the tip from (64, 20) to (64, 0) and the flat
        // end from y = 0 to y = 20.
        for (QPointF& point : shape) point.setY(20 - point.y());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawPolygon(shape);
    return image;
}

// A yellow folder with a green arrow, 16 x 16, drawn pixel by pixel.
QImage Folder() {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    const QColor edge(0x80, 0x60, 0x00), face(0xF8, 0xD0, 0x40), light(0xFF, 0xEC, 0x90);
    p.setPen(edge);
    p.setBrush(face);
    // With a one-pixel pen the outline adds a pixel to width and height: this covers columns 1 to
    // 13 and rows 5 to 14. The light strip at row 6 therefore lies just inside it.
    p.drawRect(1, 5, 12, 9);
    p.setBrush(light);
    p.drawRect(1, 3, 5, 2);
    p.fillRect(2, 6, 11, 1, light);
    const QColor green(0x10, 0x90, 0x20), dark(0x05, 0x50, 0x10);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    QPolygon arrow{{9, 1},  {13, 1}, {13, 0}, {16, 3}, {13, 6},
                   {13, 5}, {10, 5}, {10, 7}, {8, 7},  {8, 2}};
    p.drawPolygon(arrow);
    p.setPen(dark);
    p.drawLine(13, 0, 15, 3);
    p.drawLine(15, 3, 13, 5);
    return image;
}

// The Save button's floppy disk: the normal look and the disabled look side
// by side, 32 x 16.
QImage Floppy() {
    QImage image = Blank(32, 16);
    QPainter p(&image);
    auto disk = [&p](int x0, const QColor& body, const QColor& edge, const QColor& label,
                     const QColor& shutter) {
        p.setPen(edge);
        p.setBrush(body);
        p.drawRect(x0 + 1, 1, 13, 13);
        // Without a pen a rectangle covers exactly its stated size, which the one-pixel lines on
        // the label rely on.
        p.setPen(Qt::NoPen);
        p.setBrush(label);
        p.drawRect(x0 + 3, 2, 9, 6);
        p.setBrush(edge);
        p.drawRect(x0 + 4, 4, 7, 1);
        p.drawRect(x0 + 4, 6, 7, 1);
        p.setBrush(shutter);
        p.drawRect(x0 + 4, 10, 7, 4);
        p.setBrush(body);
        p.drawRect(x0 + 5, 11, 2, 2);
    };
    disk(0, QColor(0x20, 0x40, 0xA0), QColor(0x00, 0x00, 0x40), Qt::white,
         QColor(0xB0, 0xB0, 0xB8));
    disk(16, QColor(0xB8, 0xB8, 0xB8), QColor(0x80, 0x80, 0x80), QColor(0xE8, 0xE8, 0xE8),
         QColor(0xD0, 0xD0, 0xD0));
    return image;
}

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QFile logo(folder.filePath(QStringLiteral("logo.gif")));
    const QByteArray gif = EncodeGif(Logo());
    // The empty check stands before open, which would truncate the file: a picture EncodeGif
    // refuses leaves an earlier logo.gif as it was.
    if (gif.isEmpty() || !logo.open(QIODevice::WriteOnly) || logo.write(gif) != gif.size()) {
        std::fprintf(stderr, "cannot write logo.gif\n");
        return 1;
    }
    logo.close();
    // The chain stops at the first failure, and the pictures after it are not even drawn; the icon
    // loop below follows the same rule.
    bool ok = Save(Arrow(true), folder.filePath(QStringLiteral("arrow_down.png"))) &&
              Save(Arrow(false), folder.filePath(QStringLiteral("arrow_up.png"))) &&
              Save(Folder(), folder.filePath(QStringLiteral("folder.png"))) &&
              Save(Floppy(), folder.filePath(QStringLiteral("floppy.png")));
    for (const int size : {16, 32, 48, 64, 128, 256})
        ok = ok && Save(Icon(size), folder.filePath(QStringLiteral("vendrill_%1.png").arg(size)));
    return ok ? 0 : 1;
}
