// Fuzz target: the body of tests/fuzz/fuzzbody.h over every input.
#include "fuzzbody.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QGuiApplication *app = nullptr;
QString workDir;

// Fatal messages end the process, which the fuzzer records as a crash; all others are dropped.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // Never deleted, and built from the fuzzer's own argc and argv, because QGuiApplication keeps
    // referring to both for as long as it lives.
    app = new QGuiApplication(*argc, *argv);
    // The process id keeps parallel fuzzing processes from overwriting each other's in.odt and
    // out.epub.
    workDir = QDir::tempPath() + QStringLiteral("/morvela-fuzz-%1").arg(::getpid());
    QDir().mkpath(workDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStringList bad = fuzzbody::convert(bytes, workDir);
    if (!bad.isEmpty()) {
        std::fprintf(stderr, "malformed entry: %s\n", qPrintable(bad.join('\n')));
        std::abort();
    }
    return 0;
}
