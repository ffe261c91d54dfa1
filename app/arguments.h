#pragma once
// What the window's command line asks for: morvela [--help | --version] [FILE.odt]
#include <QString>
#include <QStringList>

struct WindowArguments {
    enum Action { Run, Help, Version, Error };
    Action action = Run;
    QString document; // absolute; empty when none was named
    QString message; // what to print: the help, the version line or the error
};

// args without the program's name. Read before the application exists only for --help and
// --version (Qt's own options are still among them then); once it exists, for the rest.
WindowArguments parseWindowArguments(const QStringList &args);
