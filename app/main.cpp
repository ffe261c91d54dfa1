// Morvela: the window that turns an OpenDocument Text file into an EPUB book.
#include "app/arguments.h"
#include "app/dialog.h"
#include "base/allocator.h"
#include "base/messages.h"
#include "convert/bookrun.h"

#include <QApplication>

#include <cstdio>

namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int main(int argc, char **argv)
{
    morvela::shareAllocatorArenas();
    // Answered before the application exists, so they need no display.
    const WindowArguments early = parseWindowArguments(argumentList(argc, argv));
    if (early.action == WindowArguments::Help || early.action == WindowArguments::Version) {
        std::fputs(early.message.toLocal8Bit().constData(), stdout);
        return 0;
    }

    morvela::installQuietMessageHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvela"));
    // Lets the desktop match the window to morvela.desktop (and so to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("morvela"));
    initArtwork();
    QApplication::setWindowIcon(applicationIcon());

    // Qt has taken its own options (-style, -platform ...) out of the arguments by now.
    const WindowArguments args = parseWindowArguments(QApplication::arguments().mid(1));
    if (args.action == WindowArguments::Error) {
        std::fputs(args.message.toLocal8Bit().constData(), stderr);
        return 2;
    }
    morvela::endKindlegenOnSignals();
    Dialog dialog;
    if (!args.document.isEmpty())
        dialog.chooseDocument(args.document);
    dialog.show();
    return app.exec();
}
