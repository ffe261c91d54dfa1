// The window: its first start, its look, the file choosers, dragging, the keyboard, drops,
// the command line, the web links and the ways it ends.
#include "app/arguments.h"
#include "app/dialog.h"
#include "app/frame.h"
#include "app/label.h"
#include "apptest.h"
#include "base/version.h"
#include "testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <cmath>
#include <memory>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

namespace {

// By caption as shown, without the mnemonic's ampersand.
QPushButton *button(Dialog &d, const QString &text)
{
    // Searches at any depth and takes the first match. Dropping every ampersand from the button's
    // text lets tests name it as the user reads it.
    for (QPushButton *b : d.findChildren<QPushButton *>())
        if (QString(b->text()).remove('&') == text)
            return b;
    return nullptr;
}

// One call of the window's file chooser as fileChoosers() records it: the dialog's title, the path
// it opens at and its name filter.
struct Choice {
    QString caption, start, filter;
};

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the gamma curve of one sRGB channel: a straight line for the darkest values, a
        // power curve above them.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The weights add up to 1, so black gives 0 and white gives 1.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop palette, as qt6ct's "darker" scheme gives one.
QPalette darkPalette()
{
    // Roles not set below keep the value of a default QPalette.
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        dark.setColor(role, QColor(50, 50, 50));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(230, 230, 230));
    dark.setColor(QPalette::Link, QColor(120, 170, 255));
    return dark;
}

// Sets the application's palette for as long as it lives.
struct PaletteScope {
    // Initialised before the constructor's body runs, so it holds the palette from before the
    // change. Declare the scope ahead of the Dialog, which then starts with the new palette and is
    // gone before the old one returns.
    QPalette before = QApplication::palette();
    explicit PaletteScope(const QPalette &p) { QApplication::setPalette(p); }
    ~PaletteScope() { QApplication::setPalette(before); }
};

// The part of the screen that panels and docks leave free, in points rather than device pixels.
QSize availableSize(const QWidget &w) { return w.screen()->availableGeometry().size(); }

} // namespace

// Drives the real window from outside: tests build a Dialog, send it clicks, keys, drags and
// drops, and read its fields. The file chooser and the web browser are replaced through the
// chooseFile and openUrl members, so nothing waits for a person or leaves the program. Screens of
// other sizes and the terminal answers need a process of their own. init() removes the settings
// folder before each test and data row, so a Dialog starts as on a first run unless the test
// itself has saved.
class TestAppWindow : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() { QVERIFY(apptest::useHome(home)); }
    void init() { QDir(home.path() + "/Morvela").removeRecursively(); }

    void firstStart()
    {
        Dialog d;
        // The casts give the braced list a single element type, which the compiler needs to deduce
        // it from a mix of Label and QLineEdit pointers.
        for (QLineEdit *e :
             {static_cast<QLineEdit *>(d.odtFileLabel), d.titleEdit, d.authorEdit, d.isbnEdit, d.publisherEdit,
              static_cast<QLineEdit *>(d.coverLabel), static_cast<QLineEdit *>(d.kindlegenLabel)})
            QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
        QVERIFY(!d.embedFontsBox->isChecked());
        QVERIFY(!d.headingImagesBox->isChecked());
        QVERIFY(!d.dropCapImagesBox->isChecked());
        QVERIFY(d.downloadButton->isHidden());
        // The window is not shown yet; focusWidget() still tells which child will have the focus
        // when it is.
        QCOMPARE(d.focusWidget(), button(d, "Open .odt"));
        // With nothing to convert yet, Enter opens a document.
        QVERIFY(button(d, "Open .odt")->isDefault());
        QVERIFY(!d.convertButton->isDefault());
        // The most capable format this build writes, and the update check on.
        QCOMPARE(d.formatBox->currentData().toString(), QString(Dialog::bookFormatEpub3));
        QVERIFY(d.updateCheckBox->isChecked());
        // Reading settings is not writing them.
        QVERIFY(!QFile::exists(Dialog::configPath()));
    }

    void look()
    {
        Dialog d;
        QCOMPARE(d.versionLabel->text(), QString("Morvela - Beta %1").arg(morvela::kVersion));
        QCOMPARE(d.versionLabel->objectName(), QString("version"));
        QVERIFY(d.versionLabel->isReadOnly());
        QVERIFY(!d.versionLabel->hasFrame());
        QCOMPARE(d.windowTitle(), QString("Morvela"));
        // The natural size is cut to the free area in each direction alone: on a free area of 800
        // x 600 the window would be 561 x 600.
        QCOMPARE(d.size(), QSize(561, 726).boundedTo(availableSize(d)));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(d.testAttribute(Qt::WA_AlwaysShowToolTips));
        // Label and version text is transparent and takes the palette's window text colour, which
        // is why followsThePalette() judges those fields against the window colour.
        QCOMPARE(d.styleSheet(),
                 QString("QWidget {font-size:12px; font-family:verdana;}"
                         "QLineEdit#label, QLineEdit#version {background:transparent; "
                         "color:palette(window-text);}QLineEdit#version {font-size:15px; "
                         "font-weight:bold;}QTextBrowser#result {background:transparent; "
                         "border:none;}QPushButton#quit {background-color:#242424;"
                         "border-style:ridge;border-width:4px;}"));
        auto *quit = d.findChild<QPushButton *>("quit");
        QVERIFY(quit);
        // The button keeps its distance from the right edge, not from the left. At the natural
        // width of 561 it starts at 516.
        QCOMPARE(quit->geometry(), QRect(d.width() - 45, 24, 22, 22));
        QCOMPARE(d.findChild<QPushButton *>("don"), button(d, "Donate"));
        // Keeps the contents inside the hole of the frame picture. At 561 x 726 they get x from 70
        // to 498 and y from 74 to 661, within the screen's 64 to 504 and 72 to 669.
        QCOMPARE(d.layout()->contentsMargins(), QMargins(70, 74, 62, 64));
        // The grid is not the window's own layout; it belongs to the widget that holds the
        // controls, so it is reached through one of them.
        auto *grid = qobject_cast<QGridLayout *>(d.convertButton->parentWidget()->layout());
        QVERIFY(grid);
        // Rows 0 to 16. A row added in the middle moves the positions checked below.
        QCOMPARE(grid->rowCount(), 17);
        QCOMPARE(grid->itemAtPosition(11, 1)->widget(), d.kindlegenLabel);
        QCOMPARE(grid->itemAtPosition(12, 1)->widget(), d.formatBox);
        QCOMPARE(grid->itemAtPosition(13, 0)->widget(), d.convertButton);
        QCOMPARE(grid->itemAtPosition(14, 0)->widget(), button(d, "Donate"));
        QCOMPARE(grid->itemAtPosition(15, 1)->widget(), d.updateCheckBox);
        // The result line takes the free space under the last row, across both columns.
        QCOMPARE(grid->itemAtPosition(16, 0)->widget(), d.resultLine);
        // The same widget in both columns of the row proves that it spans them.
        QCOMPARE(grid->itemAtPosition(16, 1)->widget(), d.resultLine);
        QVERIFY(!d.resultLine->placeholderText().isEmpty());
        // The quit button sits on the bezel and is placed by its geometry, outside the grid.
        QCOMPARE(grid->indexOf(quit), -1);
        // Nothing that leaves the program answers Enter, even with the focus on it.
        for (QPushButton *b : d.findChildren<QPushButton *>())
            QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
    }

    // The window follows the desktop's palette: the screen takes its window colour, every
    // text reads against what it is drawn on, and the frame stays the picture.
    void followsThePalette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void followsThePalette()
    {
        QFETCH(bool, dark);
        // Only lends its standard light palette. The factory leaves ownership to the caller, hence
        // the unique_ptr.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        PaletteScope scope(dark ? darkPalette() : fusion->standardPalette());
        const QPalette desktop = QApplication::palette();
        Dialog d;
        // The fixed pixel positions below hold for the natural size, where the frame picture is
        // not stretched or cut.
        d.resize(frame::natural);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QImage shown = d.grab().toImage();
        // Under the result line, where nothing is drawn over the screen.
        const QRect screen = frame::screen(d.size());
        // With the screen at 64, 72 and 441 x 598 large, its bottom left is 64, 669 and the pixel
        // looked at is 76, 665, below the last row of controls.
        QCOMPARE(shown.pixelColor(screen.bottomLeft() + QPoint(12, -4)), desktop.color(QPalette::Window));
        // A point on the left bezel, compared with the picture itself in both palettes.
        QCOMPARE(shown.pixelColor(30, 300), QImage(":frame.png").pixelColor(30, 300));

        int checked = 0;
        for (QWidget *w : d.findChildren<QWidget *>()) {
            // The quit button has a fixed dark background from the style sheet, so the palette
            // says nothing about it.
            if (w->objectName() == "quit" || !w->isVisible())
                continue;
            QColor text, ground;
            auto *edit = qobject_cast<QLineEdit *>(w);
            // A field the user can type in paints its own Base ground. Read-only ones are captions
            // and paths, handled in the next branch.
            if (edit && !edit->isReadOnly()) {
                text = w->palette().color(QPalette::Text);
                ground = w->palette().color(QPalette::Base);
                QCOMPARE(ground, desktop.color(QPalette::Base));
            } else if (edit || qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w)) {
                // Drawn straight on the screen.
                text = w->palette().color(edit ? QPalette::Text : QPalette::WindowText);
                ground = desktop.color(QPalette::Window);
            } else if (qobject_cast<QPushButton *>(w) || qobject_cast<QComboBox *>(w)) {
                text = w->palette().color(QPalette::ButtonText);
                ground = w->palette().color(QPalette::Button);
            } else {
                // Containers, scroll bars and the like have no pair of colours to judge here and
                // are not counted.
                continue;
            }
            ++checked;
            // 4.5 is the least contrast WCAG's level AA asks for text of normal size.
            QVERIFY2(contrast(text, ground) >= 4.5,
                     qPrintable(QString("%1 %2: %3 on %4")
                                    .arg(w->metaObject()->className(), w->property("text").toString(), text.name(),
                                         ground.name())));
        }
        // Guards the loop itself: if widgets were hidden or no longer recognised, it would
        // otherwise pass with little or nothing looked at.
        QVERIFY(checked > 25);
        QCOMPARE(d.resultLine->palette().color(QPalette::Link), desktop.color(QPalette::Link));
    }

    // A ticked box shows a mark on its ground, in light and dark, at one and two pixels a
    // point: the ticked indicator has many more pixels that stand out than the empty one.
    void checkMarkShows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("ratio");
        QTest::newRow("light, 1x") << false << 1;
        QTest::newRow("light, 2x") << false << 2;
        QTest::newRow("dark, 1x") << true << 1;
        QTest::newRow("dark, 2x") << true << 2;
    }
    void checkMarkShows()
    {
        QFETCH(bool, dark);
        QFETCH(int, ratio);
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        PaletteScope scope(dark ? darkPalette() : fusion->standardPalette());
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCheckBox *box = d.embedFontsBox;
        // Filled from the box, the option makes the style report the indicator where it is really
        // drawn, in the box's own coordinates.
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QVERIFY(!indicator.isEmpty());
        // Draws the box in the given state and counts the indicator's pixels with a contrast of at
        // least 3 to the Base colour, the ground of the mark.
        auto standingOut = [&](bool ticked) {
            box->setChecked(ticked);
            // The image has ratio times as many pixels each way and is told so, so the box is
            // painted at the same size in points but in finer detail.
            QImage img(box->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(ratio);
            // The box does not paint the space around itself, so the screen's colour is laid down
            // first, as in the window.
            img.fill(d.palette().color(QPalette::Window));
            box->render(&img);
            int count = 0;
            for (int y = indicator.top() * ratio; y <= indicator.bottom() * ratio; ++y)
                for (int x = indicator.left() * ratio; x <= indicator.right() * ratio; ++x)
                    if (contrast(img.pixelColor(x, y), box->palette().color(QPalette::Base)) >= 3)
                        ++count;
            return count;
        };
        // The indicator's border stands out in both states. Taking the empty count away leaves
        // what the mark adds.
        const int empty = standingOut(false);
        const int ticked = standingOut(true);
        // In device pixels. An indicator of 13 x 13 points at ratio 2 has 676, so the mark must
        // add at least 67 and the ticked total must stay under 338.
        const int area = indicator.width() * indicator.height() * ratio * ratio;
        QVERIFY2(ticked - empty >= area / 10,
                 qPrintable(QString("ticked %1, empty %2 of %3").arg(ticked).arg(empty).arg(area)));
        // The mark, not a filled square: most of the ticked indicator is still its ground.
        QVERIFY2(ticked < area / 2, qPrintable(QString("ticked %1 of %2").arg(ticked).arg(area)));
    }

    // Whatever the screen, the window fits in its free area, Convert can be scrolled to, and
    // the user can resize the window. Run in its own process by fitsAnyScreen for other
    // screens and scales; here on the test platform's own screen.
    void fitsTheScreen()
    {
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QRect free = d.screen()->availableGeometry();
        // The message carries size and place, since a failure in the child process of
        // fitsAnyScreen is seen only through its output.
        QVERIFY2(free.contains(d.frameGeometry()),
                 qPrintable(QString("%1x%2 at %3,%4 on %5x%6")
                                .arg(d.width())
                                .arg(d.height())
                                .arg(d.x())
                                .arg(d.y())
                                .arg(free.width())
                                .arg(free.height())));
        QCOMPARE(d.size(), frame::natural.boundedTo(free.size()));
        auto *area = d.findChild<QScrollArea *>("screen");
        QVERIFY(area);
        // On a low screen the button may start out of view. After scrolling, its rectangle in
        // window coordinates must lie wholly in the hole of the frame.
        area->ensureWidgetVisible(d.convertButton);
        const QRect onScreen(d.convertButton->mapTo(&d, QPoint(0, 0)), d.convertButton->size());
        QVERIFY(frame::screen(d.size()).contains(onScreen));
        // Resizable, down to a size that fits too, and the bezel gadgets follow the edges.
        auto *grip = d.findChild<QSizeGrip *>();
        QVERIFY(grip && grip->isVisible());
        // expandedTo() takes the larger value each way, so the result equals the free size only if
        // the minimum is no larger in width or in height.
        QVERIFY(free.size().expandedTo(d.minimumSize()) == free.size());
        QVERIFY(d.maximumSize().width() > d.width() && d.maximumSize().height() > d.height());
        d.resize(d.minimumSize());
        // The same place as in look(): starting 45 from the right edge and 22 wide, the button's
        // last column is at width - 45 + 21 = width - 24.
        QCOMPARE(d.findChild<QPushButton *>("quit")->geometry().right(), d.width() - 24);
        QVERIFY(QRect(QPoint(0, 0), d.size()).contains(grip->geometry()));
    }

    void fitsAnyScreen_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QSize>("screen");
        // The scale divides the pixels into points: 1600 x 1000 at scale 2 leaves 800 x 500, less
        // than the window's natural height of 726.
        QTest::newRow("1x, 1600 x 1000") << "1" << QSize(1600, 1000);
        QTest::newRow("2x, 1600 x 1000") << "2" << QSize(1600, 1000);
        QTest::newRow("2x, 800 x 600") << "2" << QSize(800, 600);
        QTest::newRow("1.5x, 1366 x 768") << "1.5" << QSize(1366, 768);
    }
    void fitsAnyScreen()
    {
        QFETCH(QString, scale);
        QFETCH(QSize, screen);
        QTemporaryDir dir;
        QFile config(dir.filePath("screen.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QString("{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, "
                             "\"width\": %1, \"height\": %2}]}")
                         .arg(screen.width())
                         .arg(screen.height())
                         .toUtf8());
        // Closed before the child starts, so the whole description is on disk when it reads it.
        config.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The platform plugin reads its screens once at start-up, so another screen needs another
        // process; this one's environment stays as it is.
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert("HOME", home.path());
        p.setProcessEnvironment(env);
        // Puts both output streams into one, so that readAll() below can show everything the child
        // said.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program again with one test named. That test starts no process
        // itself, so there is no endless chain.
        p.start(QCoreApplication::applicationFilePath(), {"fitsTheScreen"});
        QVERIFY(p.waitForFinished(60000));
        // A Qt Test program exits with the number of failed tests, so 0 means the child passed.
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    }

    // The artwork and the grid must agree: every control on the grey screen, none on
    // the bezel, the corners see-through.
    void controlsOnScreen()
    {
        const QImage frame(":frame.png");
        QCOMPARE(frame.size(), QSize(561, 726));
        QCOMPARE(QImage(":icon").size(), QSize(64, 64));
        QCOMPARE(QImage(":quit.png").size(), QSize(14, 14));
        // The first and the last pixel of the picture, at opposite corners, must be fully
        // transparent.
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(frame.pixel(560, 725)), 0);
        // The pictures for two pixels a point are the same drawings, twice as large.
        const QImage frame2(":frame@2x.png");
        QCOMPARE(frame2.size(), QSize(1122, 1452));
        QCOMPARE(QImage(":quit@2x.png").size(), QSize(28, 28));
        // Each point covers a block of 2 x 2 pixels in the large picture, and the lower right one
        // is compared: 504, 669 becomes 1009, 1339. The points include the corners of the screen
        // area, where a drawing off by one would show.
        for (const QPoint &p :
             {QPoint(0, 0), QPoint(64, 72), QPoint(504, 669), QPoint(300, 400), QPoint(10, 300), QPoint(560, 725)})
            QCOMPARE(frame2.pixelColor(2 * p + QPoint(1, 1)), frame.pixelColor(p));
        // QIcon does not enlarge a picture, so the full size comes back only if the icon has one
        // at least that large.
        for (int size : {16, 32, 48, 64, 128, 256})
            QCOMPARE(applicationIcon().pixmap(size).size(), QSize(size, size));

        Dialog d;
        d.downloadButton->show(); // the widest row 0 there can be
        d.resize(frame::natural);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Ties the code's idea of the screen area to the picture, whose grey the loop below
        // samples.
        QCOMPARE(frame::screen(d.size()), QRect(64, 72, 441, 598));
        QLayout *grid = d.convertButton->parentWidget()->layout();
        QVERIFY(grid->count() > 20);
        for (int i = 0; i < grid->count(); ++i) {
            QWidget *w = grid->itemAt(i)->widget();
            const QRect r(w->mapTo(&d, QPoint(0, 0)), w->size());
            const QString where = w->metaObject()->className() + QString(" ") + w->property("text").toString();
            // The corners are looked up in the frame picture, not in the window as drawn, so the
            // desktop's palette plays no part. One corner on the bezel is enough to fail.
            for (const QPoint &p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QVERIFY2(frame.pixelColor(p) == QColor(230, 230, 230), qPrintable(where));
        }
    }

    // At 16 pixels the icon is drawn on whole pixels, not shrunk into a grey blur: edges are
    // opaque or clear, and the text lines stand out from the page.
    void smallIconIsSharp()
    {
        const QImage icon(":icons/16.png");
        QCOMPARE(icon.size(), QSize(16, 16));
        int partial = 0, dark = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Anything between clear and opaque is a smoothed edge, the sign of a scaled-down
                // drawing.
                if (c.alpha() != 0 && c.alpha() != 255)
                    ++partial;
                if (c.alpha() == 255 && c.lightness() < 100)
                    ++dark;
            }
        QCOMPARE(partial, 0);
        // At least 30 of the 256 pixels have to be opaque and dark for the lines to be seen.
        QVERIFY2(dark >= 30, qPrintable(QString::number(dark)));
    }

    // The first four columns set the scene, the other five are what must come of it. An empty
    // answer stands for a cancelled dialog.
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
        const QString odtFilter = "ODT Files (*.odt *.fodt);;All Files (*)";
        const QString coverFilter = "Images (*.jpg *.jpeg *.png *.gif *.svg);;All Files (*)";
        QTest::newRow("open: chosen") << "Open .odt"
                                      << "/a/old.odt"
                                      << ""
                                      << "/b/new.odt"
                                      << "Open ODT file"
                                      << "/a/old.odt" << odtFilter << "/b/new.odt"
                                      << "";
        QTest::newRow("open: cancelled keeps") << "Open .odt"
                                               << "/a/old.odt"
                                               << "/c.png"
                                               << ""
                                               << "Open ODT file"
                                               << "/a/old.odt" << odtFilter << "/a/old.odt"
                                               << "/c.png";
        // The cover has a path of its own, so the search starts there and the document's folder is
        // not used.
        QTest::newRow("cover: starts at cover") << "Cover image"
                                                << "/docs/book.odt"
                                                << "/pics/c.png"
                                                << "/pics/d.jpg"
                                                << "Select cover image"
                                                << "/pics/c.png" << coverFilter << "/docs/book.odt"
                                                << "/pics/d.jpg";
        // Without a cover the search starts in the folder part of the document's path:
        // /docs/book.odt gives /docs.
        QTest::newRow("cover: starts in the document's folder") << "Cover image"
                                                                << "/docs/book.odt"
                                                                << ""
                                                                << "/docs/c.gif"
                                                                << "Select cover image"
                                                                << "/docs" << coverFilter << "/docs/book.odt"
                                                                << "/docs/c.gif";
        QTest::newRow("cover: both empty") << "Cover image"
                                           << ""
                                           << ""
                                           << ""
                                           << "Select cover image"
                                           << "" << coverFilter << ""
                                           << "";
        QTest::newRow("cover: cancel keeps") << "Cover image"
                                             << "/docs/book.odt"
                                             << "/pics/c.png"
                                             << ""
                                             << "Select cover image"
                                             << "/pics/c.png" << coverFilter << "/docs/book.odt"
                                             << "/pics/c.png";
    }
    void fileChoosers()
    {
        // This variable hides the helper of the same name, which is therefore called as ::button
        // below.
        QFETCH(QString, button);
        QFETCH(QString, odt);
        QFETCH(QString, cover);
        QFETCH(QString, answer);
        Dialog d;
        d.odtFileLabel->setText(odt);
        d.coverLabel->setText(cover);
        QList<Choice> asked;
        d.chooseFile = [&](QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
            // The test macros return without a value, which a lambda that must return a string
            // does not allow. A wrong parent is therefore reported as a warning.
            if (parent != &d)
                qWarning("chooser without the window as parent");
            asked.append({caption, start, filter});
            return answer;
        };
        ::button(d, button)->click();
        // Also guards the look at asked[0] below, which needs an entry.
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
            // A null array makes a document with no meta.xml at all, which differs from one whose
            // meta.xml names nothing.
            if (!meta.isNull())
                extra.append({"meta.xml", metaXml(meta)});
            return testutil::makeOdt(dir, name, testutil::contentXml("<text:p>x</text:p>"), testutil::stylesXml(),
                                     extra);
        };
        const QString alpha = doc("a.odt",
                                  "<dc:title>Alpha &amp; Co</dc:title>"
                                  "<meta:initial-creator>Ann</meta:initial-creator>");
        const QString beta = doc("b.odt", "<dc:title>Beta</dc:title>");
        const QString bare = doc("c.odt", QByteArray());
        QString answer;
        // Opens a document the way a user does, through the button, and returns the title and
        // author shown afterwards.
        auto open = [&](Dialog &d, const QString &path) {
            answer = path;
            d.chooseFile = [&](QWidget *, const QString &, const QString &, const QString &) { return answer; };
            button(d, "Open .odt")->click();
            return QStringList {d.titleEdit->text(), d.authorEdit->text()};
        };

        Dialog d;
        // Typed with key events because QLineEdit does not treat setText() as an edit by the user,
        // and this test turns on that difference.
        QTest::keyClicks(d.authorEdit, "Me");
        QCOMPARE(open(d, alpha), QStringList({"Alpha & Co", "Me"}));
        // What the previous document put there is not the user's: the next one replaces it.
        QCOMPARE(open(d, beta), QStringList({"Beta", "Me"}));
        // A document without a title empties the field, so the title of the book before it does
        // not stay on the wrong one.
        QCOMPARE(open(d, bare), QStringList({"", "Me"}));
        QCOMPARE(open(d, alpha), QStringList({"Alpha & Co", "Me"}));
        // One typed character makes the whole filled-in title the user's own, so the next document
        // leaves "Alpha & Co!" alone.
        QTest::keyClicks(d.titleEdit, "!");
        QCOMPARE(open(d, beta), QStringList({"Alpha & Co!", "Me"}));
        QCOMPARE(d.odtFileLabel->text(), beta);

        // What the last run left in the fields was the last book's: the next document's own
        // title and author replace it, named on the command line or opened.
        {
            Dialog last;
            QTest::keyClicks(last.titleEdit, "The Lighthouse Keeper");
            QTest::keyClicks(last.authorEdit, "Ann Skerry");
            QVERIFY(QMetaObject::invokeMethod(&last, "saveConfig"));
        }
        // The same texts were typed in the last run, but the settings bring them back as ordinary
        // values, open to replacement.
        Dialog restored;
        QCOMPARE(restored.titleEdit->text(), QString("The Lighthouse Keeper"));
        restored.chooseDocument(alpha);
        QCOMPARE(QStringList({restored.titleEdit->text(), restored.authorEdit->text()}),
                 QStringList({"Alpha & Co", "Ann"}));
        // This document names no author, so the one from the document before it goes too.
        QCOMPARE(open(restored, beta), QStringList({"Beta", ""}));
    }

    void kindlegenChooser()
    {
        Dialog d;
        d.kindlegenLabel->setText("/opt/kindlegen");
        // The lambda below holds this by reference, so emptying it later turns the same chooser
        // into one that is cancelled.
        QString answer = "/usr/local/bin/kindlegen";
        QStringList asked;
        d.chooseFile = [&](QWidget *, const QString &caption, const QString &start, const QString &filter) {
            asked << caption << start << filter;
            return answer;
        };
        button(d, "Kindlegen")->click();
        // One exact list checks three things: the texts, that the search starts at the current
        // path, and that the user was asked once.
        QCOMPARE(asked, QStringList({"Find kindlegen", "/opt/kindlegen", "All Files (*);;"}));
        QCOMPARE(d.kindlegenLabel->text(), answer);
        answer.clear();
        button(d, "Kindlegen")->click();
        QCOMPARE(d.kindlegenLabel->text(), QString("/usr/local/bin/kindlegen"));
    }

    // A click on an option box ticks that box and changes nothing else in the window.
    void optionBoxClickTicksOnlyIt_data()
    {
        QTest::addColumn<QString>("caption");
        // Given with the ampersands, since the boxes are compared by their raw text and not
        // through button().
        for (const char *caption : {"&Embed fonts", "Header&1", "&DropCap"})
            QTest::newRow(caption) << QString(caption);
    }
    void optionBoxClickTicksOnlyIt()
    {
        QFETCH(QString, caption);
        Dialog d;
        d.titleEdit->setText("Title");
        const QList<QCheckBox *> boxes = d.findChildren<QCheckBox *>();
        // A snapshot of what the user could see change: each box with + or - for its tick and x if
        // disabled, then the fields, the result and the format.
        auto state = [&] {
            QStringList s;
            for (QCheckBox *b : boxes)
                s << b->text() + (b->isChecked() ? "+" : "-") + (b->isEnabled() ? "" : "x");
            for (QLineEdit *e : d.findChildren<QLineEdit *>())
                s << e->text();
            return s << d.resultLine->toPlainText() << d.formatBox->currentText();
        };
        const QStringList before = state();
        QCheckBox *box = nullptr;
        for (QCheckBox *b : boxes)
            if (b->text() == caption)
                box = b;
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QStringList expected = before;
        // Only the clicked box's entry may differ, for instance "&DropCap-" turned into
        // "&DropCap+".
        expected.replaceInStrings(caption + "-", caption + "+");
        QCOMPARE(state(), expected);
        // A click alone does not save; the settings file is written later, on the way out.
        QVERIFY(!QFile::exists(Dialog::configPath()));
    }

    // A path is emptied with the cross at the end of its field or Delete on its button.
    void clearingAPath_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("cover, cross") << "Cover image" << false;
        QTest::newRow("cover, Delete") << "Cover image" << true;
        QTest::newRow("kindlegen, cross") << "Kindlegen" << false;
        QTest::newRow("kindlegen, Delete") << "Kindlegen" << true;
    }
    void clearingAPath()
    {
        QFETCH(QString, button);
        QFETCH(bool, byKey);
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        Label *field = button == "Cover image" ? d.coverLabel : d.kindlegenLabel;
        field->setText("/some/where");
        QList<QAction *> actions = field->actions();
        // The field's only action is the cross, so actions[0] below is sure to be it.
        QCOMPARE(actions.size(), 1);
        QVERIFY(actions[0]->isVisible());
        if (byKey) {
            ::button(d, button)->setFocus();
            // The key goes to the button because the path field itself does not take the focus by
            // Tab.
            QTest::keyClick(::button(d, button), Qt::Key_Delete);
        } else {
            actions[0]->trigger();
        }
        QCOMPARE(field->text(), QString());
        // The cross is there only while there is something to clear.
        QVERIFY(!actions[0]->isVisible());
    }

    // Tab visits the controls in reading order, never a caption; each field is named by it.
    void keyboardOrder()
    {
        Dialog d;
        // Hidden unless a newer build is offered, and a hidden button would be left out of the Tab
        // order.
        d.downloadButton->show();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.downloadButton->setFocus();
        QStringList visited;
        // There are 18 stops. The nineteenth must be the first again, which proves the round is
        // closed and has no extra stop.
        for (int i = 0; i < 19; ++i) {
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            QVERIFY2(!dynamic_cast<Label *>(w), qPrintable(w->property("text").toString()));
            // Records what a screen reader would say: the accessible name if one is set, otherwise
            // the caption without its ampersand.
            visited << (w->accessibleName().isEmpty() ? w->property("text").toString().remove('&')
                                                      : w->accessibleName());
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(visited,
                 QStringList({"Download latest", "Help", "Open .odt", "Title", "Author", "ISBN", "Publisher",
                              "Cover image", "Embed fonts", "Header1", "DropCap", "Kindlegen", "Format", "Convert",
                              "Donate", "Check for updates at start", "Result", "Close", "Download latest"}));
        // The path fields are not stops, but they still carry names for those who read the window
        // by other means.
        QCOMPARE(d.odtFileLabel->accessibleName(), QString("Document"));
        QCOMPARE(d.coverLabel->accessibleName(), QString("Cover image"));
        QCOMPARE(d.kindlegenLabel->accessibleName(), QString("Kindlegen"));
    }

    void openShortcuts_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Ctrl+O") << QKeySequence(Qt::CTRL | Qt::Key_O);
        QTest::newRow("mnemonic Alt+O") << QKeySequence(Qt::ALT | Qt::Key_O);
    }
    void openShortcuts()
    {
        QFETCH(QKeySequence, keys);
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The focus is in a text field, which gets the keys first, so the shortcuts must work from
        // there as well.
        d.titleEdit->setFocus();
        QStringList asked;
        d.chooseFile = [&](QWidget *, const QString &caption, const QString &, const QString &) {
            asked << caption;
            return QString("/docs/chosen.odt");
        };
        QTest::keySequence(&d, keys);
        QTRY_COMPARE(asked, QStringList({"Open ODT file"}));
        QCOMPARE(d.odtFileLabel->text(), QString("/docs/chosen.odt"));
    }

    // An .odt dropped on the window, a text field included, is the document to convert.
    void dropADocument_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("onTitle");
        QTest::addColumn<bool>("taken");
        // The %20 has to arrive as a blank in the path, not as the three characters of the URL.
        QTest::newRow("on the window") << QStringList({"file:///docs/my%20book.odt"}) << false << true;
        QTest::newRow("on the title field") << QStringList({"file:///docs/my%20book.odt"}) << true << true;
        QTest::newRow("capital extension") << QStringList({"file:///docs/my%20book.ODT"}) << false << true;
        QTest::newRow("not a document") << QStringList({"file:///docs/notes.txt"}) << false << false;
        // One document is converted at a time, so two are refused instead of the first being
        // picked.
        QTest::newRow("two documents") << QStringList({"file:///a.odt", "file:///b.odt"}) << false << false;
        QTest::newRow("not a local file") << QStringList({"http://host/a.odt"}) << false << false;
    }
    void dropADocument()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, onTitle);
        QFETCH(bool, taken);
        Dialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.odtFileLabel->setText("/old.odt");
        // Text fields accept drops of their own and would insert the URL, so this text must come
        // through unchanged.
        QTest::keyClicks(d.titleEdit, "Kept");
        QMimeData mime;
        QList<QUrl> list;
        for (const QString &u : urls)
            list << QUrl(u);
        mime.setUrls(list);
        QWidget *target = onTitle ? static_cast<QWidget *>(d.titleEdit) : &d;
        // The second point lies on the left bezel, outside the controls.
        const QPoint at = onTitle ? QPoint(5, 5) : QPoint(20, 300);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QCOMPARE(enter.isAccepted(), taken);
        // Sent even after a refused entry, when Qt itself would deliver no drop, so the drop must
        // hold its own against a wrong file.
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // An http URL gives an empty path here, but the value is used only in rows where the drop
        // is taken.
        const QString expected = QUrl(urls[0]).toLocalFile();
        QCOMPARE(d.odtFileLabel->text(), taken ? expected : QString("/old.odt"));
        QCOMPARE(d.titleEdit->text(), QString("Kept"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("message");
        // A relative name is expected to become absolute against the folder the program was
        // started in.
        const QString here = QDir::currentPath();
        const QString version = QString("morvela %1\n").arg(morvela::kVersion);
        QTest::newRow("nothing") << QStringList() << int(WindowArguments::Run) << ""
                                 << "";
        QTest::newRow("absolute") << QStringList({"/docs/a b.odt"}) << int(WindowArguments::Run) << "/docs/a b.odt"
                                  << "";
        QTest::newRow("relative") << QStringList({"book.odt"}) << int(WindowArguments::Run) << here + "/book.odt"
                                  << "";
        // After the double dash a leading - no longer marks an option, so this is a file name.
        QTest::newRow("after --") << QStringList({"--", "-odd.odt"}) << int(WindowArguments::Run) << here + "/-odd.odt"
                                  << "";
        // The request for the version wins over a document named before it, and the document is
        // dropped.
        QTest::newRow("version") << QStringList({"book.odt", "--version"}) << int(WindowArguments::Version) << ""
                                 << version;
        QTest::newRow("-v") << QStringList({"-v"}) << int(WindowArguments::Version) << "" << version;
        QTest::newRow("two documents") << QStringList({"a.odt", "b.odt"}) << int(WindowArguments::Error) << ""
                                       << "morvela: one document at a time (see --help)\n";
        // The document is still filled in here although the action is Error, so the action has to
        // be looked at first.
        QTest::newRow("unknown option") << QStringList({"--bogus", "a.odt"}) << int(WindowArguments::Error)
                                        << here + "/a.odt"
                                        << "morvela: unknown option --bogus (see --help)\n";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        const WindowArguments parsed = parseWindowArguments(args);
        // Compared as int because the table's column is one; the enum would need registering with
        // Qt's meta-type system.
        QTEST(int(parsed.action), "action");
        QTEST(parsed.document, "document");
        QTEST(parsed.message, "message");
        QVERIFY(parseWindowArguments({"--help"}).message.startsWith("Usage: morvela [OPTION] [FILE.odt]\n"));

        // What main() does with the document named.
        Dialog d;
        d.resultLine->setPlainText("an earlier result");
        if (!parsed.document.isEmpty()) {
            d.chooseDocument(parsed.document);
            QCOMPARE(d.odtFileLabel->text(), parsed.document);
            // The result shown belonged to the document before, so choosing another clears it.
            QCOMPARE(d.resultLine->toPlainText(), QString());
        }
    }

    // --help and --version answer on the terminal, with no display to open a window on.
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("start");
        QTest::newRow("help") << "--help"
                              << "Usage: morvela [OPTION] [FILE.odt]\n";
        QTest::newRow("version") << "--version" << QString("morvela %1\n").arg(morvela::kVersion);
    }
    void answersWithoutADisplay()
    {
        QFETCH(QString, option);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes as well, since it could name a platform that works without a
        // display and hide a window being opened.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(MORVELA_WINDOW_EXE, {option});
        QVERIFY(p.waitForFinished(10000));
        // After a crash the exit code means nothing, so the manner of ending is checked first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QFETCH(QString, start);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(out.startsWith(start), qPrintable(out));
        // Not even a platform warning may appear, which Qt would print if it tried to connect to a
        // display.
        QCOMPARE(p.readAllStandardError(), QByteArray());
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
        // The events are built by hand so that each carries both the position in the window and
        // the one on the desktop; the window moves under the pointer, and only the second stays
        // meaningful.
        QMouseEvent press(QEvent::MouseButtonPress, grab, d.mapToGlobal(grab), mouse, mouse, {});
        QApplication::sendEvent(&d, &press);
        QCOMPARE(d.cursor().shape(), Qt::SizeAllCursor);
        const QPoint to = d.mapToGlobal(grab) + QPoint(40, 25);
        // A move has no button of its own; the one held down goes in the list of pressed buttons.
        QMouseEvent moveEv(QEvent::MouseMove, d.mapFromGlobal(to), to, Qt::NoButton, mouse, {});
        QApplication::sendEvent(&d, &moveEv);
        QCOMPARE(d.pos(), start + QPoint(40, 25));
        // The window has followed the pointer by 40, 25, so the position inside it is 20, 300
        // again, as at the press.
        QMouseEvent release(QEvent::MouseButtonRelease, d.mapFromGlobal(to), to, mouse, Qt::NoButton, {});
        QApplication::sendEvent(&d, &release);
        QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("url");
        QTest::newRow("help") << "Help"
                              << "http://127.0.0.1:1/doc.html";
        QTest::newRow("donate") << "Donate"
                                << "http://127.0.0.1:1/donate.html";
        QTest::newRow("download") << "Download latest"
                                  << "http://127.0.0.1:1/download.html";
    }
    void webPages()
    {
        QFETCH(QString, button);
        Dialog d;
        d.titleEdit->setText("Kept");
        QList<QUrl> opened;
        // Takes the place of the browser and records what it would have been sent.
        d.openUrl = [&](const QUrl &url) { opened << url; };
        ::button(d, button)->click();
        QCOMPARE(opened.size(), 1);
        QTEST(opened[0].toString(), "url");
        QCOMPARE(d.titleEdit->text(), QString("Kept"));
    }

    // Each way out writes the settings exactly once.
    void closeButtonSavesOnceAndEnds_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("close button") << false;
        QTest::newRow("Ctrl+Q") << true;
    }
    void closeButtonSavesOnceAndEnds()
    {
        QFETCH(bool, byKey);
        Dialog d;
        d.titleEdit->setText("By the button");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Set up after the window is shown and before anything ends it, so it counts the saves
        // made on the way out.
        QSignalSpy saved(&d, &Dialog::configSaved);
        if (byKey)
            QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Q, Qt::ControlModifier); });
        else
            QTimer::singleShot(0, d.findChild<QPushButton *>("quit"), &QPushButton::click);
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); }); // a hang fails, not stalls
        // Returns 0 when the window ends the program, and 99 if the guard above had to.
        QCOMPARE(QCoreApplication::exec(), 0);
        // Lets events still waiting run, so that a late second save would be counted too.
        QCoreApplication::processEvents();
        QCOMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(Dialog::configPath()));
        // A new window reads the file back, which shows that the save held the current text and
        // not just that it took place.
        Dialog again;
        QCOMPARE(again.titleEdit->text(), QString("By the button"));
    }

    void closeEventSavesOnce()
    {
        Dialog d;
        d.show();
        QSignalSpy saved(&d, &Dialog::configSaved);
        // close() returns true only if the window accepted the close event, so saving must not
        // hold it back.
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
        // The key goes to the window itself and not to a field, as a way out apart from the button
        // and the close event.
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(saved.count(), 1);
        QVERIFY(!d.isVisible());
        Dialog again;
        QCOMPARE(again.authorEdit->text(), QString("By Escape"));
    }
};

// The main() this makes also accepts test names as arguments, which fitsAnyScreen() relies on to
// run a single test in its child process.
QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
