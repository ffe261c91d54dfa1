// The check for a newer build, the maker's web pages, and the ways out.
#include "app/dialog.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <cctype>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>

#ifndef MORVELA_UPDATE_HOST
#define MORVELA_UPDATE_HOST "http://morvela.example.org"
#endif

namespace {

// The page holds the latest build in decimal: leading blanks and a sign are fine,
// anything after the digits (a line end too) makes it unreadable, i.e. 0.
int pageNumber(const QByteArray &body)
{
    if (body.isEmpty() || !std::isdigit(static_cast<unsigned char>(body.back())))
        return 0;
    return body.toInt(nullptr, 10);
}

} // namespace

QString Dialog::updateHost()
{
    QString host = qEnvironmentVariable("MORVELA_UPDATE_HOST");
    if (host.isEmpty())
        host = QStringLiteral(MORVELA_UPDATE_HOST);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

bool Dialog::updateCheckWanted() const
{
    return updateCheckBox->isChecked() && !qEnvironmentVariableIsSet("MORVELA_NO_UPDATE_CHECK");
}

// Nothing touches the network before this: not even the access manager exists.
void Dialog::startUpdateCheck()
{
    if (!updateCheckWanted())
        return;
    networkManager = new QNetworkAccessManager(this);
    versionReply = networkManager->get(QNetworkRequest(QUrl(updateHost() + QStringLiteral("/vers.html"))));
    connect(versionReply, SIGNAL(finished()), this, SLOT(downloaded()));
}

void Dialog::downloaded()
{
    const QByteArray body = versionReply->readAll();
    // An error page is no version number, whatever its body says.
    if (versionReply->error() != QNetworkReply::NoError)
        return;
    if (pageNumber(body) > buildNumber)
        downloadButton->show();
}

void Dialog::openPage(const QString &path) { openUrl(QUrl(updateHost() + path)); }

void Dialog::downloadLatest() { openPage(tr("/download.html")); }

void Dialog::help() { openPage(tr("/doc.html")); }

void Dialog::donate() { openPage(tr("/donate.html")); }

// Each way out waits for a running conversion to end, so the book is finished (and the
// settings written once, then): the window says so meanwhile.
void Dialog::quit()
{
    if (isConverting()) {
        deferExit(Exit::Quit);
        return;
    }
    saveConfig();
    // exit(), not quit(): Qt 6's quit() closes the windows first, which would deliver a
    // close event and save a second time.
    QCoreApplication::exit(0);
}

void Dialog::closeEvent(QCloseEvent *event)
{
    if (isConverting()) {
        deferExit(Exit::Close);
        event->ignore();
        return;
    }
    saveConfig();
    event->accept();
}

void Dialog::reject()
{
    if (isConverting()) {
        deferExit(Exit::Reject);
        return;
    }
    saveConfig();
    QDialog::reject();
}

void Dialog::deferExit(Exit exit)
{
    pendingExit = exit;
    showResult({tr("Finishing the book; the window closes when it is written.")});
}
