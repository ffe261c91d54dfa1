// Picture sizes read from the data (JPEG, GIF, PNG, SVG) and SVG drawings turned into JPEG.
#include "book/imagedata.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace morvela;

namespace {

// Each number is narrowed to one char and appended singly, so a zero byte stays in the string
// where a C literal would end at it. Values must lie in 0 to 255 to come out unchanged.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// A frame header (or any segment of that shape) of 17 bytes: FF M, length 17, precision 8,
// height, width, then three component bytes each.
std::string segment(int marker, int height, int width)
{
    // The length 0x11 counts its own two bytes but not the marker, so the whole string is 19
    // bytes. Numbers are big-endian and height stands before width: 480 by 640 becomes 01 E0 02
    // 80. The parameters follow that order, while the table below lists width first.
    return bytes({0xFF, marker, 0x00, 0x11, 0x08, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 3, 1, 0x22, 0,
                  2, 0x11, 1, 3, 0x11, 1});
}

std::string encoded(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    // The buffer writes straight into data, so the bytes are complete there once the writer has
    // finished, without a file on disk.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return data.toStdString();
}

// Both arguments go in unescaped, so callers can pass markup as the content. The root has no width
// or height attribute, which leaves the view box to give the size, and it declares the xlink
// prefix for the content to use.
std::string svg(const QByteArray &viewBox, const QByteArray &inside = {})
{
    return ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "viewBox=\""
            + viewBox + "\">" + inside + "</svg>")
        .toStdString();
}

// The format is found from the bytes, not from a name. Bytes that cannot be decoded give a null
// image of size 0 by 0, so the size checks in the tests fail on them.
QImage decoded(const std::string &block) { return QImage::fromData(QByteArray::fromStdString(block)); }

// JPEG is lossy, so a flat colour may come back slightly changed. A channel may be off by up to
// 23; alpha is not compared.
bool nearly(QRgb pixel, QRgb wanted)
{
    return std::abs(qRed(pixel) - qRed(wanted)) < 24 && std::abs(qGreen(pixel) - qGreen(wanted)) < 24
        && std::abs(qBlue(pixel) - qBlue(wanted)) < 24;
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream z {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The output has room for the worst case, so the single deflate call with Z_FINISH below can
    // complete the stream without a loop.
    QByteArray out(static_cast<int>(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    // The zlib input pointer is not const by default, though deflate does no more than read from
    // it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The array was sized for the worst case; total_out tells how much of it is the stream, and
    // the zero padding after that is cut off.
    out.truncate(static_cast<int>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Local files a hostile drawing may name.
struct Local {
    // file and css hold paths, which the drawings put into their references, while red holds the
    // picture's contents for use in a data URL.
    QByteArray file; // a red picture
    QByteArray css; // a style sheet that paints every rectangle red
    QByteArray red; // the red picture's bytes
};
using Drawing = std::function<QByteArray(const Local &)>;

// How often the pipes at paths are opened while work runs. A reader that opens one waits
// for a writer; the watcher is that writer, so the work ends either way.
int pipeOpens(const QList<QByteArray> &paths, const std::function<void()> &work)
{
    // Both variables are shared between the calling thread and the watcher, hence the atomics.
    std::atomic<bool> done {false};
    std::atomic<int> opens {0};
    std::thread watcher([&] {
        while (!done) {
            for (const QByteArray &path : paths) {
                // A non-blocking open for writing fails on a pipe that nobody has open for
                // reading. A valid descriptor therefore means that the work is reading, or waiting
                // to read, that path.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    // This counts successful probes, so a reader that keeps the pipe open over
                    // several rounds is counted more than once. Zero is the figure the test relies
                    // on. Closing the descriptor then gives the reader end of file.
                    ++opens;
                    ::close(fd);
                }
            }
            // The pause keeps the loop from using a whole core. A reader blocked in its open is
            // still waiting at the next round, so it is not missed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    // The join must come before the return: the watcher uses references to locals of this
    // function, and the count is final once it has stopped.
    watcher.join();
    return opens;
}

} // namespace

// The declarations let QVariant carry these types, which the addColumn and QFETCH calls below
// need.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Drawing)

class TestImageData : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::string>("data");
        QTest::addColumn<int>("width"); // -1: no size
        QTest::addColumn<int>("height");

        const std::string soi = bytes({0xFF, 0xD8});
        // The length 8 covers itself and six bytes of content. Read by mistake as a frame header,
        // those bytes would give height 0x2030 and width 0x4050, that is 16464 by 8240, so the row
        // below would notice.
        const std::string dht = bytes({0xFF, 0xC4, 0x00, 0x08, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
        QTest::newRow("jpeg baseline") << "a.jpg" << soi + segment(0xC0, 480, 640) << 640 << 480;
        QTest::newRow("jpeg progressive") << "a.jpg" << soi + segment(0xC2, 100, 300) << 300 << 100;
        // Tables before the frame header carry no size and are skipped like other segments.
        QTest::newRow("huffman tables first") << "a.jpg" << soi + dht + segment(0xC0, 480, 640) << 640 << 480;
        // CC lies among the frame header codes but is none. Taking it for one would give 2 by 1
        // instead of the 90 by 70 that follows under C9.
        QTest::newRow("arithmetic conditioning first")
            << "a.jpg" << soi + segment(0xCC, 1, 2) + segment(0xC9, 70, 90) << 90 << 70;
        // C8 is passed over in the same way, while C1 right after it counts as a frame header.
        QTest::newRow("reserved C8 first") << "a.jpg" << soi + segment(0xC8, 1, 2) + segment(0xC1, 33, 44) << 44 << 33;
        // E0 has a length of 4, which is itself plus AA BB. D3 and 01 stand alone without a
        // length: reading one after D3 would take FF 01 as 65281 and run past the end before the
        // real header.
        QTest::newRow("app segment and restart markers")
            << "a.jpg"
            << soi + bytes({0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xD3, 0xFF, 0x01}) + segment(0xC0, 5, 6) << 6
            << 5;
        QTest::newRow("jpeg without frame header") << "a.jpg" << soi + dht << -1 << -1;
        // A valid frame header follows the two zero bytes, yet no size is expected: the scan gives
        // up where a marker should start and does not search ahead.
        QTest::newRow("jpeg scan stops at a non-marker")
            << "a.jpg" << soi + bytes({0x00, 0x00}) + segment(0xC0, 5, 6) << -1 << -1;
        // The length 0x4000 promises 16384 bytes where one is left after it, so the skip must be
        // checked against the end of the data.
        QTest::newRow("jpeg segment runs past the end")
            << "a.jpg" << soi + bytes({0xFF, 0xE1, 0x40, 0x00, 0x01}) << -1 << -1;
        // Eight bytes reach as far as the high byte of the width. The height is complete by then,
        // but half a size counts as none.
        QTest::newRow("jpeg frame header cut short")
            << "a.jpg" << soi + segment(0xC0, 480, 640).substr(0, 8) << -1 << -1;
        // The data ends where the marker code should be, so that read needs a bounds check as
        // well.
        QTest::newRow("jpeg marker byte last") << "a.jpg" << soi + bytes({0xFF}) << -1 << -1;

        // GIF stores width, then height, low byte first: 40 01 is 320 and F0 00 is 240.
        const std::string gif = "GIF89a" + bytes({0x40, 0x01, 0xF0, 0x00, 0, 0});
        QTest::newRow("gif") << "a.gif" << gif << 320 << 240;
        // Nine bytes end between the two bytes of the height.
        QTest::newRow("gif cut short") << "a.gif" << gif.substr(0, 9) << -1 << -1;

        // A width of 300 does not fit in one byte, so a reader that used just the low byte would
        // be caught. The very different height shows up swapped sides.
        QImage image(300, 7, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const std::string png = encoded(image, "png");
        QTest::newRow("png") << "a.png" << png << 300 << 7;
        // The height ends at byte 24: 8 of signature, 4 of chunk length, 4 of chunk type, then 4
        // each for width and height. One byte less gives no size, and exactly 24 suffice without
        // any pixel data.
        QTest::newRow("png cut short") << "a.png" << png.substr(0, 23) << -1 << -1;
        QTest::newRow("png header only") << "a.png" << png.substr(0, 24) << 300 << 7;
        QTest::newRow("real jpeg") << "b.jpeg" << encoded(image, "jpg") << 300 << 7;

        QTest::newRow("svg view box") << "Pictures/d.svg" << svg("0 0 200 100") << 200 << 100;
        // The origin has no part in the size, and the fraction goes: 120.4 becomes 120.
        QTest::newRow("svg view box away from origin") << "d.svg" << svg("-40 25 120.4 60") << 120 << 60;
        QTest::newRow("svg name is case-sensitive") << "d.SVG" << svg("0 0 200 100") << -1 << -1;
        QTest::newRow("svg empty view box") << "d.svg" << svg("0 0 0 0") << -1 << -1;
        QTest::newRow("not svg at all") << "d.svg" << std::string("hello") << -1 << -1;
        // The longer side is cut to the limit and the other follows in proportion, so the
        // two-to-one shape is kept.
        QTest::newRow("svg huge view box") << "d.svg" << svg("0 0 1000000 500000") << kSvgMaxSide << kSvgMaxSide / 2;
        // The renderer refuses a view box this large; it has no size then.
        QTest::newRow("svg immense view box") << "d.svg" << svg("0 0 1e30 1e30") << -1 << -1;
        // Entities would be expanded before any bound applies.
        QTest::newRow("svg declaring an entity")
            << "d.svg"
            << "<!DOCTYPE svg [ <!ENTITY e \"x\"> ]>" + svg("0 0 200 100", "&e;") << -1 << -1;
        // The root is an svg element by its namespace, not by the literal text "<svg", so a search
        // for that text would miss it.
        QTest::newRow("svg root under a prefix")
            << "d.svg"
            << std::string("<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 30 20\">"
                           "<s:rect width=\"5\" height=\"5\"/></s:svg>")
            << 30 << 20;
        QTest::newRow("unknown data") << "a.bmp" << std::string("BM......") << -1 << -1;
        QTest::newRow("empty") << "a.png" << std::string() << -1 << -1;
    }

    void sizes()
    {
        QFETCH(QString, name);
        QFETCH(std::string, data);
        QFETCH(int, width);
        QFETCH(int, height);
        const std::optional<PixelSize> size = pictureSize(name.toStdString(), data);
        // A negative width marks the rows that must yield no value at all, which is not the same
        // as a size of zero.
        if (width < 0) {
            QVERIFY(!size);
            return;
        }
        // QVERIFY leaves the function when it fails, so the optional is not read below while
        // empty.
        QVERIFY(size);
        QCOMPARE(size->width, width);
        QCOMPARE(size->height, height);
    }

    void svgBecomesJpegOnWhite()
    {
        // A red square in the middle of a 200 by 100 drawing whose view box is off the origin.
        std::string block = svg("50 50 200 100", "<rect x=\"140\" y=\"90\" width=\"20\" height=\"20\" fill=\"red\"/>");
        // The block is replaced in place: SVG text goes in, JPEG bytes come out under the same
        // variable.
        rasteriseSvg("Pictures/drawing.svg", block);
        QVERIFY(block.size() > 2);
        QCOMPARE(block.substr(0, 2), std::string("\xFF\xD8"));
        const QImage image = decoded(block);
        QCOMPARE(image.size(), QSize(200, 100));
        // The two corners lie outside the square. JPEG has no transparency, so unpainted parts
        // need a background, and white is the one expected.
        QVERIFY(nearly(image.pixel(2, 2), qRgb(255, 255, 255)));
        QVERIFY(nearly(image.pixel(199, 99), qRgb(255, 255, 255)));
        // With the view box origin taken off, the square covers 90 to 110 across and 40 to 60
        // down, and this pixel is its centre. Were the origin ignored, the square would start at
        // 140, 90 and this pixel would be white.
        QVERIFY(nearly(image.pixel(100, 50), qRgb(255, 0, 0)));
    }

    void blocksKeptAsTheyAre_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::string>("block");
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // The name asks for conversion but the bytes are already a picture, so the contents
        // decide. Handing them to the SVG renderer could lose the picture.
        QTest::newRow("png named svg") << "Pictures/a.svg" << encoded(image, "png");
        QTest::newRow("jpeg named svg") << "a.svg" << encoded(image, "jpg");
        // The signature alone is enough here; what follows it is not a usable GIF.
        QTest::newRow("gif signature named svg") << "a.svg" << std::string("GIF89a....");
        QTest::newRow("upper-case SVG") << "a.SVG" << svg("0 0 10 10");
        QTest::newRow("other name") << "a.xml" << svg("0 0 10 10");
    }

    void blocksKeptAsTheyAre()
    {
        QFETCH(QString, name);
        QFETCH(std::string, block);
        // The call changes its argument, so the comparison needs a copy made beforehand.
        const std::string before = block;
        rasteriseSvg(name.toStdString(), block);
        QCOMPARE(block, before);
    }

    void hostileViewBoxes_data()
    {
        QTest::addColumn<QByteArray>("viewBox");
        QTest::addColumn<QByteArray>("inside");
        QTest::addColumn<QSize>("size"); // empty: stored as an empty entry
        const QByteArray rect = "<rect width=\"10\" height=\"10\" fill=\"red\"/>";
        QTest::newRow("empty") << QByteArray("0 0 0 0") << QByteArray() << QSize();
        // The renderer falls back to the bounds of what is drawn.
        QTest::newRow("empty around a drawing") << QByteArray("0 0 0 0") << rect << QSize(10, 10);
        QTest::newRow("negative") << QByteArray("0 0 -10 10") << QByteArray() << QSize();
        QTest::newRow("immense") << QByteArray("0 0 1e30 1e30") << rect << QSize();
        // The height shrinks with the width: 100 is a thousandth of 100000, and a thousandth of
        // the side limit comes out as 8.
        QTest::newRow("wide") << QByteArray("0 0 100000 100") << rect << QSize(kSvgMaxSide, 8);
        // In proportion the width would fall far below one pixel, so it is held at 1; a width of
        // zero would leave no image.
        QTest::newRow("tall and thin") << QByteArray("0 0 1 1000000") << rect << QSize(1, kSvgMaxSide);
        // The side limit alone would allow more than this. The area bound shrinks both sides
        // alike, to 5792 by 5792, or 33547264 pixels.
        QTest::newRow("square beyond the area bound") << QByteArray("0 0 8000 8000") << rect << QSize(5792, 5792);
    }

    void hostileViewBoxes()
    {
        QFETCH(QByteArray, viewBox);
        QFETCH(QByteArray, inside);
        QFETCH(QSize, size);
        std::string block = svg(viewBox, inside);
        rasteriseSvg("a.svg", block);
        if (size.isEmpty()) {
            QVERIFY(block.empty());
            return;
        }
        QCOMPARE(decoded(block).size(), size);
        // One side is widened before multiplying, so the product is formed in 64 bits.
        QVERIFY(static_cast<long long>(size.width()) * size.height() <= kSvgMaxPixels);
    }

    void unparsableDrawingIsStoredEmpty()
    {
        // A drawing that fails to parse is emptied, unlike the blocks above that are no drawing by
        // name or content and stay untouched.
        std::string block = "<svg><unclosed";
        rasteriseSvg("broken.svg", block);
        QVERIFY(block.empty());
    }

    // A drawing from the document must not bring local files into the book, however it
    // names them; a picture carried inside the drawing itself still shows.
    void onlyEmbeddedImagesAreDrawn_data()
    {
        // The drawing's content, given the local red picture and a style sheet that paints
        // everything red, both as paths, and the red picture's bytes.
        QTest::addColumn<Drawing>("drawing");
        QTest::addColumn<QRgb>("centre");
        auto image = [](const QByteArray &href) {
            return "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"" + href + "\"/>";
        };
        // This wraps the image in a complete drawing of its own, so that a reference can hide one
        // level further down.
        auto inner = [image](const QByteArray &href) {
            return QByteArray::fromStdString(svg("0 0 10 10", image(href)));
        };
        // Base64 keeps quotes, angle brackets and binary bytes out of the attribute value.
        auto url = [](const char *type, const QByteArray &bytes) {
            return "data:" + QByteArray(type) + ";base64," + bytes.toBase64();
        };
        // White is the bare background, so it means that the image was not drawn; red at the
        // centre means that it was.
        const QRgb white = qRgb(255, 255, 255);
        QTest::newRow("local file") << Drawing([=](const Local &l) { return image(l.file); }) << white;
        // The attribute is the same link under another prefix, so a check for the text
        // "xlink:href" would not find it.
        QTest::newRow("local file under a prefix of its own") << Drawing([=](const Local &l) {
            return "<image xmlns:l=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\" l:href=\"" + l.file
                + "\"/>";
        }) << white;
        QTest::newRow("data url") << Drawing([=](const Local &l) { return image(url("image/png", l.red)); })
                                  << qRgb(255, 0, 0);
        QTest::newRow("drawing in a data url naming a local file")
            << Drawing([=](const Local &l) { return image(url("image/svg+xml", inner(l.file))); }) << white;
        // The declared type says PNG while the content is a drawing, so the decision cannot rest
        // on the declared type.
        QTest::newRow("drawing in a data url that claims to be a PNG")
            << Drawing([=](const Local &l) { return image(url("image/png", inner(l.file))); }) << white;
        QTest::newRow("drawing two levels down") << Drawing([=](const Local &l) {
            return image(url("image/svg+xml", inner(url("image/svg+xml", inner(l.file)))));
        }) << white;
        // Compressed, the inner drawing shows no markup in its bytes, yet a reader that unpacks it
        // would meet the local path.
        QTest::newRow("compressed drawing in a data url")
            << Drawing([=](const Local &l) { return image(url("image/svg+xml", gzipped(inner(l.file)))); }) << white;
        // A rectangle without a fill is black by default. Black therefore means that the style
        // sheet was not applied, and red that it was.
        QTest::newRow("style sheet instruction naming a local file") << Drawing([=](const Local &l) {
            return "<?xml-stylesheet type=\"text/css\" href=\"" + l.css
                + "\"?>@"
                  "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>";
        }) << qRgb(0, 0, 0);
        QTest::newRow("style sheet instruction inside the DOCTYPE") << Drawing([=](const Local &l) {
            return "<!DOCTYPE svg [ <?xml-stylesheet type=\"text/css\" href=\"" + l.css
                + "\"?> ]>@"
                  "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>";
        }) << qRgb(0, 0, 0);
        // None of these is followed by the renderer; they stay harmless however it changes.
        QTest::newRow("document type, import, use, inclusion and paint naming local files")
            << Drawing([=](const Local &l) {
                   return "<!DOCTYPE svg SYSTEM \"" + l.css + "\">@<style>@import url(" + l.css
                       + ");</style><use xlink:href=\"" + l.file
                       + "#a\"/>"
                         "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\""
                       + l.css
                       + "\"/>"
                         "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" stroke=\"url("
                       + l.file + "#b)\"/>";
               })
            << qRgb(0, 0, 0);
    }

    void onlyEmbeddedImagesAreDrawn()
    {
        QFETCH(Drawing, drawing);
        QFETCH(QRgb, centre);
        QImage red(10, 10, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QByteArray redBytes = QByteArray::fromStdString(encoded(red, "png"));
        // The first "@" splits what goes before the drawing's root element from what goes
        // inside it.
        auto block = [&](const Local &local) {
            const QByteArray d = drawing(local);
            // Without an "@" the index is -1: the part before the root is then empty, and mid(0)
            // puts the whole text inside it.
            const qsizetype at = d.indexOf('@');
            return d.left(std::max<qsizetype>(at, 0)).toStdString()
                + svg("0 0 10 10", d.mid(at + 1) + "<rect width=\"4\" height=\"4\" fill=\"blue\"/>");
        };

        // With pipes at the paths, reading one would wait for ever: sizing and drawing must
        // not even open them.
        QTemporaryDir pipeDir;
        Local pipes;
        pipes.red = redBytes;
        pipes.file = QFile::encodeName(pipeDir.filePath("secret.png"));
        pipes.css = QFile::encodeName(pipeDir.filePath("secret.css"));
        // The pipes must exist before the work starts, since the watcher's open does not create
        // them.
        for (const QByteArray &path : {pipes.file, pipes.css})
            QVERIFY(mkfifo(path.constData(), 0600) == 0);
        const std::string piped = block(pipes);
        const int opens = pipeOpens({pipes.file, pipes.css}, [&] {
            // The result does not matter here; the call is made so that the watcher sees whether
            // sizing opens a path.
            pictureSize("a.svg", piped);
            std::string copy = piped;
            rasteriseSvg("a.svg", copy);
        });
        QCOMPARE(opens, 0);

        QTemporaryDir dir;
        Local local;
        // The second round uses ordinary files that can be read and would change the picture, so a
        // reference that is followed shows up in the colours.
        local.file = QFile::encodeName(dir.filePath("secret.png"));
        QVERIFY(red.save(QFile::decodeName(local.file)));
        local.css = QFile::encodeName(dir.filePath("secret.css"));
        QFile css(QFile::decodeName(local.css));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write("rect { fill: red; }\n");
        css.close();
        local.red = redBytes;
        std::string drawn = block(local);
        rasteriseSvg("a.svg", drawn);
        const QImage image = decoded(drawn);
        QCOMPARE(image.size(), QSize(10, 10));
        // The blue rectangle covers 0 to 4 on both axes, so this pixel shows what the case itself
        // draws, and the blue one below shows that removing a reference did not cost the remaining
        // content.
        QVERIFY(nearly(image.pixel(5, 5), centre));
        QVERIFY(nearly(image.pixel(1, 1), qRgb(0, 0, 255))); // the rest of the drawing stays
    }
};

QTEST_MAIN(TestImageData)
#include "tst_imagedata.moc"
