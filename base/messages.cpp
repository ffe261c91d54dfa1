/*
 * Prints a fatal Qt message and aborts; lets the others through to stderr only while MORVELA_DEBUG
 * is set, even if set to nothing.
 */
#include "base/messages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace morvela {

static void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "morvela: %s\n", msg.toLocal8Bit().constData());
        std::abort();
    }
    if (qEnvironmentVariableIsSet("MORVELA_DEBUG"))
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

void installQuietMessageHandler() { qInstallMessageHandler(quietMessages); }

} // namespace morvela
