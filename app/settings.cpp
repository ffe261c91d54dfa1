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

#include <algorithm>
#include <array>

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
        + QStringLiteral("/Morvela");
}

// Every remembered field under its key, in the file's order: a text field or a check box.
struct Setting {
    const char *key;
    QLineEdit *text;
    QCheckBox *box;
};

std::array<Setting, 10> settings(const Dialog &d)
{
    return {{
        {"ODTfile", d.odtFileLabel, nullptr},
        {"Title", d.titleEdit, nullptr},
        {"Author", d.authorEdit, nullptr},
        {"Publisher", d.publisherEdit, nullptr},
        {"ISBN", d.isbnEdit, nullptr},
        {"Cover", d.coverLabel, nullptr},
        {"EmbedFont", nullptr, d.embedFontsBox},
        {"HeaderImage", nullptr, d.headingImagesBox},
        {"DropCapImage", nullptr, d.dropCapImagesBox},
        {"Kindlegen", d.kindlegenLabel, nullptr},
    }};
}

} // namespace

QString Dialog::configPath()
{
    return configFolder() + QStringLiteral("/config.xml");
}

void Dialog::readConfig()
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    const auto fields = settings(*this);
    // Keys count wherever they stand; the first XML error ends the reading, keeping
    // what came before it.
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const Setting &s) {
            return name == QLatin1String(s.key);
        });
        if (field == fields.end())
            continue;
        const QString text = xml.readElementText();
        if (xml.hasError())
            break; // a value cut off by the damage is not applied
        if (field->text)
            field->text->setText(text);
        else if (text == QLatin1String("true"))
            field->box->setChecked(true);
    }
}

void Dialog::saveConfig()
{
    if (!QDir().mkpath(configFolder()))
        return;
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;

    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Morvela"));
    for (const Setting &s : settings(*this)) {
        const QString value = s.text ? s.text->text()
                                     : QString::fromLatin1(s.box->isChecked() ? "true" : "false");
        xml.writeTextElement(QString::fromLatin1(s.key), value);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    file.close();
    emit configSaved();
}
