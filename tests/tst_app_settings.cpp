// The settings file: its exact form, the round trip, and what reading forgives.
#include "app/dialog.h"
#include "app/label.h"
#include "apptest.h"
#include "testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// Checks the settings file both as exact bytes and through the fields of the window. A test writes
// config.xml by hand or lets one Dialog save it, then builds a fresh Dialog, whose fields show
// what was read back. The temporary home is shared by the whole run, and init() empties the
// settings folder before each test and each data row, so no test starts from another's file.
class TestAppSettings : public QObject {
    Q_OBJECT
    QTemporaryDir home;

    QString folder() const { return home.path() + "/Morvela"; }

    // Puts a hand-made file where the next Dialog looks for it. The QFile closes when it goes out
    // of scope here, so the bytes are on disk before the caller builds its Dialog.
    void writeConfig(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(folder()));
        QFile f(Dialog::configPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QByteArray readConfig() { return testutil::fileBytes(Dialog::configPath()); }

    // Calls the slot by name through the meta-object, which works whatever its access level. A
    // renamed or removed slot makes invokeMethod return false and fails the check.
    static void save(Dialog &d) { QVERIFY(QMetaObject::invokeMethod(&d, "saveConfig")); }

private slots:
    void initTestCase() { QVERIFY(apptest::useHome(home)); }
    void init()
    {
        QFile::remove(folder()); // a plain file left by unwritableFolder
        // Covers the usual case, a folder left by an earlier test. With the plain file already
        // gone, whichever of the two is absent costs nothing.
        QDir(folder()).removeRecursively();
    }

    void firstSaveCreatesFolderAndFile()
    {
        // The path is compared first, since readConfig() and writeConfig() both rely on it lying
        // in the temporary home.
        QCOMPARE(Dialog::configPath(), folder() + "/config.xml");
        Dialog d;
        save(d);
        // Byte for byte: four spaces of indent, empty values as an open and close pair, a newline
        // at the end. A first start writes EPUB3 but no UpdateCheck element; that one appears
        // after a change, as olderFileKeepsItsBytes shows.
        QCOMPARE(readConfig(),
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Morvela>\n"
                            "    <ODTfile></ODTfile>\n"
                            "    <Title></Title>\n"
                            "    <Author></Author>\n"
                            "    <Publisher></Publisher>\n"
                            "    <ISBN></ISBN>\n"
                            "    <Cover></Cover>\n"
                            "    <EmbedFont>false</EmbedFont>\n"
                            "    <HeaderImage>false</HeaderImage>\n"
                            "    <DropCapImage>false</DropCapImage>\n"
                            "    <Kindlegen></Kindlegen>\n"
                            "    <BookFormat>EPUB3</BookFormat>\n"
                            "</Morvela>\n"));
    }

    // A file from before the format choice and the update switch: the book stays EPUB 2,
    // the check stays on, and the file keeps its bytes while the user changes neither.
    // Once changed, the keys are written, and kept when changed back.
    void olderFileKeepsItsBytes()
    {
        const QByteArray older("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<Morvela>\n"
                               "    <ODTfile>/docs/novel.odt</ODTfile>\n"
                               "    <Title>Novel</Title>\n"
                               "    <Author>Ann</Author>\n"
                               "    <Publisher></Publisher>\n"
                               "    <ISBN></ISBN>\n"
                               "    <Cover></Cover>\n"
                               "    <EmbedFont>true</EmbedFont>\n"
                               "    <HeaderImage>false</HeaderImage>\n"
                               "    <DropCapImage>false</DropCapImage>\n"
                               "    <Kindlegen></Kindlegen>\n"
                               "</Morvela>\n");
        writeConfig(older);
        {
            Dialog d;
            // A file without the key gives the plain format, while no file at all gives EPUB 3. An
            // old book is therefore not switched to another format by opening the program.
            QCOMPARE(d.formatBox->currentData().toString(), QString(Dialog::bookFormatPlain));
            QVERIFY(d.updateCheckBox->isChecked());
            save(d);
        }
        QCOMPARE(readConfig(), older);

        {
            Dialog d;
            // findData() gives -1 for a format the box does not hold, which would clear the
            // choice, and the byte comparison below would fail.
            d.formatBox->setCurrentIndex(d.formatBox->findData(Dialog::bookFormatStoreReady));
            d.updateCheckBox->setChecked(false);
            save(d);
        }
        QByteArray changed = older;
        // The new elements are expected just before the closing tag, format first and update
        // switch second, with all earlier lines as they were.
        changed.replace("</Morvela>",
                        "    <BookFormat>EPUB2Strict</BookFormat>\n"
                        "    <UpdateCheck>false</UpdateCheck>\n</Morvela>");
        QCOMPARE(readConfig(), changed);
        {
            Dialog d;
            QCOMPARE(d.formatBox->currentData().toString(), QString(Dialog::bookFormatStoreReady));
            QVERIFY(!d.updateCheckBox->isChecked());
            // Both values go back to what a missing key means, so the file could do without the
            // keys again. They must stay all the same.
            d.formatBox->setCurrentIndex(d.formatBox->findData(Dialog::bookFormatPlain));
            d.updateCheckBox->setChecked(true);
            save(d);
        }
        // The second pattern includes the closing tag's name because HeaderImage and DropCapImage
        // are also false and must not be changed along with it.
        changed.replace("EPUB2Strict", "EPUB2").replace(">false</UpdateCheck", ">true</UpdateCheck");
        QCOMPARE(readConfig(), changed);
    }

    // A format this build writes is taken; one it does not know leaves the choice at EPUB 2.
    void storedFormat_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("chosen");
        // EPUB3 differs from the choice a file without the key gives, so this row passes only if
        // the stored value was really taken.
        QTest::newRow("EPUB 3") << QByteArray("EPUB3") << QString(Dialog::bookFormatEpub3);
        QTest::newRow("unknown") << QByteArray("PDF") << QString(Dialog::bookFormatPlain);
    }
    void storedFormat()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, chosen);
        writeConfig("<Morvela><BookFormat>" + value + "</BookFormat></Morvela>");
        Dialog d;
        QCOMPARE(d.formatBox->currentData().toString(), chosen);
    }

    void roundTrip()
    {
        {
            Dialog d;
            d.odtFileLabel->setText("/home/me/Bücher/my book.odt");
            // Holds the characters XML treats specially, both kinds of quote and an accented
            // letter, so that escaping and encoding are tried together.
            d.titleEdit->setText("Salt & Pepper <Vol. \"1\"> l'été");
            d.authorEdit->setText("Ann Ö");
            d.publisherEdit->setText("P&P");
            d.isbnEdit->setText("978-3-16-148410-0");
            d.coverLabel->setText("/pics/cover.png");
            d.embedFontsBox->setChecked(true);
            d.dropCapImagesBox->setChecked(true);
            d.kindlegenLabel->setText("/opt/kindle gen/kindlegen");
            save(d);
        }
        const QByteArray file = readConfig();
        // The ampersand, angle brackets and double quotes are escaped; the apostrophe and the
        // accented letter stand as they are.
        QVERIFY(file.contains("<Title>Salt &amp; Pepper &lt;Vol. &quot;1&quot;&gt; l'été</Title>"));
        // The heading box was the one of three left unticked, so a mix-up between the three keys
        // would show here or in the checks below.
        QVERIFY(file.contains("<HeaderImage>false</HeaderImage>"));

        Dialog d;
        QCOMPARE(d.odtFileLabel->text(), QString("/home/me/Bücher/my book.odt"));
        QCOMPARE(d.titleEdit->text(), QString("Salt & Pepper <Vol. \"1\"> l'été"));
        QCOMPARE(d.authorEdit->text(), QString("Ann Ö"));
        QCOMPARE(d.publisherEdit->text(), QString("P&P"));
        QCOMPARE(d.isbnEdit->text(), QString("978-3-16-148410-0"));
        QCOMPARE(d.coverLabel->text(), QString("/pics/cover.png"));
        QCOMPARE(d.kindlegenLabel->text(), QString("/opt/kindle gen/kindlegen"));
        QVERIFY(d.embedFontsBox->isChecked());
        QVERIFY(!d.headingImagesBox->isChecked());
        QVERIFY(d.dropCapImagesBox->isChecked());
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("embed");
        QTest::addColumn<bool>("header");

        // Keys are found by name at any depth and under any root: EmbedFont sits one level down,
        // Author two, and Title comes last. The unknown x element is passed over.
        QTest::newRow("another order, nested, unknown keys")
            << QByteArray("<?xml version=\"1.0\"?><Settings><Other><EmbedFont>true</EmbedFont>"
                          "<x>skip</x></Other><deep><deeper><Author>A</Author></deeper></deep>"
                          "<Title>T</Title></Settings>")
            << "T"
            << "A" << true << false;
        QTest::newRow("later key wins") << QByteArray("<M><Title>one</Title><Title>two</Title></M>") << "two"
                                        << "" << false << false;
        // What was complete before the cut is kept, here the title and the header switch. The
        // author, cut inside its text, stays empty instead of becoming "Cut o".
        QTest::newRow("truncated in the middle")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvela>\n"
                          "    <Title>Kept</Title>\n    <HeaderImage>true</HeaderImage>\n"
                          "    <Author>Cut o")
            << "Kept"
            << "" << false << true;
        // The mismatched end tag spoils the author, and EmbedFont after it is not reached, so the
        // box stays unticked although the file says true.
        QTest::newRow("error stops the reading")
            << QByteArray("<M><Title>Kept</Title><Author>A</Wrong><EmbedFont>true</EmbedFont></M>") << "Kept"
            << "" << false << false;
        // A value must be plain text. The b element inside the title loses the title and ends the
        // reading, so the author after it is lost too.
        QTest::newRow("child element is an error")
            << QByteArray("<M><Title>x<b>y</b></Title><Author>A</Author></M>") << ""
            << "" << false << false;
        // Three near misses: a capital letter, a leading blank and the number 1. The last one
        // concerns the drop cap box, which reading() checks outside the table.
        QTest::newRow("only exactly true checks")
            << QByteArray("<M><EmbedFont>True</EmbedFont><HeaderImage> true</HeaderImage>"
                          "<DropCapImage>1</DropCapImage></M>")
            << ""
            << "" << false << false;
        QTest::newRow("not XML at all") << QByteArray("\x01\x02garbage") << ""
                                        << "" << false << false;
    }
    void reading()
    {
        QFETCH(QByteArray, file);
        writeConfig(file);
        Dialog d;
        QTEST(d.titleEdit->text(), "title");
        QTEST(d.authorEdit->text(), "author");
        QTEST(d.embedFontsBox->isChecked(), "embed");
        QTEST(d.headingImagesBox->isChecked(), "header");
        // No row expects this box to be ticked, so it has no column of its own.
        QVERIFY(!d.dropCapImagesBox->isChecked());
    }

    // A folder that cannot be made is skipped without a word.
    void unwritableFolder()
    {
        // A plain file with the folder's name stops the folder from being made even when the tests
        // run as root, whom permission bits would not stop.
        QFile blocker(folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Dialog d;
        QSignalSpy saved(&d, &Dialog::configSaved);
        save(d);
        // configSaved stands for a file really written, so a save that fails must not send it.
        QCOMPARE(saved.count(), 0);
        QVERIFY(QFileInfo(folder()).isFile());
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
