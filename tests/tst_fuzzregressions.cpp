// Every input kept in tests/fuzz/regressions/ (found by the fuzzer or by the hostile cases)
// goes through the fuzz target's own body: no crash, no hang, every book entry parses.
#include "fuzz/fuzzbody.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestFuzzRegressions : public QObject {
    Q_OBJECT
private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(MORVELA_FUZZ_REGRESSIONS));
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QFileInfo &f : files)
            QTest::newRow(qPrintable(f.fileName())) << f.filePath();
    }

    void replay()
    {
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QTemporaryDir work;
        const QStringList bad = fuzzbody::convert(f.readAll(), work.path());
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
    }

    // The form that lets the fuzzer reach members besides content.xml.
    void membersForm()
    {
        const auto m = fuzzbody::members("<c/>\n@@ meta.xml\n<m/>\n@@ styles.xml\n<s/>\n@@ META-INF/manifest.xml\n");
        auto member = [&](const char *name) {
            for (const auto &entry : m) {
                if (entry.first == QLatin1String(name))
                    return entry.second;
            }
            return QByteArray("(none)");
        };
        QCOMPARE(member("content.xml"), QByteArray("<c/>"));
        QCOMPARE(member("meta.xml"), QByteArray("<m/>"));
        QCOMPARE(member("styles.xml"), QByteArray("<s/>"));
        QCOMPARE(member("META-INF/manifest.xml"), QByteArray(""));
        QCOMPARE(m.size(), 6);
        QCOMPARE(fuzzbody::members("<c/>\n@@ half").size(), 4);
    }
};

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
