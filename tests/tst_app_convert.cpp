// The Convert button: the request it builds, the kindlegen run between the two books,
// and what it tells the user.
#include "app/dialog.h"
#include "app/label.h"
#include "apptest.h"
#include "epub/bookoptions.h"
#include "testutil.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using namespace testutil;

namespace {

struct Call {
    std::string odt, epub;
    morvela::BookOptions options; // as the converter saw it on entry
    QByteArray bookHash;          // of the file at epub once the run returned
};

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The real converter, watched.
Dialog::Converter recording(QList<Call> &calls, const QString &stateFile = {})
{
    return [&calls, stateFile](const std::string &odt, const std::string &epub,
                               morvela::BookOptions *options) {
        Call call{odt, epub, *options, {}};
        const morvela::ConvertResult r = morvela::convertBook(odt, epub, options);
        call.bookHash = fileHash(QFile::decodeName(epub.c_str()));
        calls << call;
        if (!stateFile.isEmpty()) {
            QFile f(stateFile);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QByteArray::number(options->kindleFlavour));
        }
        return r;
    };
}

void clearTip()
{
    QToolTip::hideText();
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

QString readText(const QString &path)
{
    return QString::fromUtf8(testutil::fileBytes(path));
}

// An executable shell script at path, standing in for kindlegen.
bool writeTool(const QString &path, const QByteArray &script)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(script) == script.size()
        && f.setPermissions(f.permissions() | QFile::ExeOwner);
}

} // namespace

class TestAppConvert : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() { QVERIFY(apptest::useHome(home)); }
    void init() { clearTip(); }

    // kindlegen gets the Kindle-flavoured book under the book's own name in a private folder,
    // named by an argument list; the book's path only ever holds the plain book, and the
    // Kindle book is moved beside it. The stand-in lives in a folder whose name holds spaces
    // and a double quote, which no quoting could carry.
    void kindlegenBetweenTheTwoBooks()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "my book.odt", contentXml("<text:p>Hello</text:p>"));
        const QString toolDir = dir.filePath("kindle \"gen\" tools");
        QVERIFY(QDir().mkpath(toolDir));
        const QString tool = toolDir + "/kindlegen";
        QVERIFY(writeTool(tool, "#!/bin/sh\n"
                                "here=$(dirname \"$0\")\n"
                                "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                                "cp \"$1\" \"$here/seen.epub\"\n"
                                "cp \"$here/state.txt\" \"$here/state-seen.txt\"\n"
                                "echo mobi > \"${1%.epub}.mobi\"\n"));

        Dialog d;
        d.show();
        QList<Call> calls;
        d.convert = recording(calls, toolDir + "/state.txt");
        d.odtFileLabel->setText(odt);
        d.kindlegenLabel->setText(tool);
        d.dropCapImagesBox->setChecked(true);
        d.convertButton->click();

        const QString epub = dir.filePath("my book.epub");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].options.kindleFlavour, 1);
        QCOMPARE(calls[1].options.kindleFlavour, 0);
        const QStringList args = readText(toolDir + "/args.txt").split('\n');
        QCOMPARE(args.size(), 3);
        QVERIFY2(args[0].endsWith("/my book.epub") && args[0] != epub, qPrintable(args[0]));
        QCOMPARE(args[1], QString("-c1"));
        QCOMPARE(QFile::decodeName(calls[0].epub.c_str()), args[0]);
        QCOMPARE(QFile::decodeName(calls[1].epub.c_str()), epub);
        // While kindlegen ran, the last run was the Kindle-flavoured one.
        QCOMPARE(readText(toolDir + "/state-seen.txt"), QString("1"));
        QVERIFY(!calls[0].bookHash.isEmpty());
        QCOMPARE(fileHash(toolDir + "/seen.epub"), calls[0].bookHash);
        QCOMPARE(fileHash(epub), calls[1].bookHash);
        QVERIFY(!readZip(epub).empty());
        QCOMPARE(readText(dir.filePath("my book.mobi")), QString("mobi\n"));
        QVERIFY(!QFile::exists(QFileInfo(args[0]).absolutePath()));
        QCOMPARE(QToolTip::text(), QString());
    }

    void withoutKindlegen()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "two words.odt", contentXml("<text:p>Hi</text:p>"));
        Dialog d;
        d.show();
        QList<Call> calls;
        d.convert = recording(calls);
        d.odtFileLabel->setText(odt);
        d.convertButton->click();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].options.kindleFlavour, 0);
        QCOMPARE(QToolTip::text(), QString("Kindlegen path not provided.\nOnly ePub generated."));
        const auto entries = readZip(dir.filePath("two words.epub"));
        QVERIFY(findEntry(entries, "OEBPS/content.opf"));
        QCOMPARE(malformedEntries(entries), QStringList());
    }

    // What the window puts into the request, run after run.
    void request_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::newRow("odt") << "/books/novel.odt" << "/books/novel.epub";
        QTest::newRow("four characters go, whatever they are")
            << "/books/novel.fodt" << "/books/novel..epub";
        QTest::newRow("spaces and accents") << "/my books/Été 1.odt" << "/my books/Été 1.epub";
    }
    void request()
    {
        QTemporaryDir root; // the Kindle run works in a folder beside the book
        QFETCH(QString, source);
        QVERIFY(QDir().mkpath(root.path() + QFileInfo(source).path()));
        source = root.path() + source;
        Dialog d;
        d.odtFileLabel->setText(source);
        d.titleEdit->setText("Fish & Chips");
        d.authorEdit->clear();
        d.isbnEdit->setText("1 & 2");
        d.publisherEdit->setText("Über");
        d.coverLabel->setText("/pics/front.jpeg");
        d.kindlegenLabel->setText("/nonexistent/kindlegen");
        d.embedFontsBox->setChecked(true);
        d.headingImagesBox->setChecked(true);
        d.dropCapImagesBox->setChecked(true);
        QList<morvela::BookOptions> seen;
        QList<std::string> paths;
        d.convert = [&](const std::string &odt, const std::string &epub,
                        morvela::BookOptions *options) {
            seen << *options;
            paths << odt << epub;
            options->dropCapImages = 0; // as a document without drop caps does
            return morvela::ConvertResult{};
        };
        for (int press = 0; press < 2; ++press)
            d.convertButton->click();

        QCOMPARE(seen.size(), 4);
        for (int i = 0; i < seen.size(); ++i) {
            const morvela::BookOptions &o = seen[i];
            QCOMPARE(o.kindleFlavour, i % 2 == 0 ? 1 : 0);
            QCOMPARE(o.dropCapImages, 1);
            QCOMPARE(o.embedFonts, 1);
            QCOMPARE(o.headingImages, 1);
            QCOMPARE(o.title, std::string("Fish &amp; Chips"));
            QCOMPARE(o.author, std::string("Author"));
            QCOMPARE(o.isbn, std::string("1 & 2"));
            QCOMPARE(o.publisher, std::string("\xc3\x9c" "ber"));
            QCOMPARE(o.coverPath, std::string("/pics/front.jpeg"));
            QCOMPARE(o.coverType, std::string("jpg"));
            QCOMPARE(QFile::decodeName(paths[2 * i].c_str()), source);
            QFETCH(QString, output);
            const QString epub = QFile::decodeName(paths[2 * i + 1].c_str());
            if (o.kindleFlavour)
                QVERIFY2(epub.endsWith("/" + QFileInfo(output).fileName())
                             && epub != root.path() + output, qPrintable(epub));
            else
                QCOMPARE(epub, root.path() + output);
        }
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
    }

    // What went wrong is shown over Convert; a failed Kindle run still leaves the plain book.
    void failureShownOverConvert_data()
    {
        QTest::addColumn<bool>("zip");
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("notice");
        QTest::newRow("not a document: no Kindle book from what the failed run left")
            << false << QByteArray("touch \"$(dirname \"$0\")/ran\"\n")
            << "The book was not written: not a zip archive (not an OpenDocument Text file).";
        QTest::newRow("kindlegen fails") << true << QByteArray("exit 3\n")
            << "The EPUB book was written; the Kindle book was not: kindlegen failed with exit "
               "status 3.";
    }
    void failureShownOverConvert()
    {
        QFETCH(bool, zip);
        QFETCH(QByteArray, tool);
        QTemporaryDir dir;
        QString odt = dir.filePath("letter.odt");
        if (zip) {
            odt = makeOdt(dir, "letter.odt", contentXml("<text:p>Hi</text:p>"));
        } else {
            QFile f(odt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just text");
        }
        const QString toolDir = dir.filePath("tool");
        QVERIFY(QDir().mkpath(toolDir));
        QVERIFY(writeTool(toolDir + "/kindlegen", "#!/bin/sh\n" + tool));
        Dialog d;
        d.show();
        d.odtFileLabel->setText(odt);
        d.kindlegenLabel->setText(toolDir + "/kindlegen");
        d.convertButton->click();
        QTEST(QToolTip::text(), "notice");
        QVERIFY(!QFile::exists(toolDir + "/ran"));
        QCOMPARE(QFile::exists(dir.filePath("letter.epub")), zip);
    }

    void noSourceAsksForOne()
    {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        Dialog d;
        d.show();
        int runs = 0;
        d.convert = [&](const std::string &, const std::string &, morvela::BookOptions *) {
            ++runs;
            return morvela::ConvertResult{};
        };
        d.convertButton->click();
        QDir::setCurrent(before);
        QCOMPARE(runs, 0);
        QCOMPARE(QToolTip::text(), QString("Choose a document first:\npress \"Open .odt\"."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }
};

QTEST_MAIN(TestAppConvert)
#include "tst_app_convert.moc"
