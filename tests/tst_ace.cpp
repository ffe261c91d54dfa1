// Ace by DAISY on whole books: the strict books of the sample and of every Writer document,
// both flavours, and the sample's with every switch. Each of their files names its language
// and has a title; what else Ace finds (EPUB 2 has no accessibility metadata) is reported.
// The EPUB 3 books of the same documents have no violation at all.
#include "ace.h"
#include "book/bookoptions.h"
#include "testutil.h"

#include <QDir>
#include <QtTest>

#include <map>

using namespace testutil;

namespace {

struct Book {
    QString name, epub;
};

} // namespace

class TestAce : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::vector<Book> books;

    // Converts into dir; returns false after a failed check.
    bool addBook(const QString &name, const QString &odt, bool strict, bool kindle, bool switches, bool epub3 = false)
    {
        morvela::BookOptions o;
        o.setTitle("The Keeper & the Sea");
        o.setAuthor("Ada Merrow");
        o.setPublisher("Marrow Point Press");
        o.strict = strict;
        o.epub3 = epub3;
        o.kindleFlavour = kindle ? 1 : 0;
        if (switches) {
            o.embedFonts = 1;
            o.headingImages = 1;
            o.dropCapImages = 1;
            QFile cover(dir.filePath(name + "-cover.png"));
            if (!cover.open(QIODevice::WriteOnly) || cover.write(imageBytes("png", 60, 90)) < 0 || !cover.flush()) {
                QTest::qFail("cannot write the cover", __FILE__, __LINE__);
                return false;
            }
            o.setCover(QFile::encodeName(cover.fileName()).constData());
        }
        const QString epub = dir.filePath(name + ".epub");
        if (convert(odt, epub, &o).empty()) {
            QTest::qFail(qPrintable(name + ": no book"), __FILE__, __LINE__);
            return false;
        }
        books.push_back({name, epub});
        return true;
    }

private slots:
    void initTestCase()
    {
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        const QString why = aceUnavailable();
        // Ace comes from the npm registry, which not every machine that builds Morvela can
        // reach: there the checks are skipped, with the reason, unless they are required.
        if (!why.isEmpty() && !qEnvironmentVariableIsSet("MORVELA_REQUIRE_ACE"))
            QSKIP(qPrintable(why + " (set MORVELA_REQUIRE_ACE to make this a failure)"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void strictBooks()
    {
        TestFontList fonts;
        const QString sample = QStringLiteral(MORVELA_SAMPLE_ODT);
        // The default book, whose chapters have neither language nor title, shows that
        // Ace's findings are read at all.
        QVERIFY(addBook("sample, default", sample, false, false, false));
        QVERIFY(addBook("sample, plain", sample, true, false, false));
        QVERIFY(addBook("sample, kindle", sample, true, true, false));
        QVERIFY(addBook("sample, plain, every switch", sample, true, false, true));
        const QDir writer(QStringLiteral(MORVELA_WRITER_FIXTURES));
        const QStringList documents = writer.entryList({QStringLiteral("*.odt")}, QDir::Files, QDir::Name);
        QVERIFY(!documents.isEmpty());
        for (const QString &odt : documents) {
            const QString name = QFileInfo(odt).completeBaseName();
            QVERIFY(addBook(name + ", plain", writer.filePath(odt), true, false, false));
            QVERIFY(addBook(name + ", kindle", writer.filePath(odt), true, true, false));
        }

        QStringList paths;
        for (const Book &b : books)
            paths << b.epub;
        QElapsedTimer timer;
        timer.start();
        const std::vector<AceReport> reports = runAce(paths, dir.filePath("ace"));
        qInfo("Ace checked %d books in %.1f s", int(books.size()), timer.elapsed() / 1000.0);

        QStringList failures;
        std::map<QString, int> byRule;
        for (size_t i = 0; i < books.size(); ++i) {
            const AceReport &r = reports[i];
            if (!r.error.isEmpty()) {
                failures << books[i].name + ": " + r.error;
                continue;
            }
            const bool strict = i > 0;
            for (const AceViolation &v : r.violations) {
                const QString line = books[i].name + ": " + v.line();
                if (strict && (v.rule == "html-has-lang" || v.rule == "document-title"))
                    failures << line;
                else
                    qInfo("%s", qPrintable(line));
                if (strict)
                    ++byRule[v.rule + " (" + v.impact + ")"];
            }
        }
        for (const auto &[rule, count] : byRule)
            qInfo("strict books: %s x%d", qPrintable(rule), count);

        const auto has = [&](const std::vector<AceViolation> &found, const char *rule) {
            return std::any_of(found.begin(), found.end(), [&](const AceViolation &v) { return v.rule == rule; });
        };
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY2(has(reports[0].violations, "html-has-lang") && has(reports[0].violations, "document-title"),
                 "the default book's chapters have no language and no title, but Ace's report does not say so");
    }

    // EPUB 3 books pass with no violation of any impact: the sample with and without every
    // switch and every Writer document, both flavours.
    void epub3Books()
    {
        books.clear();
        TestFontList fonts;
        const QString sample = QStringLiteral(MORVELA_SAMPLE_ODT);
        QVERIFY(addBook("sample, epub3, plain", sample, false, false, false, true));
        QVERIFY(addBook("sample, epub3, kindle", sample, false, true, false, true));
        QVERIFY(addBook("sample, epub3, plain, every switch", sample, false, false, true, true));
        QVERIFY(addBook("sample, epub3, kindle, every switch", sample, false, true, true, true));
        const QDir writer(QStringLiteral(MORVELA_WRITER_FIXTURES));
        const QStringList documents = writer.entryList({QStringLiteral("*.odt")}, QDir::Files, QDir::Name);
        QVERIFY(!documents.isEmpty());
        for (const QString &odt : documents) {
            const QString name = QFileInfo(odt).completeBaseName() + ", epub3";
            QVERIFY(addBook(name + ", plain", writer.filePath(odt), false, false, false, true));
            QVERIFY(addBook(name + ", kindle, every switch", writer.filePath(odt), false, true, true, true));
        }
        QStringList paths;
        for (const Book &b : books)
            paths << b.epub;
        const std::vector<AceReport> reports = runAce(paths, dir.filePath("ace3"));
        QStringList failures;
        for (size_t i = 0; i < books.size(); ++i) {
            if (!reports[i].error.isEmpty())
                failures << books[i].name + ": " + reports[i].error;
            for (const AceViolation &v : reports[i].violations)
                failures << books[i].name + ": " + v.line();
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }
};

QTEST_MAIN(TestAce)
#include "tst_ace.moc"
