#include "app/label.h"

Label::Label(const QString &text)
    : QLineEdit(text, nullptr)
{
    setFrame(false);
    setReadOnly(true);
    setObjectName(QStringLiteral("label"));
}
