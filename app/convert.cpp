// The Convert button: the request from the window's fields, handed to the book flow the
// command line uses too.
#include "app/dialog.h"

#include "app/label.h"
#include "epub/bookoptions.h"
#include "epub/bookrun.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString failureNotice(const morvela::BookRun &run)
{
    const morvela::ConvertResult &r = run.plain;
    if (!r.ok())
        return Dialog::tr("The book was not written: %1.")
            .arg(QString::fromUtf8(morvela::describe(r.status)));
    if (!run.ok())
        return Dialog::tr("The EPUB book was written; the Kindle book was not: %1.")
            .arg(QString::fromStdString(run.failure()));
    QStringList lines;
    if (r.truncated && r.detail.empty())
        lines << Dialog::tr("The document is damaged; the book was cut short.");
    else if (r.truncated)
        lines << Dialog::tr("The document is damaged; the book was cut short (%1).")
                     .arg(QString::fromStdString(r.detail));
    for (const std::string &warning : r.warnings)
        lines << QString::fromStdString(warning);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool Dialog::saveEbook()
{
    const QString source = odtFileLabel->text();
    if (source.isEmpty()) {
        // Converting nothing would leave an empty ".epub" in the working folder.
        showNotice(convertButton, tr("Choose a document first:\npress \"Open .odt\"."));
        return true;
    }

    setCursor(Qt::WaitCursor);
    morvela::BookOptions options;
    options.setTitle(titleEdit->text().toUtf8().constData());
    options.setAuthor(authorEdit->text().toUtf8().constData());
    options.setIsbn(isbnEdit->text().toUtf8().constData());
    options.setPublisher(publisherEdit->text().toUtf8().constData());
    options.setCover(QFile::encodeName(coverLabel->text()).constData());
    options.embedFonts = embedFontsBox->isChecked() ? 1 : 0;
    options.headingImages = headingImagesBox->isChecked() ? 1 : 0;
    options.dropCapImages = dropCapImagesBox->isChecked() ? 1 : 0;

    // The extension goes by its length, whatever it is: book.fodt gives book..epub.
    const QString output = source.left(qMax(0, source.size() - 4)) + QStringLiteral(".epub");
    const std::string odtPath = QFile::encodeName(source).toStdString();
    const std::string epubPath = QFile::encodeName(output).toStdString();

    morvela::KindlegenSettings kindlegen;
    kindlegen.program = QFile::encodeName(kindlegenLabel->text()).toStdString();
    if (kindlegen.program.empty())
        showNotice(kindlegenLabel, tr("Kindlegen path not provided.\nOnly ePub generated."));
    // The plain book is written whatever became of the Kindle one.
    const morvela::BookRun run = morvela::makeBooks(odtPath, epubPath, options, kindlegen, convert);
    const QString notice = failureNotice(run);
    if (!notice.isEmpty())
        showNotice(convertButton, notice);

    unsetCursor();
    return true;
}
