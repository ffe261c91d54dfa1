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
};

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
