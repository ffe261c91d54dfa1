#include "app/label.h"

Label::Label(const QString &text) : QLineEdit(text, nullptr)
{
    setFrame(false);
    setReadOnly(true);
    setObjectName(QStringLiteral("label"));
    // Clicked, it takes the focus, so its text can be copied; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
}
