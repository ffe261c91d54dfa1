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

    // kindlegen gets the Kindle-flavoured book at the output path, named by an argument
    // list; the plain book replaces it afterwards. The stand-in lives in a folder whose
    // name holds spaces and a double quote, which no quoting could carry.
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
                                "cp \"$here/state.txt\" \"$here/state-seen.txt\"\n"));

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
        QCOMPARE(readText(toolDir + "/args.txt"), epub + "\n-c1\n");
        // While kindlegen ran, the file at the path was the first run's book.
        QCOMPARE(readText(toolDir + "/state-seen.txt"), QString("1"));
        QVERIFY(!calls[0].bookHash.isEmpty());
        QCOMPARE(fileHash(toolDir + "/seen.epub"), calls[0].bookHash);
        QCOMPARE(fileHash(epub), calls[1].bookHash);
        QVERIFY(!readZip(epub).empty());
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
        QFETCH(QString, source);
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
            QTEST(QFile::decodeName(paths[2 * i + 1].c_str()), "output");
        }
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
    }

    void failureShownOverConvert()
    {
        QTemporaryDir dir;
        const QString odt = dir.filePath("letter.odt");
        {
            QFile f(odt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just text");
        }
        const QString toolDir = dir.filePath("tool");
        QVERIFY(QDir().mkpath(toolDir));
        const QString tool = toolDir + "/kindlegen";
        QVERIFY(writeTool(tool, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"));
        Dialog d;
        d.show();
        d.odtFileLabel->setText(odt);
        d.kindlegenLabel->setText(tool);
        d.convertButton->click();
        QCOMPARE(QToolTip::text(),
                 QString("The book was not written: not a zip archive (not an OpenDocument Text "
                         "file)."));
        // No Kindle book is made from whatever the failed run left at the path.
        QVERIFY(!QFile::exists(toolDir + "/ran"));
        QVERIFY(!QFile::exists(dir.filePath("letter.epub")));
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
