// The Convert button: the request it builds, the kindlegen run between the two books, the
// window staying alive while they are made, and what the result line tells the user.
#include "app/dialog.h"
#include "app/label.h"
#include "apptest.h"
#include "book/bookoptions.h"
#include "testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

#include <atomic>

using namespace testutil;

namespace {

// An environment variable set for the scope, as it was afterwards.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentSetting()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray saved_;
};


struct Call {
    std::string odt, epub;
    morvela::BookOptions options; // as the converter saw it on entry
    QByteArray bookHash; // of the file at epub once the run returned
};

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty hash, so two missing files would compare equal; a test has
    // to rule that out first.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// What a stand-in converter returns for a book it pretends to have written.
morvela::ConvertResult converted()
{
    morvela::ConvertResult r;
    r.status = morvela::ConvertStatus::Ok;
    return r;
}

// The real converter, watched.
Dialog::Converter recording(QList<Call> &calls, const QString &stateFile = {})
{
    return [&calls, stateFile](const std::string &odt, const std::string &epub, morvela::BookOptions *options) {
        Call call {odt, epub, *options, {}};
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

// Presses Convert and lets the event loop run until the books are made.
bool convertAndWait(Dialog &d)
{
    // The spy must exist before the click. wait() reacts to a signal that arrives while it runs,
    // so this relies on conversionFinished coming from the event loop and not from inside click().
    QSignalSpy finished(&d, &Dialog::conversionFinished);
    d.convertButton->click();
    return finished.wait(60000);
}

QString result(const Dialog &d) { return d.resultLine->toPlainText(); }

QString readText(const QString &path) { return QString::fromUtf8(testutil::fileBytes(path)); }

// An executable shell script at path, standing in for kindlegen.
bool writeTool(const QString &path, const QByteArray &script)
{
    QFile f(path);
    // An empty script passes the size check too, as zero bytes written. The file is closed when f
    // goes out of scope, which has to happen before it is run: Linux refuses to execute a file
    // that is still open for writing.
    return f.open(QIODevice::WriteOnly) && f.write(script) == script.size()
        && f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A file chooser that only counts how often it is opened.
Dialog::FileChooser countingChooser(int &asked)
{
    return [&asked](QWidget *, const QString &, const QString &, const QString &) {
        ++asked;
        return QString();
    };
}

} // namespace

class TestAppConvert : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() { QVERIFY(apptest::useHome(home)); }
    void init() { QDir(home.path() + "/Morvela").removeRecursively(); }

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
        QVERIFY(writeTool(tool,
                          "#!/bin/sh\n"
                          "here=$(dirname \"$0\")\n"
                          "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                          "cp \"$1\" \"$here/seen.epub\"\n"
                          "cp \"$here/state.txt\" \"$here/state-seen.txt\"\n"
                          "echo mobi > \"${1%.epub}.mobi\"\n"
                          "echo 'Info(prcgen): done'\n"));

        Dialog d;
        d.show();
        QList<Call> calls;
        d.convert = recording(calls, toolDir + "/state.txt");
        d.odtFileLabel->setText(odt);
        // The kindlegen lines alone: EPUB 2 keeps the default words and says nothing of them.
        d.formatBox->setCurrentIndex(d.formatBox->findData(Dialog::bookFormatPlain));
        d.kindlegenLabel->setText(tool);
        d.dropCapImagesBox->setChecked(true);
        QList<QUrl> opened;
        d.openUrl = [&](const QUrl &url) { opened << url; };
        QVERIFY(convertAndWait(d));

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

        // Both books on the result line, a link to their folder and one to kindlegen's words.
        QCOMPARE(result(d),
                 "Written: " + epub + "\nWritten: " + dir.filePath("my book.mobi")
                     + "\nOpen the folder   kindlegen's output (details)");
        emit d.resultLine->anchorClicked(QUrl("folder"));
        QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(dir.path())}));
        emit d.resultLine->anchorClicked(QUrl("details"));
        auto *details = d.findChild<QDialog *>("kindlegenOutput");
        QVERIFY(details);
        QVERIFY(details->isVisible());
        QCOMPARE(details->findChild<QPlainTextEdit *>()->toPlainText(), QString("Info(prcgen): done\n"));
    }

    // Empty fields, as on the command line: the default output's words in EPUB 2, no
    // placeholder in a store-ready book, and in both an identifier of the book's own rather
    // than one every book without an ISBN shares.
    void withoutKindlegen_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("EPUB 2") << QString(Dialog::bookFormatPlain)
                                << QStringList {"<dc:title>Title</dc:title>", "<dc:publisher>Publisher</dc:publisher>",
                                                "opf:scheme=\"UUID\">urn:uuid:"}
                                << QStringList();
        QTest::newRow("store-ready") << QString(Dialog::bookFormatStoreReady)
                                     << QStringList {"<dc:title>two words</dc:title>", "opf:scheme=\"UUID\">urn:uuid:"}
                                     << QStringList {"<dc:publisher", "<dc:creator"};
    }
    void withoutKindlegen()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "two words.odt", contentXml("<text:p>Hi</text:p>"));
        Dialog d;
        d.show();
        QList<Call> calls;
        d.convert = recording(calls);
        d.odtFileLabel->setText(odt);
        d.formatBox->setCurrentIndex(d.formatBox->findData(format));
        QVERIFY(convertAndWait(d));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].options.kindleFlavour, 0);
        QVERIFY(result(d).startsWith("Written: " + dir.filePath("two words.epub")));
        const auto entries = readZip(dir.filePath("two words.epub"));
        const QByteArray opf = entryData(entries, "OEBPS/content.opf");
        for (const QString &p : present)
            QVERIFY2(opf.contains(p.toUtf8()), qPrintable(p + '\n' + opf));
        for (const QString &a : absent)
            QVERIFY2(!opf.contains(a.toUtf8()), qPrintable(a + '\n' + opf));
        QCOMPARE(malformedEntries(entries), QStringList());
    }

    // What the window puts into the request, run after run.
    void request_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::newRow("odt") << "/books/novel.odt"
                             << "/books/novel.epub";
        QTest::newRow("flat document") << "/books/novel.fodt"
                                       << "/books/novel.epub";
        QTest::newRow("no extension") << "/books/draft"
                                      << "/books/draft.epub";
        QTest::newRow("full stop in a folder only") << "/my.books/draft"
                                                    << "/my.books/draft.epub";
        QTest::newRow("spaces and accents") << "/my books/Été 1.odt"
                                            << "/my books/Été 1.epub";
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
        d.formatBox->setCurrentIndex(d.formatBox->findData(Dialog::bookFormatPlain));
        QList<morvela::BookOptions> seen;
        QList<std::string> paths;
        d.convert = [&](const std::string &odt, const std::string &epub, morvela::BookOptions *options) {
            seen << *options;
            paths << odt << epub;
            options->dropCapImages = 0; // as a document without drop caps does
            return converted();
        };
        for (int press = 0; press < 2; ++press)
            QVERIFY(convertAndWait(d));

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
            QCOMPARE(o.publisher,
                     std::string("\xc3\x9c"
                                 "ber"));
            QCOMPARE(o.coverPath, std::string("/pics/front.jpeg"));
            QCOMPARE(o.coverType, std::string("jpg"));
            QVERIFY(!o.strict);
            QCOMPARE(QFile::decodeName(paths[2 * i].c_str()), source);
            QFETCH(QString, output);
            const QString epub = QFile::decodeName(paths[2 * i + 1].c_str());
            if (o.kindleFlavour)
                QVERIFY2(epub.endsWith("/" + QFileInfo(output).fileName()) && epub != root.path() + output,
                         qPrintable(epub));
            else
                QCOMPARE(epub, root.path() + output);
        }
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
    }

    // Each format the window offers writes the book the converter writes for that request,
    // and the three differ.
    void formatChoiceWritesTheMatchingBook()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "tale.odt", contentXml("<text:p>Once</text:p>"));
        // The EPUB 3 package says the second it was written: both books name the same one.
        const EnvironmentSetting epoch("SOURCE_DATE_EPOCH", "1700000000");
        QSet<QByteArray> opfs;
        for (const char *format : {Dialog::bookFormatPlain, Dialog::bookFormatStoreReady, Dialog::bookFormatEpub3}) {
            const bool strict = format == Dialog::bookFormatStoreReady;
            const bool epub3 = format == Dialog::bookFormatEpub3;
            Dialog d;
            QList<Call> calls;
            d.convert = recording(calls);
            d.odtFileLabel->setText(odt);
            d.formatBox->setCurrentIndex(d.formatBox->findData(format));
            QVERIFY(convertAndWait(d));
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].options.strict, strict);
            QCOMPARE(calls[0].options.epub3, epub3);

            morvela::BookOptions options = morvela::BookOptions::withDefaults();
            options.strict = strict;
            options.epub3 = epub3;
            const auto expected = testutil::convert(odt, dir.filePath("direct.epub"), &options);
            const auto written = readZip(dir.filePath("tale.epub"));
            QCOMPARE(entryNames(written), entryNames(expected));
            for (const auto &entry : expected)
                QVERIFY2(entryData(written, entry.name) == entry.data, qPrintable(entry.name));
            QCOMPARE(malformedEntries(written), QStringList());
            opfs.insert(entryData(written, "OEBPS/content.opf"));
        }
        QCOMPARE(opfs.size(), 3);
    }

    // Enter converts once a document is chosen, wherever the focus is after start-up,
    // and opens no file chooser.
    void enterAfterStartUpConverts_data()
    {
        QTest::addColumn<bool>("typeTitle");
        QTest::addColumn<int>("key");
        QTest::newRow("Return after typing a title") << true << int(Qt::Key_Return);
        QTest::newRow("keypad Enter after typing a title") << true << int(Qt::Key_Enter);
        QTest::newRow("Return at once") << false << int(Qt::Key_Return);
    }
    void enterAfterStartUpConverts()
    {
        QFETCH(bool, typeTitle);
        QFETCH(int, key);
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "start.odt", contentXml("<text:p>Hi</text:p>"));
        {
            Dialog last;
            last.chooseDocument(odt);
            QVERIFY(QMetaObject::invokeMethod(&last, "saveConfig"));
        }
        Dialog d;
        int asked = 0;
        d.chooseFile = countingChooser(asked);
        QList<Call> calls;
        d.convert = recording(calls);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        QVERIFY(d.convertButton->isDefault());
        QWidget *target = QApplication::focusWidget();
        if (typeTitle) {
            QTest::mouseClick(d.titleEdit, Qt::LeftButton);
            QTest::keyClicks(d.titleEdit, "Typed");
            target = d.titleEdit;
        }
        QVERIFY(target);
        QSignalSpy finished(&d, &Dialog::conversionFinished);
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(finished.wait(20000));
        QCOMPARE(asked, 0);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].options.title, std::string(typeTitle ? "Typed" : "Title"));
    }

    // A conversion made with the mouse leaves the focus on Convert, not on Donate: the next
    // Enter converts again and no page opens.
    void focusStaysOffTheWeb()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "click.odt", contentXml("<text:p>Hi</text:p>"));
        Dialog d;
        QList<QUrl> opened;
        d.openUrl = [&](const QUrl &url) { opened << url; };
        QList<Call> calls;
        d.convert = recording(calls);
        d.chooseDocument(odt);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        QSignalSpy finished(&d, &Dialog::conversionFinished);
        QTest::mouseClick(d.convertButton, Qt::LeftButton);
        QVERIFY(finished.wait(20000));
        QCOMPARE(QApplication::focusWidget(), d.convertButton);
        QVERIFY(d.convertButton->isDefault());
        QVERIFY(!d.findChild<QPushButton *>("don")->isDefault());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(finished.wait(20000));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(opened, QList<QUrl>());
    }

    // What went wrong is on the result line; a failed Kindle run still leaves the plain book,
    // and kindlegen's output can be read.
    void failureOnTheResultLine_data()
    {
        QTest::addColumn<bool>("zip");
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("output");
        QTest::newRow("not a document: no Kindle book from what the failed run left")
            << false << QByteArray("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n")
            << "The book was not written: not a zip archive (not an OpenDocument Text file)."
            << "";
        QTest::newRow("kindlegen fails")
            << true << QByteArray("#!/bin/sh\necho 'Error(core): the cover is too small' >&2\nexit 3\n")
            << "Written: %1\nThe Kindle book was not written: kindlegen failed with exit status 3."
               "\nOpen the folder   kindlegen's output (details)"
            << "Error(core): the cover is too small\n";
        QTest::newRow("kindlegen does not start")
            << true << QByteArray()
            << "Written: %1\nThe Kindle book was not written: kindlegen could not be started: %2: Permission denied."
               "\nOpen the folder"
            << "";
    }
    void failureOnTheResultLine()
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
        // An empty script is no program: it cannot be started.
        QVERIFY(writeTool(toolDir + "/kindlegen", tool));
        if (tool.isEmpty())
            QVERIFY(QFile(toolDir + "/kindlegen").setPermissions(QFile::ReadOwner));
        Dialog d;
        d.show();
        d.odtFileLabel->setText(odt);
        // The kindlegen lines alone: EPUB 2 keeps the default words and says nothing of them.
        d.formatBox->setCurrentIndex(d.formatBox->findData(Dialog::bookFormatPlain));
        d.kindlegenLabel->setText(toolDir + "/kindlegen");
        QVERIFY(convertAndWait(d));
        QFETCH(QString, line);
        QCOMPARE(result(d), line.replace("%2", toolDir + "/kindlegen").arg(dir.filePath("letter.epub")));
        QVERIFY(!QFile::exists(toolDir + "/ran"));
        QCOMPARE(QFile::exists(dir.filePath("letter.epub")), zip);
        QTEST(d.kindlegenOutput, "output");
    }

    // The details keep the end of a long output, where kindlegen says what became of the
    // book, from the start of a line, and say that the rest was left out.
    void detailsKeepTheEnd()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "letter.odt", contentXml("<text:p>Hi</text:p>"));
        QVERIFY(writeTool(dir.filePath("kindlegen"),
                          "#!/bin/sh\nyes 'Info: working' | head -n 100000\n"
                          "echo 'Error(core): the cover is too small'; exit 3\n"));
        Dialog d;
        d.show();
        d.odtFileLabel->setText(odt);
        d.kindlegenLabel->setText(dir.filePath("kindlegen"));
        QVERIFY(convertAndWait(d));
        const QString marker = "[… earlier output left out]\n";
        QVERIFY2(d.kindlegenOutput.size() <= 64 * 1024 + marker.size(),
                 qPrintable(QString::number(d.kindlegenOutput.size())));
        QVERIFY(d.kindlegenOutput.startsWith(marker + "Info: working\n"));
        QVERIFY(d.kindlegenOutput.endsWith("Info: working\nError(core): the cover is too small\n"));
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
            return converted();
        };
        d.convertButton->click();
        QDir::setCurrent(before);
        QCOMPARE(runs, 0);
        QCOMPARE(result(d), QString("Choose a document first: press \"Open .odt\"."));
        QVERIFY(d.convertButton->isEnabled());
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A conversion that takes a while: the window answers meanwhile, Convert is disabled,
    // the cursor busy, and neither a second press nor Enter starts another.
    void windowLivesWhileConverting()
    {
        std::atomic<bool> release {false};
        std::atomic<int> runs {0};
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.odtFileLabel->setText("/docs/long book.odt");
        d.convert = [&](const std::string &, const std::string &, morvela::BookOptions *) {
            ++runs;
            for (int i = 0; i < 6000 && !release; ++i)
                QThread::msleep(5);
            morvela::ConvertResult r = converted();
            r.warnings.push_back("font \"Fancy\" is not installed");
            return r;
        };
        QSignalSpy finished(&d, &Dialog::conversionFinished);
        d.convertButton->click();
        QVERIFY(d.isConverting());
        QVERIFY(!d.convertButton->isEnabled());
        QCOMPARE(d.cursor().shape(), Qt::BusyCursor);
        QCOMPARE(result(d), QString("Converting long book.odt ..."));
        bool ticked = false;
        QTimer::singleShot(0, &d, [&] { ticked = true; });
        QTRY_VERIFY(ticked); // the event loop runs

        d.titleEdit->setFocus();
        QTest::keyClicks(d.titleEdit, "Typed meanwhile");
        QCOMPARE(d.titleEdit->text(), QString("Typed meanwhile"));
        QTest::keyClick(d.titleEdit, Qt::Key_Return);
        d.convertButton->click();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(runs.load(), 1);

        release = true;
        QVERIFY(finished.wait(10000));
        QCOMPARE(runs.load(), 1);
        QVERIFY(!d.isConverting());
        QVERIFY(d.convertButton->isEnabled());
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(result(d),
                 QString("Written: /docs/long book.epub\n"
                         "font \"Fancy\" is not installed\nOpen the folder"));
    }

    // Enter in a field converts, even after the cover button had the focus, and opens no
    // file dialog.
    void enterInAFieldConverts()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "note.odt", contentXml("<text:p>Hi</text:p>"));
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        d.odtFileLabel->setText(odt);
        d.coverLabel->setText("/pics/front.png");
        int asked = 0;
        d.chooseFile = countingChooser(asked);
        QList<Call> calls;
        d.convert = recording(calls);
        QPushButton *coverButton = nullptr;
        for (QPushButton *b : d.findChildren<QPushButton *>())
            if (b->text() == "Cover &image")
                coverButton = b;
        QVERIFY(coverButton);
        for (QLineEdit *field : {d.titleEdit, d.publisherEdit}) {
            coverButton->setFocus(); // as a click on it would leave it
            field->setFocus();
            QSignalSpy finished(&d, &Dialog::conversionFinished);
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(finished.wait(20000));
        }
        QCOMPARE(asked, 0);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(d.coverLabel->text(), QString("/pics/front.png"));
    }

    // Closing the window mid-conversion waits for the book: the window goes when the book is
    // whole, and the settings are written once, then.
    void closingWaitsForTheBook_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("close event") << 0;
        QTest::newRow("Escape") << 1;
    }
    void closingWaitsForTheBook()
    {
        QFETCH(int, way);
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "story.odt", contentXml("<text:p>Once</text:p>"));
        std::atomic<bool> release {false};
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.odtFileLabel->setText(odt);
        d.convert = [&](const std::string &o, const std::string &e, morvela::BookOptions *options) {
            for (int i = 0; i < 6000 && !release; ++i)
                QThread::msleep(5);
            return morvela::convertBook(o, e, options);
        };
        QSignalSpy saved(&d, &Dialog::configSaved);
        QSignalSpy finished(&d, &Dialog::conversionFinished);
        d.convertButton->click();
        if (way == 0)
            QVERIFY(!d.close());
        else
            QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(result(d), QString("Finishing the book; the window closes when it is written."));
        release = true;
        QVERIFY(finished.wait(20000));
        QVERIFY(!d.isVisible());
        QCOMPARE(saved.count(), 1);
        QVERIFY(findEntry(readZip(dir.filePath("story.epub")), "OEBPS/content.opf"));
    }
};

// Makes the QApplication and runs the private slots as tests. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestAppConvert)
#include "tst_app_convert.moc"
