// Draws Tessaro's icons and bitmaps into res/images. The PNG files are checked in; run this
// only to change a picture:
//   QT_QPA_PLATFORM=offscreen tessaro_draw_resources <res/images>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The opaque background of the three 23×23 button bitmaps; their RGB888 format has no alpha, so
// this face colour is painted in.
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// The default RGB888 format has no alpha channel; the icon tile asks for ARGB32 so it can start
// transparent.
QImage Canvas(int w, int h, const QColor& fill, QImage::Format format = QImage::Format_RGB888) {
    QImage image(w, h, format);
    image.fill(fill);
    return image;
}

// Both icons stand on the same rounded blue tile.
QImage IconTile() {
    // A 1-pixel pen centred on half-pixel coordinates falls on whole pixel rows. The outline runs
    // from 1.0 to 31.0, leaving pixel columns and rows 0 and 31 empty and the corners outside the
    // rounding transparent.
    QImage image = Canvas(32, 32, Qt::transparent, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x2A, 0x43), 1));
    p.setBrush(QColor(0x1E, 0x4E, 0x79));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
    return image;
}

// The main icon: a terminal window with a prompt.
QImage DrawMainIcon() {
    // IconTile's painter ended when that function returned, so a new painter can open on the
    // returned image.
    QImage image = IconTile();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(QPen(QColor(0xE0, 0xE8, 0xF0), 1.5));
    p.drawRoundedRect(QRectF(5.5, 7.5, 21, 17), 2, 2);
    // The prompt ">" runs from (9,12) to the point (13,16) and back to (9,20), followed by an
    // underscore from x 15 to 21. Square caps and a miter join keep the corners sharp.
    p.setPen(QPen(QColor(0x3C, 0xD0, 0x50), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(13, 16), QPointF(9, 20)}));
    p.drawLine(QPointF(15, 20), QPointF(21, 20));
    return image;
}

// The update icon: an arrow into a chip.
QImage DrawUpdateIcon() {
    QImage image = IconTile();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // a chip with pins
    p.setPen(QPen(QColor(0xC8, 0xD0, 0xD8), 1.5));
    // Pins at x 10, 14, 18 and 22. The top ones span y 16–18 and the bottom ones y 26–28, meeting
    // the chip body drawn next, which spans 17.5 to 25.5; the same pen outlines it.
    for (int x = 10; x <= 22; x += 4) {
        p.drawLine(QPointF(x, 18), QPointF(x, 16));
        p.drawLine(QPointF(x, 28), QPointF(x, 26));
    }
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRect(QRectF(8.5, 17.5, 15, 8));
    // the arrow into it
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0xD0, 0x50));
    // A 6-wide shaft from y 4 to 9 and a head 14 wide, tapering to the tip (16,16) just above the
    // chip's top edge at 17.5.
    p.drawPolygon(QPolygonF({QPointF(13, 4), QPointF(19, 4), QPointF(19, 9), QPointF(23, 9),
                             QPointF(16, 16), QPointF(9, 9), QPointF(13, 9)}));
    return image;
}

QImage DrawEraser() {
    QImage image = Canvas(23, 23, kButtonFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangles are drawn around the origin after moving it to the centre and turning it 35
    // degrees anticlockwise. The rubber spans -9..-1 and the sleeve -1..9, 18 long together.
    p.translate(11.5, 11.5);
    p.rotate(-35);
    const QPen outline(QColor(0x40, 0x40, 0x40), 1);
    p.setPen(outline);
    p.setBrush(QColor(0xF2, 0x8C, 0xA0));  // the rubber
    p.drawRect(QRectF(-9, -4.5, 8, 9));
    p.setBrush(QColor(0x3A, 0x6E, 0xC8));  // the sleeve
    p.drawRect(QRectF(-1, -4.5, 10, 9));
    // The trail line is drawn in plain image coordinates, unrotated.
    p.resetTransform();
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(QPointF(3, 20.5), QPointF(20, 20.5));  // the line it leaves behind
    return image;
}

QImage DrawPause() {
    QImage image = Canvas(23, 23, kButtonFace);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    // Two bars 4 wide and 13 tall at x 6–10 and 13–17 with a 3-pixel gap. Whole-pixel rectangles
    // need no antialiasing.
    p.drawRect(6, 5, 4, 13);
    p.drawRect(13, 5, 4, 13);
    return image;
}

QImage DrawPlay() {
    QImage image = Canvas(23, 23, kButtonFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x0E, 0x6B, 0x0E), 1));
    p.setBrush(QColor(0x1E, 0xB4, 0x1E));
    // The right-pointing triangle is centred on row 11.5, the middle of the 23-pixel bitmap.
    p.drawPolygon(QPolygonF({QPointF(7, 4.5), QPointF(18, 11.5), QPointF(7, 18.5)}));
    return image;
}

QImage DrawLogo() {
    QImage image = Canvas(234, 50, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor blue(0x1B, 0x3F, 0x8B);
    // the emblem: a V cut out of a disc
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // A disc 40 across, centred on (28,25); the white V drawn over it cuts the letter out.
    p.drawEllipse(QRectF(8, 5, 40, 40));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(16, 14), QPointF(23, 14), QPointF(28, 30),
                             QPointF(33, 14), QPointF(40, 14), QPointF(30.5, 38),
                             QPointF(25.5, 38)}));
    // If this family is not installed, Qt picks a substitute, so the text can render differently
    // between machines.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(blue);
    // The text box runs from x 58 to 230 across the full height, and the text is centred
    // vertically.
    p.drawText(QRect(58, 0, 172, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora"));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Text drawing needs the GUI application in place before any picture is drawn. A usage error
    // exits with 2, a failed write with 1.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro_draw_resources <output directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // The number in each file name is the resource number the loader uses, as in
    // ":/res/bitmap131.png". save() takes the PNG format from the suffix.
    const struct {
        const char* file;
        QImage image;
    } pictures[] = {
        {"icon128.png", DrawUpdateIcon()}, {"icon130.png", DrawMainIcon()},
        {"bitmap131.png", DrawEraser()},   {"bitmap132.png", DrawPause()},
        {"bitmap133.png", DrawPlay()},     {"bitmap156.png", DrawLogo()},
    };
    for (const auto& picture : pictures) {
        const QString path = dir.filePath(QString::fromLatin1(picture.file));
        // The first file that cannot be written stops the run; files saved before it stay on disk.
        if (!picture.image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
