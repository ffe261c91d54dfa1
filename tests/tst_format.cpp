// Escaping scans eight bytes at a time: every special character must be found wherever it
// falls in the word, and text beyond ASCII must pass unchanged. Text from outside loses
// what XML cannot hold.
#include "base/format.h"

#include <QtTest>

#include <string>

using namespace morvela;

namespace {

// Reference for xmlEscape: it looks at one byte per step, so no word boundary can hide a character
// from it. The apostrophe falls to the default and stays, and bytes above 0x7F are copied without
// regard to UTF-8.
std::string byteByByte(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void escapingFindsEverySpecialCharacter()
    {
        // The second filler holds %, the apostrophe, ; and =, which sit right beside &, < and > in
        // ASCII, along with a control byte and stray high bytes. None of them may be taken for a
        // special character.
        const std::string fillers[] = {
            "abcdefghijklmnopqrstuvwx",
            "\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\x7f\x01\xff\x80 '%;=", "%%%%%%%%%%%%%%%%%%%%%%%%"};
        for (const std::string &filler : fillers) {
            // For the 24 letters the lengths 0 to 24 give whole words of eight and each shorter
            // rest. The cuts also split UTF-8 sequences, whose bytes must still be copied.
            for (size_t length = 0; length <= filler.size(); ++length) {
                const std::string plain = filler.substr(0, length);
                QCOMPARE(xmlEscape(plain), byteByByte(plain));
                for (size_t at = 0; at < length; ++at) {
                    for (char special : {'&', '<', '>', '"'}) {
                        std::string text = plain;
                        text[at] = special;
                        // Two specials in one word, and one at the very end.
                        std::string two = text;
                        // When at is length - 1 this overwrites the special just set and leaves a
                        // single '<'. The index cannot wrap, since this body only runs for a
                        // length of 1 or more.
                        two[length - 1] = '<';
                        QCOMPARE(xmlEscape(text), byteByByte(text));
                        QCOMPARE(xmlEscape(two), byteByByte(two));
                    }
                }
            }
        }
        std::string out = "kept ";
        appendXmlEscaped(out, "a&b");
        QCOMPARE(out, std::string("kept a&amp;b"));
    }

    void dropXmlForbidden_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("tab, line feed, return stay") << QByteArray("a\tb\nc\rd") << QByteArray("a\tb\nc\rd");
        // The literal is split because b is a hex digit: written together, \x1fb would be read as
        // one escape.
        QTest::newRow("other controls go") << QByteArray("a\x01\x08\x0b\x0c\x1f"
                                                         "b")
                                           << QByteArray("ab");
        // The length is passed because the NUL would otherwise end the text after the a.
        QTest::newRow("NUL goes") << QByteArray("a\0b", 3) << QByteArray("ab");
        QTest::newRow("U+FFFE and U+FFFF go") << QByteArray("x\xef\xbf\xbe"
                                                            "y\xef\xbf\xbf"
                                                            "z")
                                              << QByteArray("xyz");
        QTest::newRow("their neighbours stay") << QByteArray("\xef\xbf\xbd\xef\xbf\x80\xef\xbe\xbe\x7f")
                                               << QByteArray("\xef\xbf\xbd\xef\xbf\x80\xef\xbe\xbe\x7f");
        QTest::newRow("cut short at the end") << QByteArray("a\xef\xbf") << QByteArray("a");
        QTest::newRow("a cut-off sequence does not take the next character")
            << QByteArray("\xe2\x80<") << QByteArray("<");
        QTest::newRow("stray bytes go") << QByteArray("a\xff"
                                                      "b\x80"
                                                      "c")
                                        << QByteArray("abc");
        // In turn an overlong slash, another in three bytes, the surrogate U+D800, U+110000 and a
        // four-byte overlong slash. Each goes whole, so only the letters between them are left.
        QTest::newRow("overlong forms, surrogates, beyond U+10FFFF go") << QByteArray("\xc0\xaf"
                                                                                      "a\xe0\x80\xaf"
                                                                                      "b\xed\xa0\x80"
                                                                                      "c\xf4\x90\x80\x80"
                                                                                      "d\xf0\x80\x80\xaf")
                                                                        << QByteArray("abcd");
        QTest::newRow("UTF-8 of every length stays")
            << QByteArray("\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf")
            << QByteArray("\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    }
    void dropXmlForbidden()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, kept);
        // The namespace is needed: inside the class the plain name finds this slot, not the
        // function under test.
        QCOMPARE(QByteArray::fromStdString(morvela::dropXmlForbidden(text.toStdString())), kept);
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
