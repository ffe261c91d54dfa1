// The start-up check for a newer build, against a local stand-in for the maker's site.
#include "app/dialog.h"
#include "apptest.h"
#include "base/version.h"

#include <QCheckBox>
#include <QDir>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Answers every request with one fixed HTTP response and remembers the request lines.
class VersionSite : public QObject {
public:
    QTcpServer server;
    // Status and body are read when the answer is written, not when the request comes in by name,
    // so a test may set them any time before its event loop delivers the request.
    QByteArray status = "200 OK";
    QByteArray body;
    // One entry for each answered request, which lets a test prove both what was asked and that it
    // was asked once.
    QList<QByteArray> requestLines;

    VersionSite()
    {
        // Without a port number the system picks a free one, which host() reads back. The result
        // is not looked at here; tests ask isListening().
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces, so the bytes are gathered per socket until
                    // the blank line that ends the headers.
                    QByteArray &seen = pending[s];
                    seen += s->readAll();
                    if (!seen.contains("\r\n\r\n"))
                        return;
                    // Keeps the text before the first line end, such as "GET /vers.html HTTP/1.1";
                    // the other headers are dropped.
                    requestLines << seen.left(seen.indexOf("\r\n"));
                    s->write("HTTP/1.1 " + status
                             + "\r\nContent-Type: text/html\r\n"
                               "Content-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes after the written bytes have gone out, as the Connection header
                    // announced.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QByteArray host() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()); }

private:
    QHash<QTcpSocket *, QByteArray> pending;
};

} // namespace

// Runs the start-up check against VersionSite or a dead port. A test sets MORVELA_UPDATE_HOST
// before it builds its Dialog, because the request starts with the window, then lets the event
// loop run and looks at the reply and the download button. Site and window share one thread, so
// the site can answer only while a QTRY macro, qWait() or processEvents() turns the loop.
class TestAppUpdate : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(apptest::useHome(home)); // each test names its own update host
        // A proxy in the environment must not stand between us and the local site.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void versionPage_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        // Build numbers around this one's.
        const QByteArray same = QByteArray::number(morvela::kBuildNumber);
        // The rows are built from the running build's own number, so they stay right when that
        // number is raised.
        const QByteArray newer = QByteArray::number(morvela::kBuildNumber + 1);
        QTest::newRow("newer") << QByteArray("200 OK") << newer << true;
        QTest::newRow("leading blank and sign") << QByteArray("200 OK") << " +" + newer << true;
        QTest::newRow("same") << QByteArray("200 OK") << same << false;
        QTest::newRow("older") << QByteArray("200 OK") << QByteArray::number(morvela::kBuildNumber - 1) << false;
        // Zeros in front do not change the value, so this is the same build and no offer.
        QTest::newRow("leading zero") << QByteArray("200 OK") << "0" + same << false;
        // Unlike the leading blank and sign, anything after the digits spoils the number, even a
        // single line end.
        QTest::newRow("line end after the digits") << QByteArray("200 OK") << newer + "\n" << false;
        QTest::newRow("garbage") << QByteArray("200 OK") << QByteArray("<html>new!</html>") << false;
        QTest::newRow("empty") << QByteArray("200 OK") << QByteArray() << false;
        // 99999999999 is above 2147483647, the largest 32-bit int, and must not wrap round into a
        // number that looks newer.
        QTest::newRow("too large for an int") << QByteArray("200 OK") << QByteArray("99999999999") << false;
        // The body alone would be an offer; the 404 status has to overrule it.
        QTest::newRow("error page") << QByteArray("404 Not Found") << newer << false;
    }
    void versionPage()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        VersionSite site;
        QVERIFY(site.server.isListening());
        site.status = status;
        site.body = body;
        qputenv("MORVELA_UPDATE_HOST", site.host() + "/"); // a trailing slash is forgiven
        Dialog d;
        QVERIFY(d.versionReply);
        QTRY_VERIFY(d.versionReply->isFinished());
        QCoreApplication::processEvents(); // downloaded() runs from finished()
        // One request in all, and with a single slash before the page although the host ended in
        // one.
        QCOMPARE(site.requestLines, QList<QByteArray>({"GET /vers.html HTTP/1.1"}));
        QTEST(!d.downloadButton->isHidden(), "offered");
    }

    void noNetwork()
    {
        QTcpServer closed; // find a free port, then leave it unused
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port must be read before close(), after which serverPort() gives 0.
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("MORVELA_UPDATE_HOST", "http://127.0.0.1:" + QByteArray::number(port));
        Dialog d;
        QTRY_VERIFY(d.versionReply->isFinished());
        // Makes sure the request really failed, so that the hidden button below is the result of
        // an error and not of an old version.
        QVERIFY(d.versionReply->error() != QNetworkReply::NoError);
        QCoreApplication::processEvents();
        QVERIFY(d.downloadButton->isHidden());
    }

    // Turned off in the window or by the environment, the check makes no connection at all;
    // turned on again in the window, it asks at once.
    void offMeansNoConnection_data()
    {
        QTest::addColumn<bool>("bySetting");
        QTest::newRow("the setting") << true;
        QTest::newRow("MORVELA_NO_UPDATE_CHECK") << false;
    }
    void offMeansNoConnection()
    {
        QFETCH(bool, bySetting);
        VersionSite site;
        QVERIFY(site.server.isListening());
        // A newer build is on offer, so a check made by mistake would have something to show, and
        // the check made on purpose at the end does show it.
        site.body = QByteArray::number(morvela::kBuildNumber + 1);
        int connections = 0;
        // Counts connections rather than requests, so even one that sends nothing is noticed.
        connect(&site.server, &QTcpServer::newConnection, [&] { ++connections; });
        qputenv("MORVELA_UPDATE_HOST", site.host());
        const QString folder = home.path() + "/Morvela";
        QVERIFY(QDir().mkpath(folder));
        QFile config(folder + "/config.xml");
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The empty root leaves the setting at its default, on, so in that row the environment
        // alone holds the check back.
        config.write(bySetting ? "<Morvela><UpdateCheck>false</UpdateCheck></Morvela>" : "<Morvela/>");
        config.close();
        if (!bySetting)
            qputenv("MORVELA_NO_UPDATE_CHECK", "1");
        {
            Dialog d;
            // That nothing happens cannot be waited for, so the loop simply runs for a while to
            // give a stray connection time to arrive.
            QTest::qWait(300);
            QCOMPARE(connections, 0);
            QVERIFY(!d.networkManager);
            QVERIFY(!d.versionReply);
            // The setting unticks the box but leaves it usable. The environment leaves the tick,
            // which is the user's stored wish, and disables the box.
            QCOMPARE(d.updateCheckBox->isChecked(), !bySetting);
            QCOMPARE(d.updateCheckBox->isEnabled(), bySetting);
            if (bySetting) {
                d.updateCheckBox->setChecked(true);
                QTRY_COMPARE(site.requestLines, QList<QByteArray>({"GET /vers.html HTTP/1.1"}));
                QTRY_VERIFY(!d.downloadButton->isHidden());
            }
        }
        // The variable belongs to the whole process, so it has to go before another test builds a
        // Dialog.
        qunsetenv("MORVELA_NO_UPDATE_CHECK");
        QFile::remove(config.fileName());
    }

    void hostFromTheBuildUnlessOverridden()
    {
        // Earlier tests leave the variable set to their own sites.
        qunsetenv("MORVELA_UPDATE_HOST");
        QVERIFY(Dialog::updateHost().startsWith("http"));
        qputenv("MORVELA_UPDATE_HOST", "http://mirror.test");
        QCOMPARE(Dialog::updateHost(), QString("http://mirror.test"));
    }
};

QTEST_MAIN(TestAppUpdate)
#include "tst_app_update.moc"
