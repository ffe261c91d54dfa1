// Morvela: the window that turns an OpenDocument Text file into an EPUB book.
#include "app/dialog.h"
#include "epub/messages.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    morvela::installQuietMessageHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvela"));
    // Lets the desktop match the window to morvela.desktop (and so to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("morvela"));
    initArtwork();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":icon")));

    Dialog dialog;
    dialog.show();
    return app.exec();
}
