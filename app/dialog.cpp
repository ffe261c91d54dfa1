// Building the window, painting its frame, dragging it, and the three file choosers.
#include "app/dialog.h"

#include "app/label.h"
#include "epub/metadata.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolTip>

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

namespace {

const char windowStyle[] =
    "QWidget {font-size:12px; font-family:verdana;}"
    "QDialog > QPushButton {background-color: #b0b0b0;}"
    "QCheckBox::indicator:unchecked{border: 1px outset #b0b0b0; background-color:#fff;}"
    "QCheckBox::indicator:checked{border: 2px inset #b0b0b0; background-color:#444;}"
    "QCheckBox, QLineEdit#label, QLineEdit#version {background:#e5e5e5;}"
    "QLineEdit {background-color: #fff;}"
    "QLineEdit#version {font-size:15px; font-weight:bold;}"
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
    convert = [](const std::string &odt, const std::string &epub, morvela::BookOptions *options) {
        return morvela::convertBook(odt, epub, options);
    };
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto *helpButton = pushButton(
        tr("Help"), QStringLiteral("Online help.\nOpens the online documentation in your browser.\n"),
        this, SLOT(help()));
    auto *helpLabel = new Label(tr("Online help."));

    auto *openButton = pushButton(tr("Open .odt"),
                                  QStringLiteral("Select an OpenOffice or LibreOfice file.\n"
                                                 "Its title and author fill the Title and Author fields left empty."),
                                  this, SLOT(openOdt()));
    odtFileLabel = new Label(tr(""));
    odtFileLabel->setToolTip(QStringLiteral("Name of the selected ODT file"));

    auto *titleLabel = new Label(tr("Title:"));
    titleEdit = new QLineEdit;
    auto *authorLabel = new Label(tr("Author:"));
    authorEdit = new QLineEdit;
    auto *isbnLabel = new Label(tr("ISBN:"));
    isbnEdit = new QLineEdit;
    auto *publisherLabel = new Label(tr("Publisher:"));
    publisherEdit = new QLineEdit;

    auto *coverButton = pushButton(
        tr("Cover image"),
        QStringLiteral(
            "Select a cover image.\nThis can be a jpg, gif or png image.\nThe image is not resized.\n"
            "Ereaders in general have a basic resolution of 800x600\n"
            "It's recommended to use this resolution."),
        this, SLOT(selectCover()));
    coverLabel = new Label(tr(""));
    coverLabel->setToolTip(QStringLiteral(
        "Name of the cover image.\nA cover image is not required.\n"
        "If no image is provided, a default cover page will be displayed,\n"
        "using the title and author name."));
    coverLabel->setObjectName(QStringLiteral("label"));

    convertButton = pushButton(
        tr("Convert"),
        QStringLiteral(
            "Convert the odt file to epub and mobi.\n"
            "The files will have the same name as the odt file, but with a different extension."),
        this, SLOT(saveEbook()));

    auto *kindlegenButton = pushButton(
        tr("Kindlegen"),
        QStringLiteral(
            "Location of kindlegen.\n"
            "For kindle, a special epub is generated, then converted to mobi with kindlegen.\n"
            "This ensures an optimum compatibility with Amazon.\n"
            "If you don't wan't to convert to kindle, leave this field empty.\n"
            "You will first need to download kindlegen from www.amazon.com"),
        this, SLOT(findkindlegen()));
    kindlegenLabel = new Label(tr(""));

    embedFontsBox = checkBox(
        QStringLiteral("Embed fonts"),
        QStringLiteral("Embed fonts in the ebook.\nBe sure you have the right to embed fonts.\n"
                       "Even if you've bought a font,\n"
                       "you might not have the right to embed the font in the ebook.\n"
                       "You can find free fonts at: https://fonts.google.com"
                       "\nThis functionality is not available for kindle."));
    auto *headingLabel = new Label(tr("Convert headings to images."));
    headingImagesBox = checkBox(
        QStringLiteral("Header1"),
        QStringLiteral("Convert chapter titles with 'Header 1' style into images.\n"
                       "This option is useful when chapter titles use a non-standard font.\n"
                       "If you have bought a font, you might not have the right to embed the font,\n"
                       "but you have the right to include text as images."));
    connect(headingImagesBox, SIGNAL(clicked()), this, SLOT(enableH1Size()));
    auto *dropCapLabel = new Label(tr("Convert drop caps to images."));
    dropCapImagesBox = checkBox(
        QStringLiteral("DropCap"),
        QStringLiteral("Convert drop caps into images.\n"
                       "This option is useful when drop caps use a non-standard font.\n"
                       "If you bought a font, you might not have the right to embed the font,\n"
                       "but you have the right to include texts as images."));

    // Every field exists now; fill them from the last run before the rest is built.
    readConfig();

    auto *donateButton = pushButton(
        tr("Donate"),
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
    connect(quitButton, SIGNAL(clicked()), this, SLOT(quit()));
    quitButton->setLayoutDirection(Qt::RightToLeft);
    quitButton->setParent(this);
    quitButton->setIcon(QIcon(QStringLiteral(":quit.png")));
    quitButton->setGeometry(516, 24, 22, 22);

    setWindowTitle(tr("Morvela"));

    QString version = QStringLiteral("Morvela - Beta ") + QString::number(buildNumber);
    version.insert(version.size() - 2, QLatin1Char('.'));
    versionLabel = new Label(version);
    versionLabel->setObjectName(QStringLiteral("version"));

    downloadButton = new QPushButton(QStringLiteral("Download latest"));
    downloadButton->hide();
    connect(downloadButton, SIGNAL(clicked()), this, SLOT(downloadLatest()));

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
    setLayout(grid);

    setStyleSheet(QString::fromLatin1(windowStyle));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(561, 726);
    openButton->setFocus();

    startUpdateCheck();
}

Dialog::~Dialog() = default;

void Dialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, QPixmap(QStringLiteral(":frame.png")));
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
    setCursor(Qt::ArrowCursor);
}

void Dialog::openOdt()
{
    const QString chosen = chooseFile(this, tr("Open ODT file"), odtFileLabel->text(),
                                      tr("ODT Files (*.odt);;All Files (*)"));
    if (chosen.isEmpty())
        return;
    odtFileLabel->setText(chosen);
    fillFromDocument(chosen);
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
    // Cancelling is how the user removes a cover, so an empty answer clears the field.
    coverLabel->setText(chooseFile(this, tr("Select cover image"), start,
                                   tr("All Files (*);;Jpeg (*.jpg);;Png (*.png);;Gif (*.gif);;")));
}

void Dialog::enableH1Size()
{
}

void Dialog::showNotice(QWidget *over, const QString &text)
{
    QToolTip::showText(mapToGlobal(over->pos()), text, this);
}
