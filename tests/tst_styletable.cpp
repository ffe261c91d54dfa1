/*
 * Checks the style table and the parsers that turn ODF attribute text into the integers it stores.
 * Lengths become hundredths of an inch, font sizes a percentage of 12 points, and colours a 24-bit
 * number. The table tests then follow a record's life: it is appended empty and unused, gains
 * properties, is marked by a successful lookup, and takes missing values from earlier records when
 * inheritance is resolved.
 */
#include "odf/styletable.h"

#include <QtTest>

using namespace morvela;

class TestStyleTable : public QObject {
    Q_OBJECT
private slots:
    // The fraction is cut off, not rounded: 10mm is 39.37 hundredths and gives 39, 12pt is 16.67
    // and gives 16, 0.5cm is 19.69 and gives 19.
    void lengths_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("hundredths");
        QTest::newRow("10mm") << QByteArray("10mm") << 39;
        QTest::newRow("1in") << QByteArray("1in") << 100;
        QTest::newRow("12pt") << QByteArray("12pt") << 16;
        QTest::newRow("1.27cm") << QByteArray("1.27cm") << 50;
        QTest::newRow("0.5cm") << QByteArray("0.5cm") << 19;
        // Read as a single-precision float: 0.7 is 0.699999988.
        QTest::newRow("0.7in") << QByteArray("0.7in") << 69;
        // An unknown unit is not an error: the bare number counts as inches, so 3 becomes 300.
        QTest::newRow("pixels taken as inches") << QByteArray("3px") << 300;
        QTest::newRow("negative indent") << QByteArray("-0.25in") << -25;
        QTest::newRow("picas") << QByteArray("3pc") << 50;
        QTest::newRow("no number") << QByteArray("cm") << 0;
        // A value beyond the int range must be limited before the conversion, since converting an
        // out-of-range float to int is undefined in C++.
        QTest::newRow("huge is clamped") << QByteArray("1e30in") << 2147483647;
    }
    void lengths()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, hundredths);
        QCOMPARE(lengthToHundredths(text.constData()), hundredths);
    }

    // Unlike lengths, percentages are rounded to the nearest whole number: 14/12 is 116.67 and
    // gives 117, 11/12 is 91.67 and gives 92, 10/12 is 83.33 and gives 83.
    void points_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("percent");
        QTest::newRow("12pt") << QByteArray("12pt") << 100;
        QTest::newRow("14pt") << QByteArray("14pt") << 117;
        QTest::newRow("10pt") << QByteArray("10pt") << 83;
        QTest::newRow("11pt") << QByteArray("11pt") << 92;
        QTest::newRow("11.5pt") << QByteArray("11.5pt") << 96;
        QTest::newRow("8pt") << QByteArray("8pt") << 67;
        QTest::newRow("27pt") << QByteArray("27pt") << 225;
    }
    void points()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, percent);
        QCOMPARE(pointsToPercent(text.constData()), percent);
    }

    void colours()
    {
        // The fallback -1 cannot be mistaken for a colour, as colours run from 0 to 0xffffff.
        QCOMPARE(parseColour("#0000ff").value_or(-1), 0x0000ff);
        QCOMPARE(parseColour("#A1b2C3").value_or(-1), 0xa1b2c3);
        QVERIFY(!parseColour("transparent"));
        QVERIFY(!parseColour(nullptr));
    }

    void newRecordAndProperty()
    {
        StyleTable styles;
        const int i = styles.append("P1");
        QCOMPARE(i, 0);
        QCOMPARE(int(styles[i].isEmpty), 1);
        QCOMPARE(int(styles[i].used), 0);
        // Setting a property also clears isEmpty, the flag that tells a bare record from one with
        // content. It leaves the other slots unset, as the check on italic shows.
        setStyleProperty(styles, i, bold, 1);
        QCOMPARE(int(styles[i].isEmpty), 0);
        QVERIFY(styles[i].has(bold));
        QVERIFY(!styles[i].has(italic));
    }

    void findStyleFirstWins()
    {
        StyleTable styles;
        styles.append("Standard");
        styles.append("P1");
        styles.append("P1");
        // The cast gives the null pointer a type, so that the C-string form of findStyle is
        // called. Null matches no record.
        QCOMPARE(findStyle(styles, static_cast<const char *>(nullptr)), -1);
        QCOMPARE(findStyle(styles, "p1"), -1); // case-sensitive
        // The marks are checked before any lookup succeeds: a failed search must not mark a
        // record.
        for (const auto &r : styles.records)
            QCOMPARE(int(r.used), 0);
        // A lookup has a side effect: it marks the record it returns as used. Of the two records
        // named P1 the first is returned both times, and the second stays unmarked.
        QCOMPARE(findStyle(styles, "P1"), 1);
        QCOMPARE(findStyle(styles, "P1"), 1);
        QCOMPARE(int(styles[1].used), 1);
        QCOMPARE(int(styles[2].used), 0);
        QCOMPARE(int(styles[0].used), 0);
    }

    void inheritance()
    {
        StyleTable styles;
        // Two earlier records named "Base": the nearer gives its slots first.
        int far = styles.append("Base");
        setStyleProperty(styles, far, bold, 1);
        setStyleProperty(styles, far, italic, 1);
        styles[far].fontName = "Far Font";
        int near = styles.append("Base");
        // A 0 set here counts as a value, so it must hide the 1 of the farther "Base". Bold is not
        // set in this record and so comes from the farther one, as does the font name.
        setStyleProperty(styles, near, italic, 0);
        int child = styles.append("Child");
        styles[child].parentName = "Base";
        setStyleProperty(styles, child, fontSize, 150);
        // A parent that comes later gives nothing.
        int orphan = styles.append("Orphan");
        styles[orphan].parentName = "Late";
        int late = styles.append("Late");
        setStyleProperty(styles, late, bold, 1);

        resolveStyleInheritance(styles);
        const StyleRecord &k = styles[child];
        QCOMPARE(k.value(italic), 0);
        QCOMPARE(k.value(bold), 1);
        QCOMPARE(k.value(fontSize), 150);
        QCOMPARE(QString::fromStdString(k.fontName.value_or("")), QStringLiteral("Far Font"));
        QVERIFY(!styles[orphan].has(bold));
        // With its parent found only later in the table, the record gains nothing and stays empty,
        // so the order in which styles are appended decides what is inherited.
        QCOMPARE(int(styles[orphan].isEmpty), 1);
        QCOMPARE(int(styles[child].used), 0); // marks are not inherited
    }
};

QTEST_GUILESS_MAIN(TestStyleTable)
#include "tst_styletable.moc"
