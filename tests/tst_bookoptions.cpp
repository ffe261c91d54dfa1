/*
 * Checks what BookOptions holds after its setters have run: escaped title, author and publisher,
 * the fallbacks for null, empty or unusable input, and the cover type derived from a path. Each
 * slot builds a fresh BookOptions, so no row sees values left by another. The slots whose names
 * end in _data fill tables, and Qt Test calls the slot of the same name once per row.
 */
#include "book/bookoptions.h"

#include <QtTest>

using morvela::BookOptions;

class TestBookOptions : public QObject {
    Q_OBJECT
private slots:
    void escaping_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain") << QByteArray("Moby Dick") << QByteArray("Moby Dick");
        QTest::newRow("all four in place")
            << QByteArray("A & \"B\" <C>") << QByteArray("A &amp; &quot;B&quot; &lt;C&gt;");
        // Input counts as plain text, so an ampersand that already begins an entity is escaped
        // once more.
        QTest::newRow("entity escaped again") << QByteArray("&amp;") << QByteArray("&amp;amp;");
        QTest::newRow("apostrophe kept") << QByteArray("Don't") << QByteArray("Don't");
        QTest::newRow("utf-8 unchanged") << QByteArray("Élan vital – café") << QByteArray("Élan vital – café");
        // The bytes ef bf be and ef bf bf are U+FFFE and U+FFFF, and a lone ff is not valid UTF-8;
        // they vanish together with the control characters.
        QTest::newRow("what XML cannot hold dropped")
            << QByteArray("A\x01\x0b\x1b & B\xef\xbf\xbe\xef\xbf\xbf\xff") << QByteArray("A &amp; B");
    }
    void escaping()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, stored);
        BookOptions o;
        o.setTitle(input.constData());
        o.setAuthor(input.constData());
        o.setPublisher(input.constData());
        QCOMPARE(QByteArray::fromStdString(o.title), stored);
        QCOMPARE(QByteArray::fromStdString(o.author), stored);
        QCOMPARE(QByteArray::fromStdString(o.publisher), stored);
    }

    void defaults()
    {
        BookOptions o;
        QCOMPARE(o.embedFonts + o.headingImages + o.dropCapImages + o.kindleFlavour, 0);
        QVERIFY(o.coverPath.empty() && o.coverType.empty());
        // Null and the empty string must end in the same fallback, so both forms are passed.
        o.setTitle(nullptr);
        o.setAuthor("");
        o.setPublisher(nullptr);
        o.setIsbn("");
        QCOMPARE(o.title, std::string("Title"));
        QCOMPARE(o.author, std::string("Author"));
        QCOMPARE(o.publisher, std::string("Publisher"));
        QCOMPARE(o.isbn, std::string("0"));
        // The ISBN is kept as typed; it is escaped where it is written into XML.
        o.setIsbn("978-3 & <x>");
        QCOMPARE(o.isbn, std::string("978-3 & <x>"));
        // Nothing but characters XML cannot hold is as good as empty.
        o.setTitle("\x01\x1b");
        o.setIsbn("\x0b\xef\xbf\xbf");
        QCOMPARE(o.title, std::string("Title"));
        QCOMPARE(o.isbn, std::string("0"));
        o.setIsbn("978\x01-3");
        QCOMPARE(o.isbn, std::string("978-3"));
    }

    void coverType_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("five characters .gif") << QByteArray("a.gif") << QByteArray("gif");
        // The shortest path with a type has five characters, as in the row above; four characters
        // that are nothing but the extension give none.
        QTest::newRow("only the extension") << QByteArray(".gif") << QByteArray("");
        QTest::newRow("jpg") << QByteArray("/c/cover.jpg") << QByteArray("jpg");
        QTest::newRow("jpeg gives jpg") << QByteArray("/c/cover.jpeg") << QByteArray("jpg");
        QTest::newRow("png") << QByteArray("/c/cover.png") << QByteArray("png");
        QTest::newRow("svg") << QByteArray("/c/cover.svg") << QByteArray("svg");
        // The extension is matched with regard to case.
        QTest::newRow("upper case") << QByteArray("/c/cover.PNG") << QByteArray("");
        QTest::newRow("other") << QByteArray("/c/cover.bmp") << QByteArray("");
    }
    void coverType()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        BookOptions o;
        o.setCover(path.constData());
        QCOMPARE(QByteArray::fromStdString(o.coverType), type);
        QCOMPARE(QByteArray::fromStdString(o.coverPath), path); // the path is kept in every case
    }

    void nullCoverClearsBoth()
    {
        BookOptions o;
        o.setCover("/c/cover.png");
        // A cover is set first, so that this call has a path and a type to clear.
        o.setCover(nullptr);
        QVERIFY(o.coverPath.empty());
        QVERIFY(o.coverType.empty());
        QVERIFY(!o.hasCover());
    }
};

QTEST_GUILESS_MAIN(TestBookOptions)
#include "tst_bookoptions.moc"
