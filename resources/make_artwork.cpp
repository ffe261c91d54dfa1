// Draws the window's artwork: the application icon, the e-reader frame the window is
// shaped by, and the close-button cross, each at its size and at twice it for screens of
// two pixels a point; the icon also at the desktop's sizes and as SVG. The files it writes
// are committed beside it; run it again (target "artwork") after changing a drawing.
//
//   make_artwork OUTPUT_DIR
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>

#include <cstdio>
#include <string>

namespace {

// The grey "screen" of the frame; the window's grid (margins 70, 66, 62, 72) must fall
// inside it, so keep the two in step.
const QRect screenRect(64, 72, 441, 598); // x 64..504, y 72..669
const QColor screenGrey(230, 230, 230);

// scale: device pixels per point; the drawing is in points.
QImage drawFrame(int scale)
{
    QImage img(561 * scale, 726 * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);

    // Body: a near-black case with softly rounded corners and a faint rim of light.
    const QRectF body(0.5, 0.5, 560, 725);
    QLinearGradient shell(0, 0, 561, 726);
    shell.setColorAt(0, QColor(58, 58, 58));
    shell.setColorAt(0.5, QColor(30, 30, 30));
    shell.setColorAt(1, QColor(14, 14, 14));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(shell);
    p.drawRoundedRect(body, 38, 38);

    // Black bezel around the screen.
    const QRectF bezel(18, 18, 525, 690);
    p.setPen(QPen(QColor(48, 48, 48), 1));
    p.setBrush(QColor(8, 8, 8));
    p.drawRoundedRect(bezel, 24, 24);

    // Screen, sunk a little into the bezel.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(screenRect.adjusted(-2, -2, 2, 2));
    p.setBrush(screenGrey);
    p.drawRect(screenRect);
    p.setRenderHint(QPainter::Antialiasing);

    // The name, slanted like handwriting, centred in the top bezel, with a swash under it.
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(34);
    font.setItalic(true);
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 92);
    QPainterPath name;
    name.addText(0, 0, font, QStringLiteral("Morvela"));
    QTransform slant;
    slant.shear(-0.28, 0);
    name = slant.map(name);
    const QRectF nb = name.boundingRect();
    name.translate(280.5 - nb.center().x(), 40 - nb.center().y());
    p.setPen(Qt::NoPen);
    QLinearGradient ink(0, 20, 0, 60);
    ink.setColorAt(0, QColor(236, 236, 236));
    ink.setColorAt(1, QColor(170, 170, 170));
    p.setBrush(ink);
    p.drawPath(name);
    const QRectF placed = name.boundingRect();
    QPainterPath swash;
    swash.moveTo(placed.left() + 6, placed.bottom() + 4);
    swash.cubicTo(placed.left() + 60, placed.bottom() + 10, placed.right() - 60,
                  placed.bottom() - 2, placed.right() + 10, placed.bottom() + 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 160, 160), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(swash);

    // Page-turn bar in the bottom bezel.
    QLinearGradient bar(0, 686, 0, 698);
    bar.setColorAt(0, QColor(70, 70, 70));
    bar.setColorAt(1, QColor(34, 34, 34));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(bar);
    p.drawRoundedRect(QRectF(230.5, 684.5, 100, 12), 6, 6);
    return img;
}

// On a 64 x 64 canvas.
void paintIcon(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(32, 32);
    p.rotate(-12);

    // A sheet with a folded corner.
    const qreal w = 36, h = 46, fold = 10;
    QPainterPath page;
    page.moveTo(-w / 2, -h / 2);
    page.lineTo(w / 2 - fold, -h / 2);
    page.lineTo(w / 2, -h / 2 + fold);
    page.lineTo(w / 2, h / 2);
    page.lineTo(-w / 2, h / 2);
    page.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawPath(page.translated(2, 2));
    p.setPen(QPen(QColor(70, 70, 70), 1.2));
    p.setBrush(QColor(252, 252, 248));
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(w / 2 - fold, -h / 2);
    corner.lineTo(w / 2 - fold, -h / 2 + fold);
    corner.lineTo(w / 2, -h / 2 + fold);
    corner.closeSubpath();
    p.setBrush(QColor(205, 205, 200));
    p.drawPath(corner);

    // Lines of text; the first is a heading.
    p.setPen(QPen(QColor(40, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-w / 2 + 6, -h / 2 + 8), QPointF(w / 2 - fold - 4, -h / 2 + 8));
    p.setPen(QPen(QColor(110, 110, 110), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const qreal y = -h / 2 + 17 + i * 5;
        const qreal end = (i == 5) ? 2 : w / 2 - 6;
        p.drawLine(QPointF(-w / 2 + 6, y), QPointF(end, y));
    }
}

// At 16 pixels the tilted drawing's thin lines blur into grey: the same page, upright,
// on whole pixels, with fewer and darker lines.
void paintSmallIcon(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    QPolygon page;
    page << QPoint(2, 1) << QPoint(10, 1) << QPoint(13, 4) << QPoint(13, 14) << QPoint(2, 14);
    p.setPen(QColor(50, 50, 50));
    p.setBrush(QColor(252, 252, 248));
    p.drawPolygon(page);
    p.setBrush(QColor(190, 190, 185));
    p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(10, 4), QPoint(13, 4)}));
    p.fillRect(QRect(4, 4, 5, 2), QColor(30, 30, 30)); // the heading
    for (int y : {7, 9, 11})
        p.fillRect(QRect(4, y, y == 11 ? 4 : 7, 1), QColor(80, 80, 80));
}

QImage drawIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (size == 16) {
        paintSmallIcon(p);
        return img;
    }
    p.scale(size / 64.0, size / 64.0);
    paintIcon(p);
    return img;
}

bool saveSvgIcon(const QDir &dir, const char *name)
{
    QSvgGenerator svg;
    svg.setFileName(dir.filePath(QString::fromLatin1(name)));
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRect(0, 0, 64, 64));
    svg.setTitle(QStringLiteral("Morvela"));
    svg.setDescription(QStringLiteral("A tilted page with lines of text"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "make_artwork: cannot write %s\n", name);
        return false;
    }
    paintIcon(p);
    return p.end();
}

QImage drawQuit(int scale)
{
    QImage img(14 * scale, 14 * scale, QImage::Format_RGB32);
    img.fill(QColor(36, 36, 36));
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(205, 205, 205), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
    return img;
}

bool save(const QImage &img, const QDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "make_artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_DIR\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // The pictures keep their premultiplied form out of the files: convert before saving.
    bool ok = save(drawIcon(64).convertToFormat(QImage::Format_ARGB32), dir, "icon.png");
    for (int scale : {1, 2}) {
        const char *suffix = scale == 1 ? "" : "@2x";
        ok = ok
            && save(drawFrame(scale).convertToFormat(QImage::Format_ARGB32), dir,
                    (std::string("frame") + suffix + ".png").c_str())
            && save(drawQuit(scale), dir, (std::string("quit") + suffix + ".png").c_str());
    }
    // The desktop's icon theme sizes, and one drawing for any other.
    ok = ok && dir.mkpath(QStringLiteral("icons"));
    for (int size : {16, 32, 48, 64, 128, 256})
        ok = ok
            && save(drawIcon(size).convertToFormat(QImage::Format_ARGB32), dir,
                    ("icons/" + std::to_string(size) + ".png").c_str());
    return ok && saveSvgIcon(dir, "icons/morvela.svg") ? 0 : 1;
}
