// The window: its first start, its look, the file choosers, dragging, the web links
// and the three ways it ends.
#include "app/dialog.h"
#include "app/label.h"
#include "apptest.h"
#include "testutil.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

QPushButton *button(Dialog &d, const QString &text)
{
    for (QPushButton *b : d.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

struct Choice {
    QString caption, start, filter;
};

} // namespace

class TestAppWindow : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() { QVERIFY(apptest::useHome(home)); }
    void init() { QDir(home.path() + "/Morvela").removeRecursively(); }

    void firstStart()
    {
        Dialog d;
        for (QLineEdit *e : {static_cast<QLineEdit *>(d.odtFileLabel), d.titleEdit, d.authorEdit,
                             d.isbnEdit, d.publisherEdit, static_cast<QLineEdit *>(d.coverLabel),
                             static_cast<QLineEdit *>(d.kindlegenLabel)})
            QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
        QVERIFY(!d.embedFontsBox->isChecked());
        QVERIFY(!d.headingImagesBox->isChecked());
        QVERIFY(!d.dropCapImagesBox->isChecked());
        QVERIFY(d.downloadButton->isHidden());
        QCOMPARE(d.focusWidget(), button(d, "Open .odt"));
        // Reading settings is not writing them.
        QVERIFY(!QFile::exists(Dialog::configPath()));
    }

    void look()
    {
        Dialog d;
        QCOMPARE(d.versionLabel->text(), QString("Morvela - Beta 3.33"));
        QCOMPARE(d.versionLabel->objectName(), QString("version"));
        QVERIFY(d.versionLabel->isReadOnly());
        QVERIFY(!d.versionLabel->hasFrame());
        QCOMPARE(d.windowTitle(), QString("Morvela"));
        QCOMPARE(d.size(), QSize(561, 726));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(d.testAttribute(Qt::WA_AlwaysShowToolTips));
        QCOMPARE(d.styleSheet(),
                 QString("QWidget {font-size:12px; font-family:verdana;}QDialog > QPushButton "
                         "{background-color: #b0b0b0;}QCheckBox::indicator:unchecked{border: 1px "
                         "outset #b0b0b0; background-color:#fff;}QCheckBox::indicator:checked{"
                         "border: 2px inset #b0b0b0; background-color:#444;}QCheckBox, "
                         "QLineEdit#label, QLineEdit#version {background:#e5e5e5;}QLineEdit "
                         "{background-color: #fff;}QLineEdit#version {font-size:15px; "
                         "font-weight:bold;}QPushButton#don {background-color: #fff;}"
                         "QPushButton#quit {background-color:#242424;border-style:ridge;"
                         "border-width:4px;}"));
        auto *quit = d.findChild<QPushButton *>("quit");
        QVERIFY(quit);
        QCOMPARE(quit->geometry(), QRect(516, 24, 22, 22));
        QCOMPARE(d.findChild<QPushButton *>("don"), button(d, "Donate"));
        auto *grid = qobject_cast<QGridLayout *>(d.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(70, 66, 62, 72));
        QCOMPARE(grid->rowCount(), 14);
        QCOMPARE(grid->itemAtPosition(11, 1)->widget(), d.kindlegenLabel);
        QCOMPARE(grid->itemAtPosition(12, 0)->widget(), d.convertButton);
        QCOMPARE(grid->indexOf(quit), -1);
    }

    // The artwork and the grid must agree: every control on the grey screen, none on
    // the bezel, the corners see-through.
    void controlsOnScreen()
    {
        const QImage frame(":frame.png");
        QCOMPARE(frame.size(), QSize(561, 726));
        QCOMPARE(QImage(":icon").size(), QSize(64, 64));
        QCOMPARE(QImage(":quit.png").size(), QSize(14, 14));
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(frame.pixel(560, 725)), 0);

        Dialog d;
        d.downloadButton->show(); // the widest row 0 there can be
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QLayout *grid = d.layout();
        QVERIFY(grid->count() > 20);
        for (int i = 0; i < grid->count(); ++i) {
            QWidget *w = grid->itemAt(i)->widget();
            const QRect r = w->geometry();
            const QString where = w->metaObject()->className() + QString(" ")
                + (qobject_cast<QAbstractButton *>(w) ? qobject_cast<QAbstractButton *>(w)->text()
                                                      : qobject_cast<QLineEdit *>(w)->text());
            for (const QPoint &p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QVERIFY2(frame.pixelColor(p) == QColor(230, 230, 230), qPrintable(where));
        }
    }

    void fileChoosers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("odt");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("odtAfter");
        QTest::addColumn<QString>("coverAfter");
        const QString odtFilter = "ODT Files (*.odt);;All Files (*)";
        const QString coverFilter = "All Files (*);;Jpeg (*.jpg);;Png (*.png);;Gif (*.gif);;";
        QTest::newRow("open: chosen") << "Open .odt" << "/a/old.odt" << "" << "/b/new.odt"
                                      << "Open ODT file" << "/a/old.odt" << odtFilter
                                      << "/b/new.odt" << "";
        QTest::newRow("open: cancelled keeps") << "Open .odt" << "/a/old.odt" << "/c.png" << ""
                                               << "Open ODT file" << "/a/old.odt" << odtFilter
                                               << "/a/old.odt" << "/c.png";
        QTest::newRow("cover: starts at cover") << "Cover image" << "/docs/book.odt"
                                                << "/pics/c.png" << "/pics/d.jpg"
                                                << "Select cover image" << "/pics/c.png"
                                                << coverFilter << "/docs/book.odt"
                                                << "/pics/d.jpg";
        QTest::newRow("cover: starts in the document's folder")
            << "Cover image" << "/docs/book.odt" << "" << "/docs/c.gif" << "Select cover image"
            << "/docs" << coverFilter << "/docs/book.odt" << "/docs/c.gif";
        QTest::newRow("cover: both empty") << "Cover image" << "" << "" << "" << "Select cover image"
                                           << "" << coverFilter << "" << "";
        QTest::newRow("cover: cancel removes") << "Cover image" << "/docs/book.odt"
                                               << "/pics/c.png" << "" << "Select cover image"
                                               << "/pics/c.png" << coverFilter
                                               << "/docs/book.odt" << "";
    }
    void fileChoosers()
    {
        QFETCH(QString, button);
        QFETCH(QString, odt);
        QFETCH(QString, cover);
        QFETCH(QString, answer);
        Dialog d;
        d.odtFileLabel->setText(odt);
        d.coverLabel->setText(cover);
        QList<Choice> asked;
        d.chooseFile = [&](QWidget *parent, const QString &caption, const QString &start,
                           const QString &filter) {
            if (parent != &d)
                qWarning("chooser without the window as parent");
            asked.append({caption, start, filter});
            return answer;
        };
        ::button(d, button)->click();
        QCOMPARE(asked.size(), 1);
        QTEST(asked[0].caption, "caption");
        QTEST(asked[0].start, "start");
        QTEST(asked[0].filter, "filter");
        QTEST(d.odtFileLabel->text(), "odtAfter");
        QTEST(d.coverLabel->text(), "coverAfter");
    }

    // The chosen document's title and author go into the fields the user has not typed.
    void openFillsUntypedFields()
    {
        QTemporaryDir dir;
        using testutil::metaXml;
        auto doc = [&](const QString &name, const QByteArray &meta) {
            testutil::Members extra;
            if (!meta.isNull())
                extra.append({"meta.xml", metaXml(meta)});
            return testutil::makeOdt(dir, name, testutil::contentXml("<text:p>x</text:p>"),
                                     testutil::stylesXml(), extra);
        };
        const QString alpha = doc("a.odt", "<dc:title>Alpha &amp; Co</dc:title>"
                                           "<meta:initial-creator>Ann</meta:initial-creator>");
        const QString beta = doc("b.odt", "<dc:title>Beta</dc:title>");
        const QString bare = doc("c.odt", QByteArray());
        QString answer;
        auto open = [&](Dialog &d, const QString &path) {
            answer = path;
            d.chooseFile = [&](QWidget *, const QString &, const QString &, const QString &) {
                return answer;
            };
            button(d, "Open .odt")->click();
            return QStringList{d.titleEdit->text(), d.authorEdit->text()};
        };

        Dialog d;
        QTest::keyClicks(d.authorEdit, "Me");
        QCOMPARE(open(d, alpha), QStringList({"Alpha & Co", "Me"}));
        // What the previous document put there is not the user's: the next one replaces it.
        QCOMPARE(open(d, beta), QStringList({"Beta", "Me"}));
        QCOMPARE(open(d, bare), QStringList({"", "Me"}));
        QCOMPARE(open(d, alpha), QStringList({"Alpha & Co", "Me"}));
        QTest::keyClicks(d.titleEdit, "!");
        QCOMPARE(open(d, beta), QStringList({"Alpha & Co!", "Me"}));
        QCOMPARE(d.odtFileLabel->text(), beta);

        // A field restored from the settings is the user's too.
        Dialog restored;
        restored.titleEdit->setText("Saved");
        QCOMPARE(open(restored, alpha), QStringList({"Saved", "Ann"}));
    }

    void kindlegenChooser()
    {
        Dialog d;
        d.kindlegenLabel->setText("/opt/kindlegen");
        QString answer = "/usr/local/bin/kindlegen";
        QStringList asked;
        d.chooseFile = [&](QWidget *, const QString &caption, const QString &start,
                           const QString &filter) {
            asked << caption << start << filter;
            return answer;
        };
        button(d, "Kindlegen")->click();
        QCOMPARE(asked, QStringList({"Find kindlegen", "/opt/kindlegen", "All Files (*);;"}));
        QCOMPARE(d.kindlegenLabel->text(), answer);
        answer.clear();
        button(d, "Kindlegen")->click();
        QCOMPARE(d.kindlegenLabel->text(), QString("/usr/local/bin/kindlegen"));
    }

    void dragWithAnyButton_data()
    {
        QTest::addColumn<Qt::MouseButton>("mouse");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
    }
    void dragWithAnyButton()
    {
        QFETCH(Qt::MouseButton, mouse);
        Dialog d;
        d.move(100, 100);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QPoint start = d.pos();
        const QPoint grab(20, 300); // left bezel
        QMouseEvent press(QEvent::MouseButtonPress, grab, d.mapToGlobal(grab), mouse, mouse, {});
        QApplication::sendEvent(&d, &press);
        QCOMPARE(d.cursor().shape(), Qt::SizeAllCursor);
        const QPoint to = d.mapToGlobal(grab) + QPoint(40, 25);
        QMouseEvent moveEv(QEvent::MouseMove, d.mapFromGlobal(to), to, Qt::NoButton, mouse, {});
        QApplication::sendEvent(&d, &moveEv);
        QCOMPARE(d.pos(), start + QPoint(40, 25));
        QMouseEvent release(QEvent::MouseButtonRelease, d.mapFromGlobal(to), to, mouse,
                            Qt::NoButton, {});
        QApplication::sendEvent(&d, &release);
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("url");
        QTest::newRow("help") << "Help" << "http://127.0.0.1:1/doc.html";
        QTest::newRow("donate") << "Donate" << "http://127.0.0.1:1/donate.html";
        QTest::newRow("download") << "Download latest" << "http://127.0.0.1:1/download.html";
    }
    void webPages()
    {
        QFETCH(QString, button);
        Dialog d;
        d.titleEdit->setText("Kept");
        QList<QUrl> opened;
        d.openUrl = [&](const QUrl &url) { opened << url; };
        ::button(d, button)->click();
        QCOMPARE(opened.size(), 1);
        QTEST(opened[0].toString(), "url");
        QCOMPARE(d.titleEdit->text(), QString("Kept"));
    }

    // Each way out writes the settings exactly once.
    void closeButtonSavesOnceAndEnds()
    {
        Dialog d;
        d.titleEdit->setText("By the button");
        d.show();
        QSignalSpy saved(&d, &Dialog::configSaved);
        QTimer::singleShot(0, d.findChild<QPushButton *>("quit"), &QPushButton::click);
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); }); // a hang fails, not stalls
        QCOMPARE(QCoreApplication::exec(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(Dialog::configPath()));
        Dialog again;
        QCOMPARE(again.titleEdit->text(), QString("By the button"));
    }

    void closeEventSavesOnce()
    {
        Dialog d;
        d.show();
        QSignalSpy saved(&d, &Dialog::configSaved);
        QVERIFY(d.close());
        QCOMPARE(saved.count(), 1);
        QVERIFY(!d.isVisible());
    }

    void escapeSavesOnce()
    {
        Dialog d;
        d.authorEdit->setText("By Escape");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QSignalSpy saved(&d, &Dialog::configSaved);
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(saved.count(), 1);
        QVERIFY(!d.isVisible());
        Dialog again;
        QCOMPARE(again.authorEdit->text(), QString("By Escape"));
    }
};

QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
