#pragma once
// A caption the user can select and copy but not edit: every caption, path display and
// the version line of the window.
#include <QLineEdit>

class Label : public QLineEdit {
public:
    explicit Label(const QString &text);
};
