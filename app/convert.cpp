// The Convert button: the request from the window's fields, handed to the book flow the
// command line uses too, on a worker thread; its outcome on the result line.
#include "app/dialog.h"

#include "app/label.h"
#include "book/bookoptions.h"
#include "convert/bookrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Why the run fell short, in one sentence; empty when every step asked for succeeded.
QString failureLine(const morvela::BookRun &run)
{
    if (!run.plain.ok())
        return Dialog::tr("The book was not written: %1.")
            .arg(QString::fromStdString(run.failure())); // with the path and the system's reason
    if (!run.ok())
        return Dialog::tr("The Kindle book was not written: %1.").arg(QString::fromStdString(run.failure()));
    return QString();
}

QStringList warningLines(const morvela::ConvertResult &r)
{
    QStringList lines;
    if (r.truncated && r.detail.empty())
        lines << Dialog::tr("The document is damaged; the book was cut short.");
    else if (r.truncated)
        lines << Dialog::tr("The document is damaged; the book was cut short (%1).")
                     .arg(QString::fromStdString(r.detail));
    for (const std::string &warning : r.warnings)
        lines << QString::fromStdString(warning);
    return lines;
}

} // namespace

bool Dialog::isConverting() const { return conversion != nullptr; }

bool Dialog::saveEbook()
{
    if (isConverting())
        return true;
    const QString source = odtFileLabel->text();
    if (source.isEmpty()) {
        // Converting nothing would leave an empty ".epub" in the working folder.
        showResult({tr("Choose a document first: press \"Open .odt\".")});
        return true;
    }

    morvela::BookOptions options;
    options.setTitle(titleEdit->text().toUtf8().constData());
    options.setAuthor(authorEdit->text().toUtf8().constData());
    options.setIsbn(isbnEdit->text().toUtf8().constData());
    options.setPublisher(publisherEdit->text().toUtf8().constData());
    options.setCover(QFile::encodeName(coverLabel->text()).constData());
    options.embedFonts = embedFontsBox->isChecked();
    options.headingImages = headingImagesBox->isChecked();
    options.dropCapImages = dropCapImagesBox->isChecked();
    const QString format = formatBox->currentData().toString();
    options.strict = format == QLatin1String(bookFormatStoreReady);
    options.epub3 = format == QLatin1String(bookFormatEpub3);

    // Named as the command line names it: draft gives draft.epub, book.fodt book.epub.
    const std::string odtPath = QFile::encodeName(source).toStdString();
    const std::string epubPath = morvela::bookPathFor(odtPath);

    morvela::KindlegenSettings kindlegen;
    kindlegen.program = QFile::encodeName(kindlegenLabel->text()).toStdString();

    // A disabled Convert hands its focus on, to Donate, where the next Enter would open
    // a browser: the window holds the focus meanwhile.
    convertHadFocus = convertButton->hasFocus();
    if (convertHadFocus)
        setFocus();
    convertButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    kindlegenOutput.clear();
    showResult({tr("Converting %1 ...").arg(QFileInfo(source).fileName())});

    // The worker gets copies only: the window may change, or go, while it runs.
    const Converter converter = convert;
    conversion = new QFutureWatcher<morvela::BookRun>(this);
    connect(conversion, &QFutureWatcherBase::finished, this, &Dialog::conversionDone);
    conversion->setFuture(QtConcurrent::run([=] {
        // The plain book is written whatever became of the Kindle one.
        return morvela::makeBooks(odtPath, epubPath, options, kindlegen, converter);
    }));
    return true;
}

void Dialog::conversionDone()
{
    const morvela::BookRun run = conversion->result();
    conversion->deleteLater();
    conversion = nullptr;

    QStringList lines;
    for (const std::string &book : run.booksWritten)
        lines << tr("Written: %1").arg(QFile::decodeName(book.c_str()));
    const QString failure = failureLine(run);
    if (!failure.isEmpty())
        lines << failure;
    lines << warningLines(run.plain);

    QList<QPair<QString, QString>> links;
    if (!run.booksWritten.empty()) {
        resultFolder = QFileInfo(QFile::decodeName(run.booksWritten.front().c_str())).absolutePath();
        links.append({QStringLiteral("folder"), tr("Open the folder")});
    }
    // Only the end is kept: it is where kindlegen says what became of the book.
    const std::string &output = run.kindlegen.output;
    kindlegenOutput = QString::fromLocal8Bit(output.data(), static_cast<qsizetype>(output.size()));
    if (run.kindlegen.outputCut)
        kindlegenOutput.prepend(tr("[… earlier output left out]\n"));
    if (!kindlegenOutput.isEmpty())
        links.append({QStringLiteral("details"), tr("kindlegen's output (details)")});
    showResult(lines, links);

    convertButton->setEnabled(true);
    if (convertHadFocus && focusWidget() == this)
        convertButton->setFocus();
    unsetCursor();
    emit conversionFinished();

    // A way out asked for while the book was being written, taken now that it is whole.
    const Exit exit = pendingExit;
    pendingExit = Exit::None;
    if (exit == Exit::Close)
        close();
    else if (exit == Exit::Quit)
        quit();
    else if (exit == Exit::Reject)
        reject();
}

void Dialog::showResult(const QStringList &lines, const QList<QPair<QString, QString>> &links)
{
    QString html;
    for (const QString &line : lines)
        html += QStringLiteral("<p style=\"margin:0\">") + line.toHtmlEscaped() + QStringLiteral("</p>");
    QStringList anchors;
    for (const auto &link : links)
        anchors << QStringLiteral("<a href=\"%1\">%2</a>").arg(link.first, link.second.toHtmlEscaped());
    if (!anchors.isEmpty())
        html += QStringLiteral("<p style=\"margin:0\">") + anchors.join(QStringLiteral(" &nbsp; "))
            + QStringLiteral("</p>");
    resultLine->setHtml(html);
}

void Dialog::resultLinkClicked(const QUrl &link)
{
    if (link.toString() == QLatin1String("folder"))
        openUrl(QUrl::fromLocalFile(resultFolder));
    else if (link.toString() == QLatin1String("details"))
        showKindlegenOutput();
}

void Dialog::showKindlegenOutput()
{
    auto *box = new QDialog(this);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->setObjectName(QStringLiteral("kindlegenOutput"));
    box->setWindowTitle(tr("kindlegen's output"));
    auto *text = new QPlainTextEdit(kindlegenOutput);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addWidget(buttons);
    box->resize(560, 360);
    box->show();
}
