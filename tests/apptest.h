#pragma once
// Set-up shared by the window's tests.
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace apptest {

// Gives the window a home of its own, where its settings file goes, and an update host
// nothing listens on, so the start-up check fails at once, without a lookup. False when
// the home could not be made.
inline bool useHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("MORVELA_UPDATE_HOST", "http://127.0.0.1:1");
    return true;
}

} // namespace apptest
