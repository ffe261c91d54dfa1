// Building the window, painting its frame, dragging it, and the three file choosers.
#include "app/dialog.h"

#include "app/label.h"
#include "book/metadata.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>

#include <iterator>
#include <utility>

// Q_INIT_RESOURCE must be used outside any namespace; the resources live in a static
// library, so nothing would pull them in without this reference.
static void registerArtwork()
{
    Q_INIT_RESOURCE(morvela);
}

void initArtwork()
{
    static const bool done = (registerArtwork(), true);
    (void)done;
}

QIcon applicationIcon()
{
    initArtwork();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

// Text colours are set wherever a background is, so a dark desktop theme cannot put light
// text on these light fields.
const char windowStyle[] =
    "QWidget {font-size:12px; font-family:verdana;}"
    "QDialog > QPushButton {background-color: #b0b0b0; color:#000;}"
    "QDialog > QPushButton:disabled {color:#707070;}"
    "QCheckBox::indicator:unchecked{border: 1px outset #b0b0b0; background-color:#fff;}"
    "QCheckBox::indicator:checked{border: 2px inset #b0b0b0; background-color:#444;}"
    "QCheckBox, QLineEdit#label, QLineEdit#version {background:#e5e5e5; color:#000;}"
    "QLineEdit {background-color: #fff; color:#000;}"
    "QLineEdit#version {font-size:15px; font-weight:bold;}"
    "QTextBrowser#result {background:#e5e5e5; color:#000; border:none;}"
    "QPushButton#don {background-color: #fff;}"
    "QPushButton#quit {background-color:#242424;border-style:ridge;border-width:4px;}";

QPushButton *pushButton(const QString &caption, const QString &toolTip, QObject *receiver,
                        const char *slot)
{
    auto *button = new QPushButton(caption);
    button->setToolTip(toolTip);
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

// A path field the user empties with the cross at its end, or with Delete on its button.
void offerClearing(Label *field, QPushButton *button, const QString &what)
{
    auto *clear = field->addAction(field->style()->standardIcon(QStyle::SP_LineEditClearButton),
                                   QLineEdit::TrailingPosition);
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

Dialog::Dialog()
    : QDialog(nullptr)
{
    initArtwork();
    chooseFile = [](QWidget *parent, const QString &caption, const QString &start,
                    const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, start, filter, nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    morvela::EngineSettings engine;
    if (const std::optional<int> workers =
            morvela::EngineSettings::parseWorkers(qgetenv("MORVELA_ZIP_WORKERS").constData()))
        engine.workers = *workers;
    convert = morvela::converterWith(engine);
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto *helpButton = pushButton(
        tr("&Help"), QStringLiteral("Online help.\nOpens the online documentation in your browser.\n"),
        this, SLOT(help()));
    auto *helpLabel = new Label(tr("Online help."));

    auto *openButton = pushButton(tr("&Open .odt"),
                                  QStringLiteral("Select an OpenOffice or LibreOffice file (Ctrl+O),\n"
                                                 "or drop one on the window.\n"
                                                 "Its title and author fill the Title and Author fields left empty."),
                                  this, SLOT(openOdt()));
    odtFileLabel = new Label(tr(""));
    odtFileLabel->setToolTip(QStringLiteral("Name of the selected ODT file"));
    odtFileLabel->setAccessibleName(tr("Document"));

    auto *titleLabel = new Label(tr("Title:"));
    titleEdit = new QLineEdit;
    auto *authorLabel = new Label(tr("Author:"));
    authorEdit = new QLineEdit;
    auto *isbnLabel = new Label(tr("ISBN:"));
    isbnEdit = new QLineEdit;
    auto *publisherLabel = new Label(tr("Publisher:"));
    publisherEdit = new QLineEdit;
    // The captions are line edits, which cannot be buddies: each field carries its caption.
    for (auto [caption, field] : {std::pair{titleLabel, titleEdit}, {authorLabel, authorEdit},
                                  {isbnLabel, isbnEdit}, {publisherLabel, publisherEdit}}) {
        QString name = caption->text();
        name.chop(1); // the colon
        field->setAccessibleName(name);
    }

    auto *coverButton = pushButton(
        tr("Cover &image"),
        QStringLiteral(
            "Select a cover image.\nThis can be a jpg, png, gif or svg image.\nThe image is not resized.\n"
            "Ereaders in general have a basic resolution of 800x600\n"
            "It's recommended to use this resolution.\n"
            "To remove the cover, press Delete on this button or click the cross in its field."),
        this, SLOT(selectCover()));
    coverLabel = new Label(tr(""));
    coverLabel->setToolTip(QStringLiteral(
        "Name of the cover image.\nA cover image is not required.\n"
        "Without one, the book has no cover page."));
    coverLabel->setObjectName(QStringLiteral("label"));
    coverLabel->setAccessibleName(tr("Cover image"));
    offerClearing(coverLabel, coverButton, tr("No cover image"));

    convertButton = pushButton(
        tr("&Convert"),
        QStringLiteral(
            "Convert the odt file to epub, and to a Kindle book (mobi) when kindlegen is set.\n"
            "The books are written beside the odt file, with its name and their own extension."),
        this, SLOT(saveEbook()));

    auto *kindlegenButton = pushButton(
        tr("&Kindlegen"),
        QStringLiteral(
            "Location of kindlegen.\n"
            "For kindle, a special epub is generated, then converted to mobi with kindlegen.\n"
            "This ensures an optimum compatibility with Amazon.\n"
            "If you don't want to convert to kindle, leave this field empty\n"
            "(press Delete on this button or click the cross in its field).\n"
            "You will first need to download kindlegen from www.amazon.com"),
        this, SLOT(findkindlegen()));
    kindlegenLabel = new Label(tr(""));
    kindlegenLabel->setAccessibleName(tr("Kindlegen"));
    offerClearing(kindlegenLabel, kindlegenButton, tr("No Kindle book"));

    embedFontsBox = checkBox(
        QStringLiteral("&Embed fonts"),
        QStringLiteral("Embed fonts in the ebook.\nBe sure you have the right to embed fonts.\n"
                       "Even if you've bought a font,\n"
                       "you might not have the right to embed the font in the ebook.\n"
                       "You can find free fonts at: https://fonts.google.com"
                       "\nThis functionality is not available for kindle."));
    auto *headingLabel = new Label(tr("Convert headings to images."));
    headingImagesBox = checkBox(
        QStringLiteral("Header&1"),
        QStringLiteral("Convert chapter titles with 'Header 1' style into images.\n"
                       "This option is useful when chapter titles use a non-standard font.\n"
                       "If you have bought a font, you might not have the right to embed the font,\n"
                       "but you have the right to include text as images."));
    connect(headingImagesBox, SIGNAL(clicked()), this, SLOT(enableH1Size()));
    auto *dropCapLabel = new Label(tr("Convert drop caps to images."));
    dropCapImagesBox = checkBox(
        QStringLiteral("&DropCap"),
        QStringLiteral("Convert drop caps into images.\n"
                       "This option is useful when drop caps use a non-standard font.\n"
                       "If you bought a font, you might not have the right to embed the font,\n"
                       "but you have the right to include texts as images."));

    // Every field exists now; fill them from the last run before the rest is built.
    readConfig();

    auto *donateButton = pushButton(
        tr("Do&nate"),
        QStringLiteral("This software is 100% free.\nIf this software has been useful to you,\n"
                       "a donation would be greatly appreciated.\n"
                       "This will help me continue its development."),
        this, SLOT(donate()));
    donateButton->setObjectName(QStringLiteral("don"));
    auto *donateLabel = new Label(tr("Help us improve the software."));
    donateLabel->setToolTip(QStringLiteral(
        "I hope this ebook converter helped you in your writing endeavor.\n"
        "A donation will help me develop it further."));

    // The close button sits on the frame's top-right bezel, outside the grid.
    auto *quitButton = new QPushButton(QString());
    quitButton->setObjectName(QStringLiteral("quit"));
    quitButton->setAccessibleName(tr("Close"));
    connect(quitButton, SIGNAL(clicked()), this, SLOT(quit()));
    quitButton->setLayoutDirection(Qt::RightToLeft);
    quitButton->setParent(this);
    quitButton->setIcon(QIcon(QStringLiteral(":quit.png")));
    quitButton->setGeometry(516, 24, 22, 22);

    setWindowTitle(tr("Morvela"));

    versionLabel = new Label(QStringLiteral("Morvela - Beta ") + QLatin1String(morvela::kVersion));
    versionLabel->setObjectName(QStringLiteral("version"));

    downloadButton = new QPushButton(QStringLiteral("Down&load latest"));
    downloadButton->hide();
    connect(downloadButton, SIGNAL(clicked()), this, SLOT(downloadLatest()));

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
    connect(resultLine, &QTextBrowser::anchorClicked, this, &Dialog::resultLinkClicked);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(70, 66, 62, 72);
    grid->setColumnStretch(1, 1);
    const struct {
        QWidget *left, *right;
    } rows[] = {
        {downloadButton, versionLabel},   {helpButton, helpLabel},
        {openButton, odtFileLabel},       {titleLabel, titleEdit},
        {authorLabel, authorEdit},        {isbnLabel, isbnEdit},
        {publisherLabel, publisherEdit},  {coverButton, coverLabel},
        {embedFontsBox, nullptr},         {headingImagesBox, headingLabel},
        {dropCapImagesBox, dropCapLabel}, {kindlegenButton, kindlegenLabel},
        {convertButton, nullptr},         {donateButton, donateLabel},
    };
    int row = 0;
    for (const auto &r : rows) {
        grid->addWidget(r.left, row, 0);
        if (r.right)
            grid->addWidget(r.right, row, 1);
        ++row;
    }
    grid->addWidget(resultLine, row, 0, 1, 2);
    setLayout(grid);

    // Only now is the button the dialog's: Enter in a field converts, wherever the focus was.
    convertButton->setDefault(true);
    // The controls in reading order; the captions are not stops.
    QWidget *const stops[] = {downloadButton,   helpButton,       openButton,    titleEdit,
                              authorEdit,       isbnEdit,         publisherEdit, coverButton,
                              embedFontsBox,    headingImagesBox, dropCapImagesBox,
                              kindlegenButton,  convertButton,    donateButton,  resultLine,
                              quitButton};
    for (size_t i = 1; i < std::size(stops); ++i)
        setTabOrder(stops[i - 1], stops[i]);

    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &Dialog::openOdt);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &Dialog::quit);

    // A document dropped anywhere on the window is chosen, the text fields included.
    setAcceptDrops(true);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    resultLine->viewport()->installEventFilter(this);

    setStyleSheet(QString::fromLatin1(windowStyle));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(561, 726);
    openButton->setFocus();

    startUpdateCheck();
}

// A window destroyed mid-conversion (the program ending) lets the book be finished: it is
// written to a temporary file and renamed, so it is whole or absent, never cut short.
Dialog::~Dialog()
{
    if (conversion)
        conversion->waitForFinished();
}

void Dialog::paintEvent(QPaintEvent *)
{
    // The frame is drawn at twice the size too, for screens of more than one pixel a point.
    const qreal ratio = devicePixelRatioF() > 1 ? 2 : 1;
    if (framePictureRatio != ratio) {
        framePicture = QPixmap(ratio > 1 ? QStringLiteral(":frame@2x.png")
                                         : QStringLiteral(":frame.png"));
        framePicture.setDevicePixelRatio(ratio);
        framePictureRatio = ratio;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, framePicture);
}

// The window has no title bar: any button drags it by its background.
void Dialog::mousePressEvent(QMouseEvent *event)
{
    dragOffset = event->position().toPoint();
    setCursor(Qt::SizeAllCursor);
}

void Dialog::mouseMoveEvent(QMouseEvent *event)
{
    move(event->globalPosition().toPoint() - dragOffset);
}

void Dialog::mouseReleaseEvent(QMouseEvent *)
{
    if (isConverting())
        setCursor(Qt::BusyCursor);
    else
        setCursor(Qt::ArrowCursor);
}

QString Dialog::droppedDocument(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("odt"), Qt::CaseInsensitive) != 0)
        return QString();
    return path;
}

void Dialog::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedDocument(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Dialog::dropEvent(QDropEvent *event)
{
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
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (droppedDocument(drag->mimeData()).isEmpty())
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (droppedDocument(drop->mimeData()).isEmpty())
            break;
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
    odtFileLabel->setText(path);
    fillFromDocument(path);
    resultLine->clear();
}

void Dialog::openOdt()
{
    const QString chosen = chooseFile(this, tr("Open ODT file"), odtFileLabel->text(),
                                      tr("ODT Files (*.odt *.fodt);;All Files (*)"));
    if (!chosen.isEmpty())
        chooseDocument(chosen);
}

void Dialog::fillFromDocument(const QString &path)
{
    const morvela::DocumentMetadata document =
        morvela::readDocumentMetadata(QFile::encodeName(path).toStdString());
    // A field is the user's once typed in; an empty one, or one that still holds what the
    // previous document put there, takes this document's value.
    auto fill = [](QLineEdit *edit, QString &filled, const std::string &value) {
        if (!edit->text().isEmpty() && (edit->isModified() || edit->text() != filled))
            return;
        filled = QString::fromStdString(value);
        edit->setText(filled);
    };
    fill(titleEdit, filledTitle, document.title);
    fill(authorEdit, filledAuthor, document.author);
}

bool Dialog::findkindlegen()
{
    const QString chosen = chooseFile(this, tr("Find kindlegen"), kindlegenLabel->text(),
                                      tr("All Files (*);;"));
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
        chooseFile(this, tr("Select cover image"), start,
                   tr("Images (*.jpg *.jpeg *.png *.gif *.svg);;All Files (*)"));
    if (!chosen.isEmpty())
        coverLabel->setText(chosen);
}

void Dialog::enableH1Size()
{
}
