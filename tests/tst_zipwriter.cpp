// The EPUB writer: the same archive bytes whatever the number of compression workers,
// mimetype first and stored, discarded files removed, failed writes reported. And the
// source reader's lookup of a member by name.
#include "zip/zipio.h"
#include "base/growingtext.h"
#include "testutil.h"
#include "zipmaker.h"

#include <QtTest>

#include <minizip/unzip.h>

#include <csignal>
#include <sched.h>
#include <sys/resource.h>

using namespace morvela;
using namespace testutil;

namespace {

std::string path(const QTemporaryDir &dir, const char *name)
{
    return QFile::encodeName(dir.filePath(QString::fromUtf8(name))).toStdString();
}

// Prose-like text, so the deflate streams have long matches and several blocks.
std::string prose(size_t size, uint32_t seed)
{
    static const char *const words[] = {"the",   "lamp",  "keeper",  "wind",  "harbour", "stair", "brass", "vessel",
                                        "grey",  "water", "évening", "light", "of",      "and",   "she",   "climbed",
                                        "tower", "sea",   "rope",    "quay",  "storm",   "bay",   "log",   "hour"};
    std::string s;
    while (s.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        s += words[(seed >> 16) % 24];
        s += (seed >> 8) % 9 == 0 ? ".</p>\n<p class=\"t\">" : " ";
    }
    s.resize(size);
    return s;
}

std::string noise(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (char &c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Enough entries to keep every worker busy, in the kinds the driver writes: the stored
// mimetype, chapters written block by block, whole entries, an empty one, pictures that
// do not compress, and one entry too large to be buffered.
// Variants of the same archive: the notes entry and the one too large to be buffered written
// whole or fed to a deflater in uneven slices, and the whole book written after a restart
// that threw away a first try.
enum class Variant { Plain, StreamedNotes, AfterRestart };

void writeBook(ZipWriter &w, Variant variant = Variant::Plain)
{
    if (variant == Variant::AfterRestart) {
        w.writeEntry("mimetype", "application/epub+zip", true);
        w.writeEntry("OEBPS/text/thrown-away.xhtml", prose(300000, 1));
        w.openEntry("OEBPS/text/open.xhtml");
        w.write(prose(1000, 2));
        QVERIFY(w.restart());
    }
    w.writeEntry("mimetype", "application/epub+zip", true);
    for (int i = 0; i < 24; ++i) {
        w.openEntry("OEBPS/text/text" + std::to_string(i) + ".xhtml");
        const std::string text = prose(static_cast<size_t>(1000 + i * 9000), static_cast<uint32_t>(i));
        for (size_t at = 0; at < text.size(); at += 65536)
            w.write(text.data() + at, std::min<size_t>(65536, text.size() - at));
        w.closeEntry();
    }
    if (variant == Variant::StreamedNotes) {
        EntryDeflater notes;
        const std::string text = prose(200000, 99);
        for (size_t at = 0, slice = 1; at < text.size(); at += slice, slice = slice * 3 + 7)
            notes.feed(text.data() + at, std::min(slice, text.size() - at));
        w.writeEntry("OEBPS/text/notes.xhtml", notes);
    } else {
        w.writeStreamedEntry("OEBPS/text/notes.xhtml", prose(200000, 99));
    }
    w.writeEntry("META-INF/container.xml", "");
    w.writeEntry("OEBPS/images/image0.png", noise(150000, 7));
    const std::string block = prose(1u << 16, 5) + noise(1u << 20, 5);
    if (variant == Variant::StreamedNotes) {
        EntryDeflater big(EntryDeflater::Mode::Whole);
        for (int i = 0; i < 9; ++i)
            big.feed(block);
        big.close();
        w.writeEntry("OEBPS/text/big.xhtml", big);
    } else {
        w.openEntry("OEBPS/text/big.xhtml");
        for (int i = 0; i < 9; ++i)
            w.write(block);
        w.closeEntry();
    }
    w.writeEntry("OEBPS/style.css", prose(3000, 3));
    // Entries whose bytes are made on the workers (pictures drawn, drawings rasterised).
    for (int i = 0; i < 12; ++i)
        w.writeMadeEntry("OEBPS/images/made" + std::to_string(i) + ".png",
                         prose(static_cast<size_t>(5000 * i), static_cast<uint32_t>(40 + i)), [i](std::string &data) {
                             data = noise(static_cast<size_t>(i * 3000), static_cast<uint32_t>(i)) + data;
                         });
}

} // namespace

class TestZipWriter : public QObject {
    Q_OBJECT
private slots:
    void sameBytesWithAnyWorkers()
    {
        QTemporaryDir dir;
        QByteArray reference;
        for (int workers : {0, 1, 2, 7}) {
            for (Variant variant : {Variant::Plain, Variant::StreamedNotes, Variant::AfterRestart}) {
                const std::string p = path(dir, "book.epub");
                ZipWriter w;
                QVERIFY(w.create(p, workers));
                writeBook(w, variant);
                QVERIFY(w.finish());
                const QByteArray bytes = fileBytes(QFile::decodeName(p.c_str()));
                if (reference.isEmpty()) {
                    reference = bytes;
                    continue;
                }
                QCOMPARE(bytes.size(), reference.size());
                QVERIFY2(
                    bytes == reference,
                    qPrintable(QStringLiteral("%1 workers, variant %2").arg(workers).arg(static_cast<int>(variant))));
            }
        }

        // The archive reads back, in order, mimetype first: stored, its 20 bytes right
        // after the first local header; every other entry deflated at the top level.
        QVERIFY(reference.startsWith("PK\x03\x04"));
        QCOMPARE(reference.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(reference.mid(38, 20), QByteArray("application/epub+zip"));
        const auto entries = readZip(dir.filePath("book.epub"));
        QCOMPARE(entries.size(), size_t(42));
        QCOMPARE(entries[0].name, QStringLiteral("mimetype"));
        QCOMPARE(entries[0].method, 0);
        QCOMPARE(entries[0].size, quint64(20));
        // Deflated where that saves enough, else stored (the noise picture, the empty
        // entries); the notes and the entry too large to be buffered are streamed at zlib's
        // level 9.
        for (size_t i = 1; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            const bool incompressible = e.data.isEmpty() || e.name == QLatin1String("OEBPS/images/image0.png");
            QVERIFY2(e.intact, qPrintable(e.name));
            QCOMPARE(e.method, incompressible ? 0 : 8);
            QCOMPARE(e.maxLevel,
                     e.name == QLatin1String("OEBPS/text/big.xhtml")
                         || e.name == QLatin1String("OEBPS/text/notes.xhtml"));
        }
        QCOMPARE(entries[5].name, QStringLiteral("OEBPS/text/text4.xhtml"));
        QCOMPARE(entries[5].data, QByteArray::fromStdString(prose(1000 + 4 * 9000, 4)));
        QCOMPARE(entries[26].data.size(), 0);
        QCOMPARE(entries[28].data.size(), 9 * ((1 << 16) + (1 << 20)));
        QCOMPARE(entries[29].name, QStringLiteral("OEBPS/style.css"));
        QCOMPARE(entries[30].data.size(), 0);
        QCOMPARE(entries[33].name, QStringLiteral("OEBPS/images/made3.png"));
        QCOMPARE(entries[33].data, QByteArray::fromStdString(noise(9000, 3) + prose(15000, 43)));
    }

    // A batch sets each conversion's share of the cores in place of the environment.
    void workerCountSetByTheProgram()
    {
        QTemporaryDir dir;
        auto created = [&](int workers) {
            ZipWriter w;
            w.create(path(dir, "w.zip"), workers);
            return w.workers();
        };
        QCOMPARE(created(0), 0);
        QCOMPARE(created(3), 3);
        QCOMPARE(created(-1), std::min(usableCores(), 64));
        QCOMPARE(created(1000), 64);
    }

    // Every entry, written directly, stored, or by the workers, is dated 1980-01-01 00:00 in
    // its local header and in the directory: day and month 0 are no DOS date.
    void entriesCarryAValidDate()
    {
        QTemporaryDir dir;
        for (int workers : {0, 2}) {
            const std::string p = path(dir, "dated.zip");
            {
                ZipWriter w;
                QVERIFY(w.create(p, workers));
                w.writeEntry("mimetype", "application/epub+zip", true);
                w.writeEntry("OEBPS/a.txt", prose(5000, 1));
                w.openEntry("OEBPS/b.txt");
                w.write(prose(300, 2));
                w.closeEntry();
                QVERIFY(w.finish());
            }
            const QByteArray bytes = fileBytes(QFile::decodeName(p.c_str()));
            auto le32 = [&](int at) {
                return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8
                    | quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
            };
            int locals = 0, central = 0;
            for (int at = bytes.indexOf("PK"); at >= 0; at = bytes.indexOf("PK", at + 1)) {
                if (bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4)) {
                    QCOMPARE(le32(at + 10), quint32(0x00210000));
                    ++locals;
                } else if (bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4)) {
                    QCOMPARE(le32(at + 12), quint32(0x00210000));
                    ++central;
                }
            }
            QCOMPARE(locals, 3);
            QCOMPARE(central, 3);
        }
    }

    // A name that is not ASCII carries the UTF-8 flag (bit 11), or readers take it for code
    // page 437; an ASCII name keeps the flags it always had. Both the direct and the
    // worker path write the flag.
    void nonAsciiNamesMarkedUtf8()
    {
        QTemporaryDir dir;
        for (int workers : {0, 2}) {
            const std::string p = path(dir, "names.zip");
            {
                ZipWriter w;
                QVERIFY(w.create(p, workers));
                w.writeEntry("mimetype", "application/epub+zip", true);
                w.writeEntry("OEBPS/plain.txt", "a");
                w.writeEntry("OEBPS/\xc3\xa9t\xc3\xa9.txt", "b");
                QVERIFY(w.finish());
            }
            unzFile zip = unzOpen(p.c_str());
            QVERIFY(zip);
            QStringList flags;
            for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
                unz_file_info info {};
                QCOMPARE(unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
                QByteArray name(int(info.size_filename), '\0');
                unzGetCurrentFileInfo(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
                flags
                    << QStringLiteral("%1 %2").arg(QString::fromUtf8(name)).arg(info.flag & (1u << 11) ? "utf8" : "-");
            }
            unzClose(zip);
            QCOMPARE(
                flags,
                QStringList({"mimetype -", "OEBPS/plain.txt -", QString::fromUtf8("OEBPS/\u00e9t\u00e9.txt utf8")}));
        }
    }

    void discardRemovesTheFile_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("entryOpen");
        QTest::newRow("direct") << 0 << false;
        QTest::newRow("direct, entry open") << 0 << true;
        QTest::newRow("one worker") << 1 << false;
        QTest::newRow("parallel") << 4 << false;
        QTest::newRow("parallel, entry open") << 4 << true;
    }
    void discardRemovesTheFile()
    {
        QFETCH(int, workers);
        QFETCH(bool, entryOpen);
        QTemporaryDir dir;
        const std::string p = path(dir, "gone.epub");
        {
            ZipWriter w;
            QVERIFY(w.create(p, workers));
            writeBook(w);
            if (entryOpen) {
                w.openEntry("OEBPS/text/last.xhtml");
                w.write(prose(100000, 1));
            }
            w.discard();
            QVERIFY(!QFile::exists(dir.filePath("gone.epub")));
            QVERIFY(!w.isOpen());
        }
        // An unfinished writer that goes out of scope removes its file too.
        {
            ZipWriter w;
            QVERIFY(w.create(p, workers));
            writeBook(w);
        }
        QVERIFY(!QFile::exists(dir.filePath("gone.epub")));
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("direct") << 0;
        QTest::newRow("one worker") << 1;
        QTest::newRow("parallel") << 4;
    }
    void failuresAreReported()
    {
        QFETCH(int, workers);
        QTemporaryDir dir;

        ZipWriter missing;
        QVERIFY(!missing.create(path(dir, "no/such/folder/book.epub"), workers));
        QVERIFY(missing.failed());
        QVERIFY(!missing.finish());

        ZipWriter noEntry;
        QVERIFY(noEntry.create(path(dir, "a.epub"), workers));
        noEntry.write("stray", 5);
        QVERIFY(noEntry.failed());
        QVERIFY(!noEntry.finish());

        // A full disk: the file may not grow past 256 KiB, and the signal that would
        // end the process is ignored, so the writes fail instead.
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 256 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        bool finished = true;
        {
            ZipWriter full;
            if (full.create(path(dir, "full.epub"), workers)) {
                full.writeEntry("mimetype", "application/epub+zip", true);
                for (int i = 0; i < 8; ++i)
                    full.writeEntry("OEBPS/images/image" + std::to_string(i) + ".png",
                                    noise(100000, static_cast<uint32_t>(i)));
                finished = full.finish();
            }
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!finished);
    }

    // Without a setting, one worker per CPU the process may run on (as under taskset),
    // not one per core of the machine.
    void workersFollowTheCpusAllowed()
    {
        cpu_set_t saved;
        QVERIFY(sched_getaffinity(0, sizeof saved, &saved) == 0);
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved))
                cpus.push_back(cpu);
        QTemporaryDir dir;
        for (size_t allowed : {size_t(1), size_t(2)}) {
            if (allowed > cpus.size())
                break;
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < allowed; ++i)
                CPU_SET(cpus[i], &some);
            QVERIFY(sched_setaffinity(0, sizeof some, &some) == 0);
            ZipWriter w;
            const bool created = w.create(path(dir, "a.epub"));
            const int workers = w.workers();
            sched_setaffinity(0, sizeof saved, &saved);
            QVERIFY(created);
            QCOMPARE(workers, int(allowed));
        }
    }

    // The reader finds a member by name as minizip's own case-insensitive lookup does (it
    // looks names up in a directory index made on opening, also past zip's 65,535 members):
    // ASCII letters folded and no others, the first of two names that fold alike,
    // a stored name compared as far as minizip reads it, a name as long as its buffer refused.
    void lookupAsMinizip_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("filler"); // members added before, to pass 65,535
        const QString long255(255 - 4, QLatin1Char('n'));
        const QString long256(256 - 4, QLatin1Char('n'));
        const QString long300(300 - 4, QLatin1Char('n'));
        for (int filler : {0, 70000}) {
            const char *tag = filler ? " (70,000 members)" : "";
            QTest::addRow("ascii folded%s", tag) << QStringList {"Pictures/Img.PNG"} << "pictures/img.png" << filler;
            QTest::addRow("missing%s", tag) << QStringList {"content.xml"} << "styles.xml" << filler;
            if (filler)
                continue;
            QTest::addRow("exact") << QStringList {"mimetype", "content.xml"} << "content.xml" << 0;
            QTest::addRow("accent not folded") << QStringList {"Pictures/\u00c9.png"} << "Pictures/\u00e9.png" << 0;
            QTest::addRow("first of two alike") << QStringList {"a.xml", "A.XML"} << "A.xml" << 0;
            QTest::addRow("255 bytes") << QStringList {long255 + ".xml"} << long255 + ".xml" << 0;
            QTest::addRow("256 bytes refused") << QStringList {long256 + ".xml"} << long256 + ".xml" << 0;
            QTest::addRow("prefix of a longer name")
                << QStringList {long300 + ".xml"} << (long300 + ".xml").left(255) << 0;
        }
    }
    void lookupAsMinizip()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, wanted);
        QFETCH(int, filler);
        QTemporaryDir dir;
        const QString odt = dir.filePath("a.odt");
        {
            ZipMaker zip(odt);
            for (int i = 0; i < filler; ++i)
                QVERIFY(zip.add(QStringLiteral("f/%1").arg(i), QByteArray(), true));
            for (int i = 0; i < names.size(); ++i)
                QVERIFY(zip.add(names[i], QByteArray::number(i), true));
            QVERIFY(zip.close());
        }
        const std::string name = wanted.toStdString();
        // What minizip itself finds.
        QByteArray expected;
        bool found = false;
        {
            unzFile z = unzOpen(QFile::encodeName(odt).constData());
            QVERIFY(z);
            found = unzLocateFile(z, name.c_str(), 2) == UNZ_OK;
            if (found) {
                QCOMPARE(unzOpenCurrentFile(z), UNZ_OK);
                char buf[16];
                const int n = unzReadCurrentFile(z, buf, sizeof buf);
                expected = QByteArray(buf, n);
                unzCloseCurrentFile(z);
            }
            unzClose(z);
        }
        ZipSource reader;
        QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
        QCOMPARE(reader.contains(name), found);
        const Member m = reader.read(name);
        QCOMPARE(m.status, found ? MemberStatus::Ok : MemberStatus::Missing);
        QCOMPARE(QByteArray::fromStdString(m.data), expected);
        // The same through a handle of its own, as content.xml is read beside the walk.
        GrowingText streamed;
        QCOMPARE(reader.stream(name, streamed).status, found ? MemberStatus::Ok : MemberStatus::Missing);
        QCOMPARE(QByteArray::fromStdString(streamed.flatten()), expected);
    }

    // A lookup costs no more in an archive of more members than zip's 16-bit count holds:
    // reading the directory from its start for each would take seconds per hundred.
    void manyMembersLookedUpQuickly()
    {
        QTemporaryDir dir;
        const QString odt = dir.filePath("many.odt");
        const int members = 70000;
        {
            ZipMaker zip(odt);
            for (int i = 0; i < members; ++i)
                QVERIFY(zip.add(QStringLiteral("Pictures/%1.png").arg(i), QByteArray::number(i), true));
            QVERIFY(zip.close());
        }
        QElapsedTimer clock;
        clock.start();
        ZipSource reader;
        QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
        for (int i = members - 200; i < members; ++i) {
            const Member m = reader.read(QStringLiteral("Pictures/%1.png").arg(i).toStdString());
            QCOMPARE(m.status, MemberStatus::Ok);
            QCOMPARE(QByteArray::fromStdString(m.data), QByteArray::number(i));
        }
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed()) + " ms"));
    }

    // An archive whose directory would need more memory than the index may take is refused
    // member by member, not looked up one entry at a time.
    void directoryBeyondTheIndexRefused()
    {
        QTemporaryDir dir;
        const QString odt = dir.filePath("a.odt");
        {
            ZipMaker zip(odt);
            for (int i = 0; i < 100; ++i)
                QVERIFY(zip.add(QStringLiteral("f/%1").arg(i), QByteArray(), true));
            QVERIFY(zip.add("content.xml", "<x/>"));
            QVERIFY(zip.close());
        }
        for (const uint64_t limit : {uint64_t(1) << 20, uint64_t(4096)}) {
            ZipSource reader(ZipSource::kTotalLimit, limit);
            QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
            const bool fits = limit > 4096;
            QCOMPARE(reader.contains("content.xml"), fits);
            QCOMPARE(reader.read("content.xml").status, fits ? MemberStatus::Ok : MemberStatus::TooLarge);
        }
    }

    // A member read whole and the same member streamed end alike: its bytes, or damaged
    // when they are not what its headers state.
    void membersReadWholeOrStreamed_data()
    {
        QTest::addColumn<QByteArray>("raw"); // the member's bytes as stored, deflated
        QTest::addColumn<qint64>("statedSize");
        QTest::addColumn<bool>("crcRight");
        QTest::addColumn<bool>("sound");
        const QByteArray text = QByteArray("the words of a member, over and over. ").repeated(5000);
        const QByteArray packed = deflated(text);
        QTest::newRow("sound") << packed << qint64(text.size()) << true << true;
        QTest::newRow("empty") << deflated({}) << qint64(0) << true << true;
        QTest::newRow("CRC wrong") << packed << qint64(text.size()) << false << false;
        QTest::newRow("stream shorter than stated") << packed << qint64(text.size() + 1) << true << false;
        QTest::newRow("stream longer than stated") << packed << qint64(text.size() - 1) << true << false;
        QTest::newRow("stream cut off") << packed.left(packed.size() / 2) << qint64(text.size()) << true << false;
        QTest::newRow("not deflate data") << text << qint64(text.size()) << true << false;
        QTest::newRow("more than deflate can give") << packed.left(10) << qint64(text.size()) << true << false;
    }
    void membersReadWholeOrStreamed()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, statedSize);
        QFETCH(bool, crcRight);
        QFETCH(bool, sound);
        const QByteArray text = QByteArray("the words of a member, over and over. ").repeated(5000);
        const QByteArray wanted = statedSize == 0 ? QByteArray() : text;
        const uint32_t crc = crcOf(wanted);
        QTemporaryDir dir;
        const QString odt = dir.filePath("a.odt");
        {
            ZipMaker zip(odt);
            QVERIFY(zip.addRaw("m", raw, uint64_t(statedSize), crcRight ? crc : crc ^ 1));
            QVERIFY(zip.close());
        }
        ZipSource reader;
        QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
        const Member whole = reader.read("m");
        GrowingText streamed;
        const MemberStatus streamedStatus = reader.stream("m", streamed).status;
        const MemberStatus expected = sound ? MemberStatus::Ok : MemberStatus::Damaged;
        QCOMPARE(int(whole.status), int(expected));
        QCOMPARE(int(streamedStatus), int(expected));
        if (sound) {
            QCOMPARE(QByteArray::fromStdString(whole.data), wanted);
            QCOMPARE(QByteArray::fromStdString(streamed.flatten()), wanted);
        }
    }

    // The limit of bytes read counts each member once: a picture is read to learn whether
    // the book can hold it and again to store it. Reading a member again has a limit of
    // its own, members read for the first time keep theirs.
    void readLimitCountsMembersOnce_data()
    {
        QTest::addColumn<QByteArray>("reads"); // members a-d, 1 MiB each, in reading order
        QTest::addColumn<QByteArray>("kept"); // + read in full, - too large
        QTest::newRow("each read twice") << QByteArray("abcabc") << QByteArray("++++++");
        QTest::newRow("one read again and again") << QByteArray("aaaaa") << QByteArray("++++-");
        QTest::newRow("more members than the limit") << QByteArray("abcd") << QByteArray("+++-");
    }
    void readLimitCountsMembersOnce()
    {
        QFETCH(QByteArray, reads);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString odt = dir.filePath("a.odt");
        {
            ZipMaker zip(odt);
            for (char c : QByteArray("abcd"))
                QVERIFY(zip.add(QString(QLatin1Char(c)), QByteArray(1 << 20, c)));
            QVERIFY(zip.close());
        }
        ZipSource reader((7ull << 20) / 2);
        QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
        QByteArray got;
        for (char c : reads) {
            const MemberStatus status = reader.read(std::string(1, c)).status;
            got += status == MemberStatus::Ok ? '+' : status == MemberStatus::TooLarge ? '-' : '?';
        }
        QCOMPARE(got, kept);
    }
};

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
