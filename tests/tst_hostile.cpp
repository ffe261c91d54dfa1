// Hostile and broken documents: every case ends in a clear result or a book whose every
// XML entry parses, within bounded time and memory, touching nothing outside the archives.
#include "book/bookoptions.h"
#include "convert/driver.h"
#include "zip/zipio.h"
#include "testutil.h"
#include "zipmaker.h"

#include <zlib.h>

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <functional>
#include <tuple>

#include <sys/file.h>

using namespace morvela;
using namespace testutil;

namespace {

// The media type of an OpenDocument text. The archives put together here carry it as the member
// mimetype, ahead of all others.
const QByteArray kMime = "application/vnd.oasis.opendocument.text";

// The text goes in unescaped, so callers can pass markup as well as words: nested spans and the
// reference &k; reach content.xml as they are.
QByteArray para(const QByteArray &text) { return "<text:p>" + text + "</text:p>"; }

// Eight bytes of signature, the four-byte length 13 and the first two letters of the IHDR chunk,
// so the picture's size is missing. The length 14 is spelled out because the literal holds zero
// bytes; without it the array would end after the signature.
QByteArray pngHeaderOnly() { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIH", 14); }

// The stated length 0x7FFF is 32,767 and counts from offset 4, so the segment would end at 32,771
// in a file of 8 bytes. As above, the count is given because of the zero byte inside.
QByteArray jpegRunningPastEnd()
{
    // SOI, then an APP0 segment whose length points far past the end.
    return QByteArray("\xFF\xD8\xFF\xE0\x7F\xFF\x00\x01", 8);
}

// The href is put in as it stands, so a name with characters that XML treats specially must come
// already escaped, as pictureNames() does with &#9;. The x after the frame gives the paragraph
// some text besides the picture.
QByteArray frameFor(const QByteArray &href)
{
    return "<text:p><draw:frame text:anchor-type=\"as-char\" svg:width=\"1in\"><draw:image xlink:href=\"" + href
        + "\"/></draw:frame>x</text:p>";
}

// Runs morvela-convert with every switch on and returns its peak resident memory in MiB,
// or -1 when it crashed or hung. Measured by /usr/bin/time: a child started straight from this
// process would report this process's own peak, recorded when it starts.
long convertPeakMiB(const QString &odt, const QString &epub, bool kindle, const char *workers = nullptr,
                    const QStringList &more = {})
{
    // The time report and the font configuration go into a directory of this call's own, not into
    // the one whose files the tests count.
    QTemporaryDir dir;
    const QString report = dir.filePath("time.txt");
    // The first -o belongs to time and the second to the converter. %M is the peak resident set in
    // KiB.
    QStringList args {
        "-f", "%M", "-o", report, MORVELA_CONVERT_EXE, "--embed-fonts", "--heading-images", "--drop-cap-images",
        "-o", epub, odt};
    // Index 5 is the first place after the converter's path. An option put any earlier would be
    // taken by time, not by the converter.
    if (kindle)
        args.insert(5, "--kindle-flavour");
    // Inserting at 5 + i keeps the order of the list, so an option and its value, such as --cover
    // and the path, stay next to each other.
    for (int i = 0; i < more.size(); ++i)
        args.insert(5 + i, more[i]);
    QProcess p;
    // The fonts it embeds and draws with are ours, not the machine's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", testFontconfigFile(dir));
    // With a null pointer the variable stays as the environment has it. "0" makes the converter do
    // everything on one thread.
    if (workers)
        env.insert("MORVELA_ZIP_WORKERS", workers);
    p.setProcessEnvironment(env);
    // GNU time hands on the exit code of its command and ends with 128 plus the signal number when
    // a signal killed it. That is why a code above 1 counts as a crash below, though time itself
    // ended normally.
    p.start("/usr/bin/time", args);
    // A refused document exits 1 after a clean run; only a crash or a hang is a failure here.
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return -1;
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // For a command that exits with 1, time writes a line about the status before the figure, so
    // only the last line is the number. KiB become MiB: 307200 gives 300. Text that is no number
    // gives 0, which the callers refuse because they ask for a peak above 0.
    return f.readAll().trimmed().split('\n').last().toLong() / 1024;
}

// A deflated member of `size` zero bytes, built without holding them all at once.
QByteArray zerosMember(qint64 size, uLong *crcOut)
{
    // The braces zero the structure, which makes zlib use its own allocator; deflateInit2 reads
    // those fields.
    z_stream z {};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, the form a
    // zip member holds.
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    // One MiB, static so that it is zeroed at start and takes no room on the stack. It is fed to
    // deflate again and again.
    static char zeros[1 << 20];
    char buf[1 << 16];
    uLong crc = crc32(0, nullptr, 0);
    qint64 left = size;
    while (true) {
        // At most 1 MiB a round, so the cast to int cannot overflow. The 520 MiB of the zip bomb
        // take 520 rounds.
        const int chunk = int(qMin<qint64>(left, sizeof zeros));
        z.next_in = reinterpret_cast<Bytef *>(zeros);
        z.avail_in = uInt(chunk);
        crc = crc32(crc, reinterpret_cast<Bytef *>(zeros), uInt(chunk));
        left -= chunk;
        // The round that uses up the last bytes also finishes the stream. A size of 0 still makes
        // one round, with no input, and gives a valid empty stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int r;
        // A full output buffer means deflate may hold more, so it is called again until it leaves
        // room. Leaving earlier would lose output or overwrite input that is not yet taken.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf);
            z.avail_out = sizeof buf;
            r = deflate(&z, flush);
            out.append(buf, int(sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH && r == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    *crcOut = crc;
    return out;
}

// A zip whose content.xml is given as raw deflate data (sizes and CRC as stated).
bool writeRawZip(const QString &path, const QByteArray &rawContent, uLong size, uLong crc, bool zip64 = false)
{
    ZipMaker zip(path);
    zip.add("mimetype", kMime, true);
    zip.add("styles.xml", stylesXml());
    zip.addRaw("content.xml", rawContent, size, uint32_t(crc), zip64);
    // A failure to write comes back as false and stops the case at QVERIFY(build(odt)), so it
    // cannot pass for a refusal by the converter.
    return zip.close();
}

// Lowest byte first, as zip records store numbers: littleEndian(1000, 8) gives E8 03 and six zero
// bytes. The size may be 8 at most, since a shift by 64 bits is undefined.
QByteArray littleEndian(uint64_t value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char(value >> (8 * i) & 0xff);
    return bytes;
}

// content.xml as `zip -fz` writes small members: 0xFFFFFFFF for both sizes in the local
// header and for the uncompressed one in the directory, the real sizes in zip64 records.
bool writeZip64DirectoryZip(const QString &path, const QByteArray &xml, uint64_t statedSize)
{
    const QByteArray raw = deflated(xml);
    {
        // The block ends the writer's life before the file is opened again, so the patches below
        // go into a finished archive.
        ZipMaker zip(path);
        zip.add("mimetype", kMime, true);
        zip.add("styles.xml", stylesXml());
        // The extra record has id 1 and length 8 and holds the uncompressed size alone. A zip64
        // record lists just the fields marked 0xFFFFFFFF, and in the directory that will be only
        // this one.
        zip.addRaw("content.xml", raw, statedSize, uint32_t(crcOf(xml)), true,
                   QByteArray("\x01\x00\x08\x00", 4) + littleEndian(statedSize, 8));
        if (!zip.close())
            return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = f.readAll();
    const QByteArray marked("\xff\xff\xff\xff", 4);
    // The name follows the 30 bytes of the local header and the 46 of the directory entry;
    // the local extra field begins with minizip's zip64 record, left empty.
    const int local = bytes.indexOf("content.xml") - 30;
    // The directory stands behind all members, so the last occurrence of the name is the one in
    // its entry.
    const int central = bytes.lastIndexOf("content.xml") - 46;
    // A name not found makes the offset negative, and a match that is not part of a header fails
    // the signature test. Either way nothing is overwritten and the builder reports failure.
    if (local < 0 || bytes.mid(local, 4) != "PK\x03\x04" || central <= local || bytes.mid(central, 4) != "PK\x01\x02")
        return false;
    // In the local header both sizes are marked, so its record needs both, the uncompressed one
    // first.
    const QByteArray localRecord = littleEndian(statedSize, 8) + littleEndian(uint64_t(raw.size()), 8);
    // Offsets 18 and 22 of the local header hold the compressed and uncompressed sizes, covered by
    // one write of 8 bytes. The record's data starts after the header (30), the name (11) and the
    // record's id and length (4). In the directory entry the uncompressed size is at 24, and the
    // compressed one at 20 stays real. Everything is overwritten in place, so no offset in the
    // archive shifts.
    return f.seek(local + 18) && f.write(marked + marked) == 8 && f.seek(local + 30 + 11 + 4)
        && f.write(localRecord) == 16 && f.seek(central + 24) && f.write(marked) == 4;
}

// The names a book refers to its own files by (img and link targets in the chapters,
// url() in the style sheet, hrefs in the manifest) that are not entries of the archive,
// and the image entries the manifest does not list.
QStringList unresolvedNames(const std::vector<Entry> &entries)
{
    QStringList out;
    // names holds what the archive contains, listed what the package file refers to. The two
    // answer opposite questions: is each reference there, and is each image declared.
    QSet<QString> names, listed;
    for (const Entry &e : entries)
        names.insert(e.name);
    // References with a colon are taken for absolute addresses and those starting with # for
    // places in the same file. Neither names an entry, so both are passed over.
    auto check = [&](const QString &from, const QString &base, const QString &ref) {
        if (ref.contains(':') || ref.startsWith('#'))
            return;
        // The fragment is cut off and the rest resolved against the directory of the referring
        // entry: ../images/image0.png in OEBPS/text/text0.xhtml becomes OEBPS/images/image0.png.
        QString target = QDir::cleanPath(base + '/' + ref.section('#', 0, 0));
        // The references are cut out of the markup by pattern, not by an XML parser, so &amp; is
        // still escaped here and would not match the entry's name.
        target.replace("&amp;", "&");
        if (!names.contains(target))
            out << from + " names " + target;
        if (from.endsWith(".opf"))
            listed.insert(target);
    };
    // The pattern has no word boundary, so it also finds the end of longer attribute names such as
    // xlink:href. It reads values in double quotes only.
    static const QRegularExpression attr(QStringLiteral("(?:src|href)=\"([^\"]*)\""));
    static const QRegularExpression url(QStringLiteral("url\\('?([^')]*)'?\\)"));
    for (const Entry &e : entries) {
        const bool markup = e.name.endsWith(".xhtml") || e.name.endsWith(".opf") || e.name.endsWith(".ncx");
        if (!markup && !e.name.endsWith(".css"))
            continue;
        const QString base = QFileInfo(e.name).path();
        for (auto it = (markup ? attr : url).globalMatch(QString::fromUtf8(e.data)); it.hasNext();)
            check(e.name, base, it.next().captured(1));
    }
    // This needs a second pass: the package file may come after the images in the archive, and
    // listed is complete only once every entry has been scanned.
    for (const Entry &e : entries) {
        if (e.name.startsWith("OEBPS/images/") && !listed.contains(e.name))
            out << "not in the manifest: " + e.name;
    }
    return out;
}

} // namespace

using Builder = std::function<bool(const QString &path)>;
// QTest keeps the values of a row as QVariant, so the type must be known to Qt's meta-type system
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Builder)

class TestHostile : public QObject {
    Q_OBJECT
    // The fonts embedded are these, not the machine's.
    TestFontList fonts;
private slots:
    // Each row holds a builder, which writes the document to a given path, and the outcome that
    // cases() must see. Rows written as lambdas make their document only when their turn comes;
    // rows made with doc() hold their text from here on.
    void cases_data()
    {
        QTest::addColumn<Builder>("build");
        QTest::addColumn<int>("status"); // expected ConvertStatus
        QTest::addColumn<bool>("truncated"); // the book was cut short at an XML error
        QTest::addColumn<int>("memoryMiB"); // peak memory bound for the case, 0 = none
        QTest::addColumn<bool>("serialToo"); // the bound holds with no workers too

        // Members in extra follow the three basic ones. Everything is captured by value because
        // the builder runs after this function has returned, when its locals are gone.
        auto doc = [](QByteArray body, QByteArray autoStyles = {}, Members extra = {},
                      QByteArray styles = stylesXml()) {
            return Builder([=](const QString &p) {
                Members m {{"mimetype", kMime}, {"styles.xml", styles}, {"content.xml", contentXml(body, autoStyles)}};
                m += extra;
                return writeZip(p, m);
            });
        };
        // The number of bytes written is compared too, so a short write fails the builder. For the
        // empty file, 0 equals 0.
        auto rawFile = [](QByteArray bytes) {
            return Builder([=](const QString &p) {
                QFile f(p);
                return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
            });
        };
        const int ok = int(ConvertStatus::Ok);

        QTest::newRow("not a zip") << rawFile("hello, this is text") << int(ConvertStatus::NotZip) << false << 0
                                   << false;
        QTest::newRow("empty file") << rawFile({}) << int(ConvertStatus::NotZip) << false << 0 << false;
        // A zip's directory stands at its end, so the first half of the file has lost it and the
        // whole is no longer recognised as an archive.
        QTest::newRow("truncated archive") << Builder([](const QString &p) {
            QTemporaryDir d;
            const QString full = makeOdt(d, "f.odt", contentXml(para("some text") + para("more")));
            QFile in(full);
            in.open(QIODevice::ReadOnly);
            const QByteArray all = in.readAll();
            QFile f(p);
            return f.open(QIODevice::WriteOnly) && f.write(all.left(all.size() / 2)) > 0;
        }) << int(ConvertStatus::NotZip) << false
                                           << 0 << false;
        QTest::newRow("damaged member data") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para(QByteArray(4000, 'a')));
            // Size and CRC are true for these bytes, so only the inflating itself can reveal the
            // damage.
            uLong crc = crc32(0, reinterpret_cast<const Bytef *>(xml.constData()), uInt(xml.size()));
            QByteArray raw = xml; // stored bytes claimed as deflate: inflating them fails
            return writeRawZip(p, raw, uLong(xml.size()), crc);
        }) << int(ConvertStatus::SourceUnreadable)
                                             << false << 0 << false;
        QTest::newRow("member larger than its header says") << Builder([](const QString &p) {
            uLong crc = 0;
            // The stream really gives 1,048,576 bytes with a matching CRC; only the 100 stated in
            // the header is wrong.
            const QByteArray raw = zerosMember(1 << 20, &crc);
            return writeRawZip(p, raw, 100, crc);
        }) << int(ConvertStatus::SourceUnreadable) << false << 0
                                                            << false;
        // minizip checks the CRC only once the stated size is read, and never for zip64.
        QTest::newRow("stream shorter than its header says") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeRawZip(p, deflated(xml), uLong(xml.size()) + 1000, crcOf(xml));
        }) << int(ConvertStatus::SourceUnreadable) << false << 0
                                                             << false;
        // Differs from the row above in the CRC alone, one bit of which is flipped. Both must be
        // refused, so a stream that ends early has to be noticed whatever the CRC says.
        QTest::newRow("stream shorter than its header says, CRC wrong") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeRawZip(p, deflated(xml), uLong(xml.size()) + 1000, crcOf(xml) ^ 1);
        }) << int(ConvertStatus::SourceUnreadable) << false << 0 << false;
        // The stated size is right, so nothing but a comparison of the CRC can refuse this
        // document, and by the note above minizip makes none for zip64.
        QTest::newRow("zip64 member with a wrong CRC") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeRawZip(p, deflated(xml), uLong(xml.size()), crcOf(xml) ^ 1, true);
        }) << int(ConvertStatus::SourceUnreadable) << false
                                                       << 0 << false;
        // The counterpart of the row before: the same member with the right CRC must convert,
        // which shows that zip64 alone is no reason to refuse.
        QTest::newRow("zip64 member, sound") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeRawZip(p, deflated(xml), uLong(xml.size()), crcOf(xml), true);
        }) << ok << false << 0 << false;
        QTest::newRow("zip64 sizes in the directory too") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeZip64DirectoryZip(p, xml, uint64_t(xml.size()));
        }) << ok << false << 0 << false;
        // The records agree on a size one byte below the real one, so the stream gives a byte more
        // than stated while the CRC is that of the whole text.
        QTest::newRow("zip64 sizes in the directory too, size wrong") << Builder([](const QString &p) {
            const QByteArray xml = contentXml(para("the whole text"));
            return writeZip64DirectoryZip(p, xml, uint64_t(xml.size()) - 1);
        }) << int(ConvertStatus::SourceUnreadable) << false << 0 << false;
        QTest::newRow("zip bomb") << Builder([](const QString &p) {
            uLong crc = 0;
            // 520 MiB, truly stated and with the right CRC: the document is refused for its size,
            // not for damage. The memory bound applies to refused documents too, since
            // convertPeakMiB() accepts exit code 1.
            const qint64 size = (512ll << 20) + (8 << 20);
            const QByteArray raw = zerosMember(size, &crc);
            return writeRawZip(p, raw, uLong(size), crc);
        }) << int(ConvertStatus::SourceUnreadable)
                                  << false << 1400 << false;
        // content.xml itself is plain, readable XML here. Only the encryption-data element in the
        // manifest marks it, so the status must come from reading the manifest.
        QTest::newRow("encrypted document")
            << doc(para("x"), {},
                   {{"META-INF/manifest.xml",
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                     "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
                     "</manifest:file-entry></manifest:manifest>"}})
            << int(ConvertStatus::Encrypted) << false << 0 << false;

        // Every span is closed again, so the document is well-formed and must not be reported as
        // truncated. Handling elements by recursion would need a stack 100,000 calls deep.
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += "<text:span>";
        deep += "deep";
        for (int i = 0; i < 100000; ++i)
            deep += "</text:span>";
        QTest::newRow("100,000 nested spans") << doc(para(deep)) << ok << false << 0 << false;
        // Memory: the XML reader would hold one text or a stack of open elements whole, at
        // two bytes a character, besides the member itself.
        QTest::newRow("100 MiB in one text") << Builder([](const QString &p) {
            // Twelve bytes repeated 1,048,576 times are 12 MiB; eight of these and 4 MiB of one
            // unbroken word make 100 MiB. Held whole at two bytes a character that would be 200
            // MiB on top of the member's 100, which already reaches the bound of 300.
            const QByteArray words = QByteArray("lorem ipsum ").repeated(1 << 20);
            return writeZip(p,
                            {{"mimetype", kMime},
                             {"styles.xml", stylesXml()},
                             {"content.xml", contentXml(para(words.repeated(8) + QByteArray(4 << 20, 'x')))}});
        }) << ok << false << 300 << true;
        QTest::newRow("1,000,000 nested spans") << Builder([](const QString &p) {
            // An opening and a closing tag take 23 bytes, so the member is about 22 MiB. The bound
            // of 150 MiB leaves fewer than 158 bytes in all for each open element.
            const int n = 1000000;
            return writeZip(p,
                            {{"mimetype", kMime},
                             {"styles.xml", stylesXml()},
                             {"content.xml",
                              contentXml(para(QByteArray("<text:span>").repeated(n) + "deep"
                                              + QByteArray("</text:span>").repeated(n)))}});
        }) << ok << false << 150 << true;
        QTest::newRow("entity expansion") << Builder([](const QString &p) {
            QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
            // Each entity from b to k refers four times to the one before it. Ten such steps from
            // the ten letters of a make k 4^10 * 10 = 10,485,760 characters long.
            for (char c = 'b'; c <= 'k'; ++c)
                xml += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" + QByteArray("&")
                    + char(c - 1) + ";" + QByteArray("&") + char(c - 1) + ";" + QByteArray("&") + char(c - 1) + ";\">";
            xml += "]>";
            QByteArray content = contentXml(para("before") + para("&k;"));
            // The document type has to stand between the declaration and the root element. The
            // replacement works only while contentXml() begins with exactly this line; otherwise k
            // would stay undeclared and the row would test something else.
            content.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", xml);
            return writeZip(p, {{"mimetype", kMime}, {"styles.xml", stylesXml()}, {"content.xml", content}});
        }) << ok << true << 0 << false;
        // Here one entity is referred to many times instead of nested: 100,000 times 4,000 letters
        // are 400,000,000, about 381 MiB, so expanding them all into the title would break the
        // bound of 300.
        QByteArray laughs = metaXml("<dc:title>" + QByteArray("&e;").repeated(100000) + "</dc:title>");
        laughs.replace("?>\n", "?>\n<!DOCTYPE office:document-meta [<!ENTITY e \"" + QByteArray(4000, 'a') + "\">]>\n");
        QTest::newRow("meta.xml: one entity referenced 100,000 times")
            << doc(para("x"), {}, {{"meta.xml", laughs}}) << ok << false << 300 << false;
        QTest::newRow("meta.xml: 60,000 nested elements in the title")
            << doc(para("x"), {},
                   {{"meta.xml",
                     metaXml("<dc:title>" + QByteArray("<x>").repeated(60000) + QByteArray("</x>").repeated(60000)
                             + "</dc:title>")}})
            << ok << false << 0 << false;
        QTest::newRow("malformed half-way") << Builder([](const QString &p) {
            // The end tag that does not match its paragraph is the XML error. cases() checks that
            // the book is marked as truncated and still parses, not which of the paragraphs are in
            // it.
            QByteArray content = contentXml(para("kept") + "<text:h text:outline-level=\"1\">H</text:h>"
                                            + para("also kept") + "<text:p>broken</text:span>" + para("lost"));
            return writeZip(p, {{"mimetype", kMime}, {"styles.xml", stylesXml()}, {"content.xml", content}});
        }) << ok << true << 0 << false;

        // None of the three names is a member of the archive. A chapter that still referred to one
        // of them would be reported by unresolvedNames(), so the references have to go along with
        // the pictures.
        QTest::newRow("picture paths outside the archive")
            << doc(frameFor("../../../etc/passwd") + frameFor("/etc/hostname")
                   + frameFor("Pictures/" + QByteArray(5000, 'p') + ".png"))
            << ok << false << 0 << false;
        QTest::newRow("5,000-character style name")
            << doc("<text:p text:style-name=\"" + QByteArray(5000, 'S') + "\">x</text:p>",
                   "<style:style style:name=\"" + QByteArray(5000, 'S')
                       + "\" style:family=\"paragraph\">"
                         "<style:text-properties fo:font-weight=\"bold\"/></style:style>")
            << ok << false << 0 << false;
        // cases() turns heading images on, so this single word of 1,048,576 letters meets that
        // option as well as the text handling.
        QTest::newRow("1 MB heading") << doc("<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">"
                                             + QByteArray(1 << 20, 'H') + "</text:h>" + para("x"))
                                      << ok << false << 0 << false;
        QByteArray many;
        // Levels go 1, 2, 3 and back to 1, so the headings nest and close again all through the
        // book.
        for (int i = 0; i < 10000; ++i)
            many += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"" + QByteArray::number(1 + i % 3)
                + "\">H" + QByteArray::number(i) + "</text:h>" + para("p");
        QTest::newRow("10,000 headings") << doc(many) << ok << false << 0 << false;
        QTest::newRow("note inside a note, heading inside a note")
            << doc("<text:h text:outline-level=\"1\">A</text:h><text:p>x<text:note><text:note-body><text:p>n1"
                   "<text:note><text:note-body><text:p>n2</text:p></text:note-body></text:note>"
                   "</text:p><text:h text:outline-level=\"1\">In note</text:h></text:note-body></text:note>y</text:p>"
                   "<text:h text:outline-level=\"1\">B</text:h>"
                   + para("z"))
            << ok << false << 0 << false;
        // The first three are cut off in or right after their headers. The drawing is valid but
        // claims 2,000,000,000 units each way, and drawing it at that size in the Kindle flavour
        // would go far past the bound.
        QTest::newRow("pictures with short or lying data") << doc(
            frameFor("Pictures/a.png") + frameFor("Pictures/b.gif") + frameFor("Pictures/c.jpg")
                + frameFor("Pictures/d.svg"),
            {},
            {{"Pictures/a.png", pngHeaderOnly()},
             {"Pictures/b.gif", "GIF8"},
             {"Pictures/c.jpg", jpegRunningPastEnd()},
             {"Pictures/d.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2000000000 2000000000\"/>"}})
                                                           << ok << false << 600 << false;
        // 2147483647 is the largest 32-bit signed integer, so adding 1 to this level overflows.
        // The 2,000,000,000 spaces would take about 1,900 MiB even at one byte each, over three
        // times the bound. The drop cap takes its font from style H, so its huge counts meet a
        // huge size.
        QTest::newRow("numbers that multiply or overflow")
            << doc("<text:h text:style-name=\"H\" text:outline-level=\"2147483647\">deep</text:h>"
                   "<text:p text:style-name=\"D\">x<text:s text:c=\"2000000000\"/>y</text:p>",
                   "<style:style style:name=\"H\" style:family=\"paragraph\"><style:text-properties "
                   "fo:font-size=\"2000000000pt\"/></style:style>"
                   "<style:style style:name=\"D\" style:family=\"paragraph\"><style:paragraph-properties>"
                   "<style:drop-cap style:lines=\"1000000\" style:length=\"1000000\" "
                   "style:style-name=\"H\"/></style:paragraph-properties></style:style>")
            << ok << false << 600 << false;
        // Held once it peaks near 30 MiB; a copy per reference would add 56 MiB more.
        QTest::newRow("one large picture referenced 8 times") << Builder([](const QString &p) {
            QByteArray body;
            for (int i = 0; i < 8; ++i)
                body += frameFor("Pictures/big.png");
            QByteArray big = pngHeaderOnly() + QByteArray(8 << 20, '\0');
            return writeZip(p,
                            {{"mimetype", kMime},
                             {"styles.xml", stylesXml()},
                             {"content.xml", contentXml(body)},
                             {"Pictures/big.png", big}});
        }) << ok << false << 64 << false;
        QByteArray manyStyles, manyUses;
        // The parent of a style is the one at half its number, so S59999 reaches S0 through
        // S29999, S14999 and so on in 16 steps. S0 names itself as its parent: following parents
        // must stop at such a loop.
        for (int i = 0; i < 60000; ++i) {
            manyStyles += "<style:style style:name=\"S" + QByteArray::number(i)
                + "\" style:family=\"text\" style:parent-style-name=\"S" + QByteArray::number(i / 2)
                + "\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
            // Every tenth style is used, which gives 6,000 spans, each with a chain of parents to
            // resolve.
            if (i % 10 == 0)
                manyUses += "<text:span text:style-name=\"S" + QByteArray::number(i) + "\">w</text:span>";
        }
        QTest::newRow("60,000 styles") << doc(para(manyUses), manyStyles) << ok << false << 0 << false;
    }

    // Runs one row in both flavours inside this process, then measures memory in separate runs of
    // the program, since the peak of this process would include the tests before it.
    void cases()
    {
        QFETCH(Builder, build);
        QFETCH(int, status);
        QFETCH(bool, truncated);
        QFETCH(int, memoryMiB);
        QFETCH(bool, serialToo);
        QTemporaryDir dir;
        const QString odt = dir.filePath("in.odt");
        QVERIFY(build(odt));
        // Both flavours write to the same path, so for an accepted document the second run also
        // replaces an existing book.
        for (int kindle = 0; kindle < 2; ++kindle) {
            BookOptions o = BookOptions::withDefaults();
            o.embedFonts = o.headingImages = o.dropCapImages = 1;
            o.kindleFlavour = kindle;
            const QString epub = dir.filePath("out.epub");
            const ConvertResult r =
                convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o);
            QCOMPARE(int(r.status), status);
            // A refusal must leave no file behind. As the status is the same in both flavours, no
            // earlier book can be lying there either.
            if (!r.ok()) {
                QVERIFY(!QFile::exists(epub));
                continue;
            }
            QCOMPARE(r.truncated, truncated);
            const auto entries = readZip(epub);
            QVERIFY(!entries.empty());
            const QStringList bad = malformedEntries(entries);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
            const QStringList unresolved = unresolvedNames(entries);
            QVERIFY2(unresolved.isEmpty(), qPrintable(unresolved.join('\n')));
            // Nothing but the two archives is touched.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        }
        // Sanitizers change the memory picture; the plain build guards the bound.
        if (memoryMiB > 0 && !qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            // These runs write mem.epub, a third file, so they have to come after the count of
            // files above.
            for (bool kindle : {false, true}) {
                // A crash or a hang gives -1 and an unreadable report 0, so the lower limit
                // catches both.
                const long peak = convertPeakMiB(odt, dir.filePath("mem.epub"), kindle);
                QVERIFY2(peak > 0 && peak < memoryMiB, qPrintable(QString::number(peak)));
            }
            // Everything on the converting thread, one reading after the other.
            const long peak = serialToo ? convertPeakMiB(odt, dir.filePath("mem.epub"), false, "0") : 1;
            // For rows without serialToo nothing is run and the peak is 1, which is below every
            // bound in the table.
            QVERIFY2(peak > 0 && peak < memoryMiB, qPrintable(QString::number(peak) + " with no workers"));
        }
    }

    // Picture names as a document may hold them: each reference matches its entry, each
    // entry is typed by its bytes, an upper-case SVG is rasterised in the Kindle flavour,
    // and a drawing that declares entities is left out with a warning.
    void pictureNames()
    {
        const QByteArray png = imageBytes("png"), jpeg = imageBytes("jpg");
        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><rect width=\"5\" height=\"5\"/></svg>";
        // Fully expanded, c has only 250 letters (10, then 50, then 250), so the drawing is left
        // out for declaring entities and not for what they grow to.
        const QByteArray bomb =
            "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;\">]><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 9 "
            "9\"><text>&c;</text></svg>";
        // (member name, the name as content.xml writes it in an attribute, data)
        const QList<std::tuple<QString, QByteArray, QByteArray>> pictures {
            {"Pictures/a b#1?.png", "Pictures/a b#1?.png", png},
            {"Pictures/tab\there.PNG", "Pictures/tab&#9;here.PNG", png},
            {QString::fromUtf8("Pictures/\u00e9t\u00e9.jp\u00e9g"),
             QString::fromUtf8("Pictures/\u00e9t\u00e9.jp\u00e9g").toUtf8(), jpeg},
            {"Pictures/line\nend.gif\r", "Pictures/line&#10;end.gif&#13;", QByteArray("GIF89a\x03\x00\x02\x00", 10)},
            {"Pictures/x.SVG", "Pictures/x.SVG", svg},
            {"Pictures/photo.png", "Pictures/photo.png", jpeg},
            {"Pictures/bomb.svg", "Pictures/bomb.svg", bomb},
        };
        Members members {{"mimetype", kMime}, {"styles.xml", stylesXml()}};
        QByteArray body;
        // The archive gets the plain name and content.xml the escaped one. An XML parser turns a
        // bare tab or line break in an attribute into a space, so without the references the two
        // names would differ.
        for (const auto &[member, attribute, data] : pictures) {
            members << qMakePair(member, data);
            body += frameFor(attribute);
        }
        QTemporaryDir dir;
        const QString odt = dir.filePath("names.odt");
        // Position 2 is after styles.xml and before the pictures. It is inserted here because the
        // body is complete only after the loop.
        members.insert(2, qMakePair(QStringLiteral("content.xml"), contentXml(body)));
        QVERIFY(writeZip(odt, members));
        for (int kindle = 0; kindle < 2; ++kindle) {
            BookOptions o = BookOptions::withDefaults();
            o.kindleFlavour = kindle;
            ConvertResult r;
            const auto entries = convert(odt, dir.filePath("names.epub"), &o, &r);
            QVERIFY(r.ok());
            QCOMPARE(r.warnings,
                     std::vector<std::string> {
                         "picture \"Pictures/bomb.svg\" declares XML entities, which readers may expand without bound; "
                         "the book goes without it"});
            const QStringList unresolved = unresolvedNames(entries);
            QVERIFY2(unresolved.isEmpty(), qPrintable(unresolved.join('\n')));
            const QString drawing = kindle ? "image4.jpg" : "image4.svg";
            // The pictures are numbered in the order the text uses them, from 0. The refused
            // drawing comes last and takes no number with it.
            QCOMPARE(entryNames(entries, "OEBPS/images/"),
                     QStringList({"image0.png", "image1.png", "image2.jpg", "image3.gif", drawing, "image5.png"}));
            // The media type follows the bytes: the JPEG named .png is a JPEG.
            const QByteArray opf = entryData(entries, "OEBPS/content.opf");
            // The pattern wants media-type directly after href and a single digit in the name,
            // which is enough for image0 to image5. Other attribute orders in the manifest would
            // leave the list empty and fail the comparison.
            static const QRegularExpression item(
                QStringLiteral("href=\"images/(image\\d\\.\\w+)\" media-type=\"image/([^\"]+)\""));
            QStringList types;
            for (auto it = item.globalMatch(QString::fromUtf8(opf)); it.hasNext();) {
                const auto m = it.next();
                types << m.captured(1) + ' ' + m.captured(2);
            }
            QCOMPARE(types,
                     QStringList({"image0.png png", "image1.png png", "image2.jpg jpeg", "image3.gif gif",
                                  drawing + (kindle ? " jpeg" : " svg+xml"), "image5.png jpeg"}));
            // FF D8 opens a JPEG file, so this shows that the drawing was really turned into
            // pixels and not just renamed.
            if (kindle)
                QVERIFY(entryData(entries, "OEBPS/images/image4.jpg").startsWith("\xFF\xD8"));
            // image6 is the name the refused drawing would have got next; the chapter must not
            // refer to it.
            QVERIFY(!entryData(entries, "OEBPS/text/text0.xhtml").contains("image6"));
        }
    }

    // The cover is held whole, so it obeys the bound of a member: a larger one is not read.
    void oversizedCover()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "in.odt", contentXml(para("text")));
        const QString cover = dir.filePath("cover.png");
        {
            QFile f(cover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The true signature makes the file pass for a PNG by its first bytes, so it is the
            // size that matters.
            QVERIFY(f.write("\x89PNG\r\n\x1a\n", 8) == 8);
            // One byte over the limit, the smallest size that must be refused.
            QVERIFY(f.resize(qint64(ZipSource::kMemberLimit) + 1)); // sparse: no disk used
        }
        BookOptions o = BookOptions::withDefaults();
        o.setCover(QFile::encodeName(cover).constData());
        const QString epub = dir.filePath("out.epub");
        const ConvertResult r =
            convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o);
        // An oversized cover costs the book its cover and adds a warning, but the conversion still
        // succeeds.
        QVERIFY(r.ok());
        QCOMPARE(r.warnings.size(), size_t(1));
        QVERIFY(entryData(readZip(epub), "OEBPS/images/cover.png").isEmpty());
        if (!qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            const long peak = convertPeakMiB(odt, dir.filePath("mem.epub"), false, nullptr, {"--cover", cover});
            QVERIFY2(peak > 0 && peak < 200, qPrintable(QString::number(peak)));
        }
    }

    // Memory and threads running out (here: the address space is too small for the stacks
    // of as many compression threads as asked for) end in one line and exit 1, the old book
    // as it was and no partial file.
    void resourcesRunOut()
    {
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            QSKIP("the sanitizers reserve more address space than any such limit");
        QTemporaryDir dir;
        QByteArray body;
        for (int i = 0; i < 50; ++i)
            body += "<text:h text:outline-level=\"1\">Chapter</text:h>" + para(QByteArray(20000, 'w'));
        const QString odt = makeOdt(dir, "in.odt", contentXml(body));
        const QString epub = dir.filePath("in.epub");
        const QByteArray old = "the previous book";
        {
            QFile f(epub);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Stacks for 64 threads at the usual 8 MiB need 512 MiB of address space, more than the
        // 500,000 KiB (about 488 MiB) that the shell allows below.
        env.insert("MORVELA_ZIP_WORKERS", "64");
        p.setProcessEnvironment(env);
        // The shell sets the limit on itself and then becomes the converter through exec, so the
        // exit code and the error output are the converter's own. $0 carries its path and $@ the
        // document.
        p.start("/bin/sh", {"-c", "ulimit -v 500000 && exec \"$0\" \"$@\"", MORVELA_CONVERT_EXE, odt});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 1, err.constData());
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("not enough memory"), err.constData());
        QCOMPARE(fileBytes(epub), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A conversion killed at any moment leaves the old book as it was and no partial file.
    void killedConversionLeavesOldBook()
    {
        QTemporaryDir dir;
        QByteArray body;
        // 3,000 chapters, each with a heading to be drawn, give the run enough work that the
        // delays below can fall into different stages of it.
        for (int i = 0; i < 3000; ++i)
            body += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Chapter " + QByteArray::number(i)
                + "</text:h>" + para(QByteArray(2000, 'w'));
        const QString odt = makeOdt(dir, "in.odt", contentXml(body),
                                    stylesXml("<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\">"
                                              "<style:text-properties fo:font-size=\"18pt\"/></style:style>"));
        const QString epub = dir.filePath("in.epub");
        const QByteArray old = "the previous book";
        for (int delay : {20, 80, 200, 400}) {
            {
                // Written anew each round, because a run that finished before it was killed has
                // replaced it.
                QFile f(epub);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(old);
            }
            QProcess p;
            p.start(MORVELA_CONVERT_EXE, {"--heading-images", odt});
            QVERIFY(p.waitForStarted());
            QTest::qWait(delay);
            // On Unix this is SIGKILL, which a process cannot catch. No clean-up code runs, so the
            // absence of a partial file must come from the way the book is written.
            p.kill();
            p.waitForFinished();
            // The document and the book, nothing else. Hidden files are counted too, so a leftover
            // with a leading dot would show.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
            QFile f(epub);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            // Either untouched, or (the run finished first) a whole book.
            QVERIFY2(now == old || !readZip(epub).empty(), qPrintable(QString::number(delay)));
        }
    }

    // A part file whose writer is gone (killed between naming the finished file and
    // renaming it, or on a file system without unnamed files) is removed by the next run
    // of the same book; one whose writer may still run is left alone.
    void staleFilesOfKilledRunsRemoved()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "in.odt", contentXml(para("x")));
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        // Read while the QProcess still counts as running, since it returns 0 once the end is
        // noticed. After waitForFinished() the number belongs to no process, unless the system
        // gives it out again.
        const QByteArray dead = QByteArray::number(gone.processId());
        gone.waitForFinished();
        const QByteArray alive = QByteArray::number(QCoreApplication::applicationPid());
        auto plant = [&](const QByteArray &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write("partial") == 7;
        };
        // Each name differs in one respect from the file that is to go, the one with the dead
        // writer and -0, so each tests one condition for leaving a file alone.
        const QByteArrayList kept {
            "book.epub.part-" + alive + "-0", // its writer runs
            "book.epub.part-" + dead + "-1", // locked: its writer runs on another machine
            "other.epub.part-" + dead + "-0", // another book
            "book.epub.part-" + dead, // not a name of ours
        };
        for (const QByteArray &name : kept + QByteArrayList {"book.epub.part-" + dead + "-0"})
            QVERIFY(plant(name));
        // The lock lasts only as long as this file is open, so the object has to live until the
        // conversion is over. LOCK_NB makes the call fail at once instead of waiting.
        QFile locked(dir.filePath(kept[1]));
        QVERIFY(locked.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(locked.handle(), LOCK_EX | LOCK_NB), 0);

        BookOptions o = BookOptions::withDefaults();
        const QString epub = dir.filePath("book.epub");
        QVERIFY(convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o).ok());
        QStringList expected {"book.epub", "in.odt"};
        for (const QByteArray &name : kept)
            expected << QString::fromLatin1(name);
        // The directory is listed by name, and where the process numbers fall in that order
        // changes from run to run. The exact comparison also shows that the one stale file is
        // gone.
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
