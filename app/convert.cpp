// The Convert button: one plain EPUB beside the document, and with kindlegen named, a
// Kindle-flavoured EPUB handed to kindlegen first on the same path.
#include "app/dialog.h"

#include "app/label.h"
#include "epub/bookoptions.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {

QString failureNotice(const morvela::ConvertResult &r)
{
    if (!r.ok())
        return Dialog::tr("The book was not written: %1.")
            .arg(QString::fromUtf8(morvela::describe(r.status)));
    if (r.detail.empty())
        return Dialog::tr("The document is damaged; the book was cut short.");
    return Dialog::tr("The document is damaged; the book was cut short (%1).")
        .arg(QString::fromStdString(r.detail));
}

bool worthNotice(const morvela::ConvertResult &r)
{
    return !r.ok() || r.truncated;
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

    morvela::ConvertResult failure;
    const QString kindlegen = kindlegenLabel->text();
    if (!kindlegen.isEmpty()) {
        options.kindleFlavour = 1;
        const morvela::ConvertResult kindle = convert(odtPath, epubPath, &options);
        if (kindle.ok()) {
            // Program and arguments apart: no quoting rules decide what runs.
            QProcess::execute(kindlegen, {output, QStringLiteral("-c1")});
        } else {
            // Whatever lies at the path now is not this document's Kindle book.
            failure = kindle;
        }
    } else {
        showNotice(kindlegenLabel, tr("Kindlegen path not provided.\nOnly ePub generated."));
    }

    // The first run may have cleared the drop-cap switch for this document.
    options.kindleFlavour = 0;
    options.dropCapImages = dropCapImagesBox->isChecked() ? 1 : 0;
    const morvela::ConvertResult plain = convert(odtPath, epubPath, &options);
    if (worthNotice(plain))
        failure = plain;
    if (worthNotice(failure))
        showNotice(convertButton, failureNotice(failure));

    unsetCursor();
    return true;
}
