// Building the window, painting its frame, dragging it, dropping a document on it, and the
// three file choosers.
#include "app/dialog.h"

#include "app/frame.h"
#include "app/label.h"
#include "book/metadata.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSizeGrip>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <utility>

// Q_INIT_RESOURCE must be used outside any namespace; the resources live in a static
// library, so nothing would pull them in without this reference.
static void registerArtwork() { Q_INIT_RESOURCE(morvela); }

void initArtwork()
{
    // The static is initialised on the first call only, so later calls do nothing. registerArtwork
    // returns void; the comma expression gives the static a value to hold.
    static const bool done = (registerArtwork(), true);
    (void)done;
}

QIcon applicationIcon()
{
    // The ":icons/" paths below resolve only once the resources are registered, and the icon may
    // be wanted before a Dialog exists.
    initArtwork();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

// Colours come from the desktop's palette, light or dark; the captions and the result line
// are see-through, so they sit on the screen the window paints in the palette's colour.
// Only the close button keeps its own: it sits on the black bezel.
const char windowStyle[] = "QWidget {font-size:12px; font-family:verdana;}"
                           "QLineEdit#label, QLineEdit#version {background:transparent; color:palette(window-text);}"
                           "QLineEdit#version {font-size:15px; font-weight:bold;}"
                           "QTextBrowser#result {background:transparent; border:none;}"
                           "QPushButton#quit {background-color:#242424;border-style:ridge;border-width:4px;}";

// No button becomes the default by taking the focus: Enter means the one chosen in
// chooseDefaultButton, never a web page.
QPushButton *pushButton(const QString &caption, const QString &toolTip, QObject *receiver, const char *slot)
{
    auto *button = new QPushButton(caption);
    button->setToolTip(toolTip);
    button->setAutoDefault(false);
    QObject::connect(button, SIGNAL(clicked()), receiver, slot);
    return button;
}

QCheckBox *checkBox(const QString &caption, const QString &toolTip)
{
    auto *box = new QCheckBox(caption);
    box->setAutoExclusive(false);
    box->setToolTip(toolTip);
    return box;
}

// A caption whose Alt mnemonic takes the user to its field.
QLabel *fieldCaption(const QString &caption, QWidget *field, const QString &toolTip)
{
    auto *label = new QLabel(caption);
    label->setBuddy(field);
    field->setToolTip(toolTip);
    QString name = caption;
    name.remove(QLatin1Char('&')).chop(1); // the colon
    field->setAccessibleName(name);
    return label;
}

// A path field the user empties with the cross at its end, or with Delete on its button.
void offerClearing(Label *field, QPushButton *button, const QString &what)
{
    auto *clear =
        field->addAction(field->style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    clear->setToolTip(what);
    clear->setVisible(false);
    QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto *shortcut = new QShortcut(key, button, nullptr, nullptr, Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, field, &QLineEdit::clear);
    }
}

} // namespace

Dialog::Dialog() : QDialog(nullptr)
{
    initArtwork();
    useRealWorld();
    setAttribute(Qt::WA_AlwaysShowToolTips);

    Rows rows;
    addVersionRows(rows);
    addBookRows(rows);
    addOptionRows(rows);
    addOutputRows(rows);
    addDonateRow(rows);
    buildUpdateCheck();
    buildResultLine();

    // Every remembered field exists now; they take the last run's values before the window
    // reacts to their changes.
    readConfig();

    buildBezelControls();
    layOut(rows);
    orderStops(rows);
    connectKeysAndDrops();
    fitWindow();
    openButton->setFocus();

    startUpdateCheck();
}

// The seams' defaults: the real file dialog, converter and browser.
void Dialog::useRealWorld()
{
    chooseFile = [](QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, start, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    morvela::EngineSettings engine;
    if (const std::optional<int> workers =
            morvela::EngineSettings::parseWorkers(qgetenv("MORVELA_ZIP_WORKERS").constData()))
        engine.workers = *workers;
    convert = morvela::converterWith(engine);
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// "Download latest" (hidden until the update check finds a newer build) and the version;
// the online help.
void Dialog::addVersionRows(Rows &rows)
{
    downloadButton = new QPushButton(QStringLiteral("Down&load latest"));
    downloadButton->setAutoDefault(false);
    downloadButton->hide();
    connect(downloadButton, SIGNAL(clicked()), this, SLOT(downloadLatest()));
    versionLabel = new Label(QStringLiteral("Morvela - Beta ") + QLatin1String(morvela::kVersion));
    versionLabel->setObjectName(QStringLiteral("version"));
    rows.push_back({downloadButton, versionLabel});

    auto *helpButton =
        pushButton(tr("&Help"), QStringLiteral("Online help.\nOpens the online documentation in your browser.\n"), this,
                   SLOT(help()));
    rows.push_back({helpButton, new Label(tr("Online help."))});
}

// The document, and what the book says of itself: title, author, ISBN, publisher, cover.
void Dialog::addBookRows(Rows &rows)
{
    openButton = pushButton(tr("&Open .odt"),
                            QStringLiteral("Select an OpenOffice or LibreOffice file (Ctrl+O),\n"
                                           "or drop one on the window.\n"
                                           "Its title and author fill the Title and Author fields,\n"
                                           "unless you have typed in them."),
                            this, SLOT(openOdt()));
    odtFileLabel = new Label(tr(""));
    odtFileLabel->setToolTip(QStringLiteral("Name of the selected ODT file"));
    odtFileLabel->setAccessibleName(tr("Document"));
    rows.push_back({openButton, odtFileLabel});

    titleEdit = new QLineEdit;
    auto *titleLabel = fieldCaption(tr("&Title:"), titleEdit,
                                    QStringLiteral("The book's title.\nChoosing a document fills in its own title\n"
                                                   "(File > Properties in LibreOffice), unless you have typed here."));
    authorEdit = new QLineEdit;
    auto *authorLabel = fieldCaption(tr("&Author:"), authorEdit,
                                     QStringLiteral("The book's author.\nChoosing a document fills in its own author\n"
                                                    "(File > Properties in LibreOffice), unless you have typed here."));
    isbnEdit = new QLineEdit;
    auto *isbnLabel =
        fieldCaption(tr("IS&BN:"), isbnEdit,
                     QStringLiteral("The book's ISBN, if it has one: the stores and libraries tell books\n"
                                    "apart by it. An ebook needs an ISBN of its own, not the print one's."));
    publisherEdit = new QLineEdit;
    auto *publisherLabel = fieldCaption(tr("&Publisher:"), publisherEdit,
                                        QStringLiteral("The book's publisher: you, when you publish it yourself."));
    rows.insert(
        rows.end(),
        {{titleLabel, titleEdit}, {authorLabel, authorEdit}, {isbnLabel, isbnEdit}, {publisherLabel, publisherEdit}});

    auto *coverButton = pushButton(
        tr("Cover &image"),
        QStringLiteral("Select a cover image.\nThis can be a jpg, png, gif or svg image.\nThe image is not resized.\n"
                       "The stores ask for a tall picture of at least 1600 x 2560 pixels;\n"
                       "a smaller one looks blurred on today's readers.\n"
                       "To remove the cover, press Delete on this button or click the cross in its field."),
        this, SLOT(selectCover()));
    coverLabel = new Label(tr(""));
    coverLabel->setToolTip(QStringLiteral("Name of the cover image.\nA cover image is not required.\n"
                                          "Without one, the book has no cover page."));
    coverLabel->setObjectName(QStringLiteral("label"));
    coverLabel->setAccessibleName(tr("Cover image"));
    offerClearing(coverLabel, coverButton, tr("No cover image"));
    rows.push_back({coverButton, coverLabel});
}

// Fonts embedded, headings and drop caps drawn as pictures.
void Dialog::addOptionRows(Rows &rows)
{
    embedFontsBox = checkBox(QStringLiteral("&Embed fonts"),
                             QStringLiteral("Embed fonts in the ebook.\nBe sure you have the right to embed fonts.\n"
                                            "Even if you've bought a font,\n"
                                            "you might not have the right to embed the font in the ebook.\n"
                                            "You can find free fonts at: https://fonts.google.com"
                                            "\nThis functionality is not available for kindle."));
    rows.push_back({embedFontsBox});

    auto *headingLabel = new Label(tr("Convert headings to images."));
    headingImagesBox =
        checkBox(QStringLiteral("Header&1"),
                 QStringLiteral("Convert chapter titles with 'Heading 1' style into images.\n"
                                "This option is useful when chapter titles use a non-standard font.\n"
                                "If you have bought a font, you might not have the right to embed the font,\n"
                                "but you have the right to include text as images."));
    rows.push_back({headingImagesBox, headingLabel});

    auto *dropCapLabel = new Label(tr("Convert drop caps to images."));
    dropCapImagesBox = checkBox(QStringLiteral("&DropCap"),
                                QStringLiteral("Convert drop caps into images.\n"
                                               "This option is useful when drop caps use a non-standard font.\n"
                                               "If you bought a font, you might not have the right to embed the font,\n"
                                               "but you have the right to include texts as images."));
    rows.push_back({dropCapImagesBox, dropCapLabel});
}

// What is written: the Kindle book through kindlegen, the book's format; and Convert.
void Dialog::addOutputRows(Rows &rows)
{
    auto *kindlegenButton =
        pushButton(tr("&Kindlegen"),
                   QStringLiteral("Location of kindlegen.\n"
                                  "For kindle, a special epub is generated, then converted to mobi with kindlegen.\n"
                                  "This ensures an optimum compatibility with Amazon.\n"
                                  "If you don't want to convert to kindle, leave this field empty\n"
                                  "(press Delete on this button or click the cross in its field).\n"
                                  "You will first need to download kindlegen from www.amazon.com"),
                   this, SLOT(findkindlegen()));
    kindlegenLabel = new Label(tr(""));
    kindlegenLabel->setAccessibleName(tr("Kindlegen"));
    offerClearing(kindlegenLabel, kindlegenButton, tr("No Kindle book"));
    rows.push_back({kindlegenButton, kindlegenLabel});

    formatBox = new QComboBox;
    formatBox->addItem(tr("EPUB 2"), QLatin1String(bookFormatPlain));
    formatBox->setItemData(0, QStringLiteral("The book as Morvela has always written it."), Qt::ToolTipRole);
    formatBox->addItem(tr("EPUB 2, store-ready"), QLatin1String(bookFormatStoreReady));
    formatBox->setItemData(1,
                           QStringLiteral("A book EPUBCheck accepts without a finding,\n"
                                          "as the stores and libraries ask."),
                           Qt::ToolTipRole);
    formatBox->addItem(tr("EPUB 3, accessible"), QLatin1String(bookFormatEpub3));
    formatBox->setItemData(2,
                           QStringLiteral("An EPUB 3 book EPUBCheck accepts without a finding, with the navigation,\n"
                                          "structure and language a screen reader follows."),
                           Qt::ToolTipRole);
    auto *formatLabel = fieldCaption(tr("&Format:"), formatBox,
                                     QStringLiteral("The form of the book.\n"
                                                    "EPUB 2 is the book as Morvela has always written it;\n"
                                                    "store-ready is one EPUBCheck accepts without a finding;\n"
                                                    "EPUB 3, accessible, is a store-ready EPUB 3 book for readers\n"
                                                    "who listen or navigate by structure."));
    rows.push_back({formatLabel, formatBox});

    convertButton =
        pushButton(tr("&Convert"),
                   QStringLiteral("Convert the odt file to epub, and to a Kindle book (mobi) when kindlegen is set.\n"
                                  "The books are written beside the odt file, with its name and their own extension."),
                   this, SLOT(saveEbook()));
    rows.push_back({convertButton});
}

void Dialog::addDonateRow(Rows &rows)
{
    auto *donateButton =
        pushButton(tr("Do&nate"),
                   QStringLiteral("This software is 100% free.\nIf this software has been useful to you,\n"
                                  "a donation would be greatly appreciated.\n"
                                  "This will help me continue its development."),
                   this, SLOT(donate()));
    donateButton->setObjectName(QStringLiteral("don"));
    auto *donateLabel = new Label(tr("Help us improve the software."));
    donateLabel->setToolTip(QStringLiteral("I hope this ebook converter helped you in your writing endeavor.\n"
                                           "A donation will help me develop it further."));
    rows.push_back({donateButton, donateLabel});
}

void Dialog::buildUpdateCheck()
{
    updateCheckBox = checkBox(QStringLiteral("Check for &updates at start"),
                              QStringLiteral("Ask Morvela's web site for a newer version at each start.\n"
                                             "Nothing is sent but the request for the version page."));
    updateCheckBox->setChecked(true);
    if (qEnvironmentVariableIsSet("MORVELA_NO_UPDATE_CHECK")) {
        updateCheckBox->setEnabled(false);
        updateCheckBox->setToolTip(
            QStringLiteral("MORVELA_NO_UPDATE_CHECK is set: Morvela does not check for updates."));
    }
}

void Dialog::buildResultLine()
{
    resultLine = new QTextBrowser;
    resultLine->setObjectName(QStringLiteral("result"));
    resultLine->setAccessibleName(tr("Result"));
    resultLine->setOpenLinks(false);
    resultLine->setFrameShape(QFrame::NoFrame);
    resultLine->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultLine->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Paths have no spaces to break at.
    resultLine->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    resultLine->document()->setDocumentMargin(2);
    // Three lines: a book, the Kindle book, the links. Its width never widens the window.
    resultLine->setFixedHeight(3 * resultLine->fontMetrics().lineSpacing() + 8);
    resultLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Before the first conversion the space says what will come there.
    resultLine->setPlaceholderText(tr("Press Convert: the books written, or why not, are shown here."));
    connect(resultLine, &QTextBrowser::anchorClicked, this, &Dialog::resultLinkClicked);
}

// The close button and the size grip sit on the frame's bezels, outside the grid.
void Dialog::buildBezelControls()
{
    quitButton = new QPushButton(QString());
    quitButton->setObjectName(QStringLiteral("quit"));
    quitButton->setAccessibleName(tr("Close"));
    quitButton->setAutoDefault(false);
    connect(quitButton, SIGNAL(clicked()), this, SLOT(quit()));
    quitButton->setLayoutDirection(Qt::RightToLeft);
    quitButton->setParent(this);
    quitButton->setIcon(QIcon(QStringLiteral(":quit.png")));

    // A frameless window has no border to pull: the grip in the bottom-right bezel resizes it.
    sizeGrip = new QSizeGrip(this);
    sizeGrip->setToolTip(tr("Drag to resize the window"));
}

void Dialog::layOut(const Rows &rows)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Row &r : rows) {
        grid->addWidget(r.left, row, 0);
        if (r.right)
            grid->addWidget(r.right, row, 1);
        ++row;
    }
    // Its caption is longer than the buttons: across both columns, it leaves them their width.
    grid->addWidget(updateCheckBox, row++, 0, 1, 2);
    grid->addWidget(resultLine, row, 0, 1, 2);

    // The controls scroll on the screen when the window is smaller than they are.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setLayout(grid);
    auto *screenArea = new QScrollArea;
    screenArea->setObjectName(QStringLiteral("screen"));
    screenArea->setWidget(page);
    page->setAutoFillBackground(false); // setWidget turned it on
    screenArea->setWidgetResizable(true);
    screenArea->setFrameShape(QFrame::NoFrame);
    screenArea->setFocusPolicy(Qt::NoFocus);
    screenArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    screenArea->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout;
    // Inside the screen's sunk border, so what scrolls passes under no bezel.
    outer->setContentsMargins(70, 74, 62, 64);
    outer->addWidget(screenArea);
    setLayout(outer);
}

// Tab follows the grid's rows, then what spans them and the close button; the captions
// are not stops.
void Dialog::orderStops(const Rows &rows)
{
    std::vector<QWidget *> stops;
    for (const Row &r : rows)
        for (QWidget *w : {r.left, r.right})
            if (w && (w->focusPolicy() & Qt::TabFocus))
                stops.push_back(w);
    stops.insert(stops.end(), {updateCheckBox, resultLine, quitButton});
    for (size_t i = 1; i < stops.size(); ++i)
        setTabOrder(stops[i - 1], stops[i]);
}

void Dialog::connectKeysAndDrops()
{
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &Dialog::openOdt);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this, &Dialog::quit);
    connect(odtFileLabel, &QLineEdit::textChanged, this, &Dialog::chooseDefaultButton);
    chooseDefaultButton();
    // Turned on, the check is made at once rather than at the next start.
    connect(updateCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !versionReply)
            startUpdateCheck();
    });

    // A document dropped anywhere on the window is chosen, the text fields included.
    setAcceptDrops(true);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    resultLine->viewport()->installEventFilter(this);
}

void Dialog::fitWindow()
{
    setWindowTitle(tr("Morvela"));
    setStyleSheet(QString::fromLatin1(windowStyle));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The picture's size, or the screen's free area where that is smaller.
    QSize fitted = frame::natural;
    if (const QScreen *where = screen())
        fitted = fitted.boundedTo(where->availableGeometry().size());
    setMinimumSize(frame::smallest.boundedTo(fitted));
    resize(fitted);
    placeOnBezels();
}

// A window destroyed mid-conversion (the program ending) lets the book be finished: it is
// written to a temporary file and renamed, so it is whole or absent, never cut short.
Dialog::~Dialog()
{
    // Blocks this thread until the worker is done. The pointer is null unless a run is under way:
    // saveEbook sets it and conversionDone clears it.
    if (conversion)
        conversion->waitForFinished();
}

// Enter converts once there is a document to convert; before that it opens one.
void Dialog::chooseDefaultButton() { (odtFileLabel->text().isEmpty() ? openButton : convertButton)->setDefault(true); }

void Dialog::paintEvent(QPaintEvent *)
{
    // The frame is drawn at twice the size too, for screens of more than one pixel a point.
    const qreal ratio = devicePixelRatioF() > 1 ? 2 : 1;
    if (framePictureRatio != ratio) {
        framePicture = QPixmap(ratio > 1 ? QStringLiteral(":frame@2x.png") : QStringLiteral(":frame.png"));
        framePicture.setDevicePixelRatio(ratio);
        framePictureRatio = ratio;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    frame::paint(painter, framePicture, size());
    // The screen takes the desktop's window colour, so the controls on it read as they do
    // in every other window.
    painter.fillRect(frame::screen(size()), palette().color(QPalette::Window));
}

void Dialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeOnBezels();
}

// At the same distance from the right edge as in the picture.
void Dialog::placeOnBezels()
{
    quitButton->setGeometry(width() - 45, 24, 22, 22);
    sizeGrip->setGeometry(width() - 45, height() - 47, 22, 22);
}

// The window has no title bar: any button drags it by its background.
void Dialog::mousePressEvent(QMouseEvent *event)
{
    // Remembers where inside the window the button went down; mouseMoveEvent keeps that spot under
    // the pointer.
    dragOffset = event->position().toPoint();
    setCursor(Qt::SizeAllCursor);
}

void Dialog::mouseMoveEvent(QMouseEvent *event) { move(event->globalPosition().toPoint() - dragOffset); }

void Dialog::mouseReleaseEvent(QMouseEvent *)
{
    // The press replaced the cursor, so the busy one that saveEbook set has to be put back if the
    // conversion is still running.
    if (isConverting())
        setCursor(Qt::BusyCursor);
    else
        setCursor(Qt::ArrowCursor);
}

// The one test that the drag, drop and filter handlers share, so they agree on what the window
// takes. It goes by the URL and the file name and does not open the file.
QString Dialog::droppedDocument(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    // suffix() is what follows the last dot: Book.ODT passes, book.odt.zip does not.
    if (QFileInfo(path).suffix().compare(QLatin1String("odt"), Qt::CaseInsensitive) != 0)
        return QString();
    return path;
}

void Dialog::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here gets no drop event, so the pointer shows a refusal from the
    // start.
    if (!droppedDocument(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Dialog::dropEvent(QDropEvent *event)
{
    // Called by Qt for drops on the window and directly by eventFilter for drops on a field.
    const QString path = droppedDocument(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    chooseDocument(path);
}

// The fields would take a dropped document as text: the window takes it instead.
bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The moves
        // must be accepted as well, or the field would answer them by its own rules.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Anything else, such as a piece of dragged text, goes on to the field as usual.
        if (droppedDocument(drag->mimeData()).isEmpty())
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (droppedDocument(drop->mimeData()).isEmpty())
            break;
        // Handled here directly; returning true then keeps the field from inserting the path as
        // text as well.
        dropEvent(drop);
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::chooseDocument(const QString &path)
{
    // Files from the chooser and from a drop both come through here. The result line is cleared
    // last because it spoke of the document chosen before.
    odtFileLabel->setText(path);
    fillFromDocument(path);
    resultLine->clear();
}

void Dialog::openOdt()
{
    const QString chosen =
        chooseFile(this, tr("Open ODT file"), odtFileLabel->text(), tr("ODT Files (*.odt *.fodt);;All Files (*)"));
    if (!chosen.isEmpty())
        chooseDocument(chosen);
}

void Dialog::fillFromDocument(const QString &path)
{
    const morvela::DocumentMetadata document = morvela::readDocumentMetadata(QFile::encodeName(path).toStdString());
    // A field is the user's once typed in since the window opened; any other value, the
    // last run's or the previous document's, was the previous book's and gives way.
    for (auto [edit, value] : {std::pair {titleEdit, &document.title}, {authorEdit, &document.author}})
        if (!edit->isModified() || edit->text().isEmpty())
            edit->setText(QString::fromStdString(*value));
}

bool Dialog::findkindlegen()
{
    const QString chosen = chooseFile(this, tr("Find kindlegen"), kindlegenLabel->text(), tr("All Files (*);;"));
    if (!chosen.isEmpty())
        kindlegenLabel->setText(chosen);
    return true;
}

void Dialog::selectCover()
{
    QString start = coverLabel->text();
    if (start.isEmpty() && !odtFileLabel->text().isEmpty())
        start = QFileInfo(odtFileLabel->text()).path();
    // Every type the converter takes; the field's cross removes a cover.
    const QString chosen =
        chooseFile(this, tr("Select cover image"), start, tr("Images (*.jpg *.jpeg *.png *.gif *.svg);;All Files (*)"));
    if (!chosen.isEmpty())
        coverLabel->setText(chosen);
}
