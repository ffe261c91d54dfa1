// The window's fields, remembered from one run to the next in ~/Morvela/config.xml.
#include "app/dialog.h"

#include "app/label.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
        + QStringLiteral("/Morvela");
}

} // namespace

QString Dialog::configPath()
{
    return configFolder() + QStringLiteral("/config.xml");
}

void Dialog::readConfig()
{
    QFile file(configPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    const struct {
        const char *key;
        QLineEdit *field;
    } texts[] = {
        {"ODTfile", odtFileLabel}, {"Title", titleEdit},     {"Author", authorEdit},
        {"Publisher", publisherEdit}, {"ISBN", isbnEdit},   {"Cover", coverLabel},
        {"Kindlegen", kindlegenLabel},
    };
    const struct {
        const char *key;
        QCheckBox *box;
    } boxes[] = {
        {"EmbedFont", embedFontsBox},
        {"HeaderImage", headingImagesBox},
        {"DropCapImage", dropCapImagesBox},
    };

    // Keys count wherever they stand; the first XML error ends the reading, keeping
    // what came before it.
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        QLineEdit *field = nullptr;
        QCheckBox *box = nullptr;
        for (const auto &t : texts)
            if (name == QLatin1String(t.key))
                field = t.field;
        for (const auto &b : boxes)
            if (name == QLatin1String(b.key))
                box = b.box;
        if (!field && !box)
            continue;
        const QString text = xml.readElementText();
        if (xml.hasError())
            break; // a value cut off by the damage is not applied
        if (field)
            field->setText(text);
        else if (text == QLatin1String("true"))
            box->setChecked(true);
    }
}

void Dialog::saveConfig()
{
    const QString folder = configFolder();
    if (!QDir().mkpath(folder))
        return;
    QFile file(folder + QStringLiteral("/config.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;

    auto flag = [](const QCheckBox *box) {
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    };
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Morvela"));
    xml.writeTextElement(QStringLiteral("ODTfile"), odtFileLabel->text());
    xml.writeTextElement(QStringLiteral("Title"), titleEdit->text());
    xml.writeTextElement(QStringLiteral("Author"), authorEdit->text());
    xml.writeTextElement(QStringLiteral("Publisher"), publisherEdit->text());
    xml.writeTextElement(QStringLiteral("ISBN"), isbnEdit->text());
    xml.writeTextElement(QStringLiteral("Cover"), coverLabel->text());
    xml.writeTextElement(QStringLiteral("EmbedFont"), flag(embedFontsBox));
    xml.writeTextElement(QStringLiteral("HeaderImage"), flag(headingImagesBox));
    xml.writeTextElement(QStringLiteral("DropCapImage"), flag(dropCapImagesBox));
    xml.writeTextElement(QStringLiteral("Kindlegen"), kindlegenLabel->text());
    xml.writeEndElement();
    xml.writeEndDocument();
    file.close();
    emit configSaved();
}
