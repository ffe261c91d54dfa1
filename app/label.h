#pragma once
// A text the user can select and copy but not edit: the paths, the captions beside the
// buttons and boxes, and the version line. The typed fields' captions are QLabels instead:
// their mnemonics take the user to the field.
#include <QLineEdit>

class Label : public QLineEdit {
public:
    explicit Label(const QString &text);
};
