// The window's fields, remembered from one run to the next in ~/Morvela/config.xml.
#include "app/dialog.h"

#include "app/label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/Morvela");
}

// Every remembered field under its key, in the file's order: a text field, a check box
// or a choice (by its item's data).
struct Setting {
    const char *key;
    QLineEdit *text;
    QCheckBox *box;
    QComboBox *choice = nullptr;
    // What a file without the key stands for. Such a file is written without it while the
    // value stays so, and keeps its bytes; null: the key is always written.
    const char *whenAbsent = nullptr;
};

std::array<Setting, 12> settings(const Dialog &d)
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
        {"BookFormat", nullptr, nullptr, d.formatBox, Dialog::bookFormatPlain},
        {"UpdateCheck", nullptr, d.updateCheckBox, nullptr, "true"},
    }};
}

QString valueOf(const Setting &s)
{
    if (s.text)
        return s.text->text();
    if (s.box)
        return QString::fromLatin1(s.box->isChecked() ? "true" : "false");
    return s.choice->currentData().toString();
}

// Whether the choice's item may be chosen: the window disables a format this build does
// not write.
bool offered(const QComboBox *choice, int index)
{
    const auto *items = qobject_cast<const QStandardItemModel *>(choice->model());
    return !items || items->item(index)->isEnabled();
}

// A value this build cannot take (a format it does not write) leaves the choice as it was.
void setValue(const Setting &s, const QString &value)
{
    if (s.text) {
        s.text->setText(value);
    } else if (s.box) {
        s.box->setChecked(value == QLatin1String("true"));
    } else {
        const int index = s.choice->findData(value);
        if (index >= 0 && offered(s.choice, index))
            s.choice->setCurrentIndex(index);
    }
}

// The most capable format this build writes: the one a first start offers.
void chooseBestFormat(QComboBox *choice)
{
    for (int i = choice->count() - 1; i >= 0; --i)
        if (offered(choice, i)) {
            choice->setCurrentIndex(i);
            return;
        }
}

} // namespace

QString Dialog::configPath() { return configFolder() + QStringLiteral("/config.xml"); }

void Dialog::readConfig()
{
    const auto fields = settings(*this);
    QFile file(configPath());
    if (!file.exists()) {
        chooseBestFormat(formatBox);
        return;
    }
    // An existing user's file without a key goes on as it did before the key was known.
    for (const Setting &s : fields)
        if (s.whenAbsent)
            setValue(s, QLatin1String(s.whenAbsent));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    // Keys count wherever they stand; the first XML error ends the reading, keeping
    // what came before it.
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const Setting &s) { return name == QLatin1String(s.key); });
        if (field == fields.end())
            continue;
        const QString text = xml.readElementText();
        if (xml.hasError())
            break; // a value cut off by the damage is not applied
        setValue(*field, text);
        keysRead << QLatin1String(field->key);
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
        const QString value = valueOf(s);
        if (s.whenAbsent && value == QLatin1String(s.whenAbsent) && !keysRead.contains(QLatin1String(s.key)))
            continue;
        xml.writeTextElement(QString::fromLatin1(s.key), value);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    file.close();
    emit configSaved();
}
