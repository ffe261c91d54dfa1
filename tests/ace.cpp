/*
 * Runs the Ace checker in child node processes over a list of books and turns its JSON reports
 * into plain lists of violations. A caller asks aceUnavailable first, then hands the books to
 * runAce, which keeps a short queue of processes and has its lambda finish wait for them, oldest
 * first. When a process ended well, finish calls readReport to fill that book's slot. A failure on
 * the way becomes text in the slot's error, so one bad book does not stop the others.
 */
#include "ace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <deque>
#include <memory>

namespace testutil {

namespace {

const char kAceDir[] = MORVELA_ACE_DIR;
const char kChromium[] = MORVELA_ACE_CHROMIUM;
// Ace's own limit for one document is four minutes; a whole small book takes seconds.
constexpr int kBookTimeoutMs = 300000;

QString aceScript() { return QStringLiteral("%1/node_modules/@daisy/ace-cli/bin/ace.js").arg(QLatin1String(kAceDir)); }

// Missing keys read as empty values in Qt's JSON classes, so the nested lookups need no checks of
// their own; a JSON object without assertions gives neither violations nor an error.
void readReport(const QString &json, AceReport &report)
{
    QFile f(json);
    if (!f.open(QIODevice::ReadOnly)) {
        report.error = QStringLiteral("Ace wrote no report");
        return;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        report.error = QStringLiteral("Ace's report is not JSON: ") + parse.errorString();
        return;
    }
    // One assertion a file of the book, holding one assertion a failed rule.
    for (const QJsonValue &fileValue : doc.object().value("assertions").toArray()) {
        const QJsonObject file = fileValue.toObject();
        const QString url = file.value("earl:testSubject").toObject().value("url").toString();
        for (const QJsonValue &v : file.value("assertions").toArray()) {
            const QJsonObject a = v.toObject();
            const QJsonObject result = a.value("earl:result").toObject();
            if (result.value("earl:outcome").toString() != QLatin1String("fail"))
                continue;
            const QJsonObject test = a.value("earl:test").toObject();
            QStringList where;
            for (const QJsonValue &css : result.value("earl:pointer").toObject().value("css").toArray())
                where << css.toString();
            report.violations.push_back({test.value("dct:title").toString(), test.value("earl:impact").toString(), url,
                                         where.join(QStringLiteral(", "))});
        }
    }
}

} // namespace

QString AceViolation::line() const
{
    // The four-argument arg fills all places in one pass, so a percent sign in a selector stays as
    // it is. The blank before where is added only when there is one, so a violation of a whole
    // file ends with the file's name.
    return QStringLiteral("%1 (%2) %3%4").arg(rule, impact, file, where.isEmpty() ? QString() : ' ' + where);
}

QString aceUnavailable()
{
    const QString setup = QStringLiteral("; scripts/setup installs it");
    if (!QFileInfo::exists(aceScript()))
        return QStringLiteral("Ace is not installed in %1").arg(QLatin1String(kAceDir)) + setup;
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        return QStringLiteral("Chromium is not installed (Debian's chromium package)") + setup;
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("-p"), QStringLiteral("process.versions.node")});
    if (!node.waitForFinished(60000) || node.exitCode() != 0)
        return QStringLiteral("node does not run: ") + node.errorString() + setup;
    // Ace asks for Node.js 20, but runs as well on Debian 12's 18 (its browser driver's least).
    const QString version = QString::fromLatin1(node.readAllStandardOutput()).trimmed();
    // For 18.19.0 the first section is 18, which passes. Text that does not start with a number
    // becomes 0 and is turned down as too old.
    if (version.section('.', 0, 0).toInt() < 18)
        return QStringLiteral("Ace needs Node.js 18 or newer; node is ") + version;
    return {};
}

std::vector<AceReport> runAce(const QStringList &books, const QString &work)
{
    // Sized before any process starts: finish writes to a slot by index, so results keep the order
    // of books whichever process ends first.
    std::vector<AceReport> reports(books.size());
    QDir().mkpath(work);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PUPPETEER_EXECUTABLE_PATH"), QLatin1String(kChromium));
    // Ace keeps its settings and logs there: not in the user's home, and one place for all.
    for (const char *xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QLatin1String(xdg), work + QStringLiteral("/home"));

    // A QProcess can be neither copied nor moved; the pointer is what lets a Running move into the
    // queue.
    struct Running {
        int index;
        QString out;
        std::unique_ptr<QProcess> process;
    };
    std::deque<Running> running;
    // Each Ace runs a Chromium with several processes of its own.
    const int atOnce = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    // Blocks until one process has ended, then files its outcome. The time limit counts from this
    // wait, so a book that ran while an older one was awaited gets longer in all.
    auto finish = [&](Running &r) {
        AceReport &report = reports[r.index];
        QProcess &p = *r.process;
        if (!p.waitForStarted() && p.error() == QProcess::FailedToStart) {
            report.error = QStringLiteral("node does not start: ") + p.errorString();
        } else if (!p.waitForFinished(kBookTimeoutMs)) {
            // kill only sends the signal; the second wait lets the process end before its QProcess
            // is destroyed.
            p.kill();
            p.waitForFinished();
            report.error = QStringLiteral("Ace did not finish in %1 s").arg(kBookTimeoutMs / 1000);
        } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            QFile log(r.out + QStringLiteral(".log"));
            log.open(QIODevice::ReadOnly);
            // The log text goes in last, so a %1 inside it is not taken for a place to fill. Its
            // end is kept, as the final error stands there.
            report.error = QStringLiteral("Ace failed (status %1): %2")
                               .arg(p.exitCode())
                               .arg(QString::fromLocal8Bit(log.readAll().right(2000)));
        } else {
            readReport(r.out + QStringLiteral("/report.json"), report);
        }
    };
    for (int i = 0; i < books.size(); ++i) {
        // With atOnce 2 and five books, book 2 starts once book 0 is done and book 3 once book 1
        // is, even if a younger process ended earlier.
        if (int(running.size()) == atOnce) {
            finish(running.front());
            running.pop_front();
        }
        reports[i].book = books[i];
        // The index keeps the paths apart even for books with equal file names: book 3 gets
        // report-3, report-3.log and report-3-tmp.
        Running r {i, QStringLiteral("%1/report-%2").arg(work).arg(i), std::make_unique<QProcess>()};
        r.process->setProcessEnvironment(env);
        // To a file, not a pipe: a pipe nobody reads while another book is awaited could fill.
        r.process->setProcessChannelMode(QProcess::MergedChannels);
        r.process->setStandardOutputFile(r.out + QStringLiteral(".log"));
        r.process->start(QStringLiteral("node"),
                         {aceScript(), QStringLiteral("-f"), QStringLiteral("-o"), r.out, QStringLiteral("-t"),
                          r.out + QStringLiteral("-tmp"), books[i]});
        running.push_back(std::move(r));
    }
    // The loop above waits only when the queue is full, so the last processes, up to atOnce of
    // them, are still to be collected.
    for (Running &r : running)
        finish(r);
    return reports;
}

} // namespace testutil
