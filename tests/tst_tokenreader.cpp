// The walk's token reader must give exactly the tokens of Qt's stream reader, whether it
// reads on the walk's thread or ahead on its own, to the walk and to a follower, and
// whether the bytes are all there or still arriving from the inflating thread in small,
// uneven pieces.
#include "odf/tokenreader.h"
#include "odf/xmlsource.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace morvela;

namespace {

// The token type goes into the record as its bare number, which is enough to tell two types apart
// when the lists are compared.
QString describe(QXmlStreamReader::TokenType type)
{
    return QString::number(static_cast<int>(type));
}

// Qt's reader reports its error as a QString and the walk's reader as a std::string. These two
// overloads let record() use one template for both.
QString errorText(const QString &s) { return s; }
QString errorText(const std::string &s) { return QString::fromStdString(s); }

// The record of one run: every token with its name, text and attributes, then the
// result of the two composite reads the walk uses, and the error at the end.
template <class Reader, class Name, class Text, class Attrs, class ElementText>
QStringList record(Reader &r, Name name, Text text, Attrs attrs, ElementText elementText)
{
    // Both readers run through this one loop, and only the small accessors passed in differ. Two
    // lists are therefore equal just when the readers took the same steps and showed the same
    // values at each one.
    QStringList out;
    while (!r.atEnd()) {
        const auto type = r.readNext();
        // Attributes belong to start tags.
        QString line = describe(type) + ' ' + name(r) + ' ' + text(r) + ' '
            + (type == QXmlStreamReader::StartElement ? attrs(r) : QString());
        // The line already holds the start tag's name and attributes at this point. It has to be
        // built first, because the composite reads below move the reader on to the matching end
        // tag. That end tag is consumed here, so it gets no line of its own.
        if (type == QXmlStreamReader::StartElement && name(r) == "t:title") {
            line += " text=" + elementText(r);
        } else if (type == QXmlStreamReader::StartElement && name(r) == "t:skip") {
            // Skipping stops on the end tag of the same element, so the name recorded afterwards
            // should be t:skip again. A reader that stopped at an inner end tag would record t:p
            // instead.
            r.skipCurrentElement();
            line += " skipped to " + name(r);
        }
        out << line;
    }
    // The position counts only with an error (it is where the error is).
    if (r.hasError())
        out << QStringLiteral("error at %1:%2 %3").arg(r.lineNumber()).arg(r.columnNumber()).arg(errorText(r.errorString()));
    else
        out << QStringLiteral("no error");
    return out;
}

// Builds a string from raw UTF-16 units, so that a test can hold half a surrogate pair, which a
// normal literal cannot express. The QString constructor copies the units, so the initializer list
// need not outlive the call.
QString units(std::initializer_list<char16_t> u)
{
    return QString(reinterpret_cast<const QChar *>(u.begin()), static_cast<qsizetype>(u.size()));
}

// The bytes as every reader gets them.
QByteArray shaped(const QByteArray &xml)
{
    // The expected side must pass through the limiter too. The limiter may divide long text and
    // drop deep elements, and unshaped input would then give Qt other tokens than the reader under
    // test. One feed of the whole input is enough, as limiterKeepsMeaning shows that the pieces
    // make no difference.
    XmlLimiter limiter;
    std::string out;
    limiter.feed(xml.constData(), static_cast<size_t>(xml.size()), out);
    return QByteArray::fromStdString(out);
}

QStringList qtTokens(const QByteArray &xml)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, since QBuffer ignores setData while it is
    // open.
    buffer.setData(shaped(xml));
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader r(&buffer);
    return record(
        r, [](QXmlStreamReader &x) { return x.qualifiedName().toString(); },
        [](QXmlStreamReader &x) { return x.text().toString(); },
        [](QXmlStreamReader &x) {
            // Qt lists the attributes in document order, while ourTokens asks for them in the
            // order of its name list. The records agree only if test documents write a:x before
            // a:y and use no other attributes on elements whose attributes are recorded.
            QString s;
            for (const QXmlStreamAttribute &a : x.attributes())
                s += a.qualifiedName().toString() + '=' + a.value().toString() + ';';
            return s;
        },
        [](QXmlStreamReader &x) { return x.readElementText(QXmlStreamReader::IncludeChildElements); });
}

// Makes the record for the walk's reader, which is asked for attributes by name. An absent
// attribute adds nothing. One that is present but not in attributeNames would appear only in Qt's
// record and make the comparison fail.
QStringList ourTokens(TokenReader &r, const QStringList &attributeNames)
{
    return record(
        r, [](TokenReader &x) { return QString::fromUtf8(x.qualifiedName().data(), static_cast<qsizetype>(x.qualifiedName().size())); },
        [](TokenReader &x) { return QString::fromUtf8(x.text().data(), static_cast<qsizetype>(x.text().size())); },
        [&attributeNames](TokenReader &x) {
            QString s;
            for (const QString &n : attributeNames) {
                // The key needs a variable of its own because the string_view passed to
                // attribute() points into its bytes.
                const QByteArray key = n.toUtf8();
                if (auto v = x.attribute(std::string_view(key.constData(), static_cast<size_t>(key.size()))))
                    s += n + '=' + QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size())) + ';';
            }
            return s;
        },
        [](TokenReader &x) { return QString::fromStdString(x.readElementTextWithChildren()); });
}

// Starts with a space so that it can follow a tag name directly, as in "<t:doc" + kNs.
const char kNs[] = " xmlns:t=\"urn:t\" xmlns:a=\"urn:a\"";

} // namespace

// Qt Test calls each test slot once for every row of the slot with the same name and _data at the
// end. QFETCH finds a column by its name, so the variable names must match those given to
// addColumn.
class TestTokenReader : public QObject {
    Q_OBJECT
private slots:
    // The bytes QString::toUtf8 gives, for every kind of character and for broken pairs.
    void utf8AsQtEncodesIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("plain text <&>");
        QTest::newRow("two bytes") << QStringLiteral("Émile à Noël");
        // U+E000 is the first character above the surrogate range and U+FFFF the last one that
        // fits in a single unit, so both edges of the three-byte case are covered.
        QTest::newRow("three bytes") << QStringLiteral("\u201cquoted\u201d \u2014 \uFFFF\uE000");
        // U+10000 and U+10FFFF are the first and last characters that need a surrogate pair.
        QTest::newRow("pair") << QString::fromUcs4(U"\U0001F600 x \U00010000\U0010FFFF");
        // A high half followed by an ordinary letter: the encoder must replace the half alone and
        // still write the b.
        QTest::newRow("lone high") << units({'a', 0xD800, 'b', 0xE9});
        // A low half with nothing before it, then a complete pair. The encoder has to recover
        // after the broken unit and still join D83D and DE00 into one character.
        QTest::newRow("lone low") << units({0xE9, 0xDC00, 0xD83D, 0xDE00});
        // The string ends where the second half is expected, so the encoder must check the length
        // before it looks ahead.
        QTest::newRow("high at the end") << units({0xE9, 0xD83D});
        QTest::newRow("empty") << QString();
    }

    void utf8AsQtEncodesIt()
    {
        QFETCH(QString, text);
        // Starting with some text shows that appendUtf8 adds to the string and leaves what is
        // already there.
        std::string out = "head:";
        appendUtf8(out, text);
        QCOMPARE(QByteArray::fromStdString(out), "head:" + text.toUtf8());
    }

    void sameTokensAsQt_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // The root start tag is left open, so each row adds either more attributes or the closing
        // ">" itself.
        const QByteArray head = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<t:doc") + kNs;
        QTest::newRow("elements, attributes, text")
            << head + "><t:p a:x=\"1\" a:y=\"two &amp; &lt;3\">Hello <t:s/>world</t:p></t:doc>";
        // The same character comes once as a reference (&#x1F600;) and once as its four raw bytes,
        // and both must read alike.
        QTest::newRow("beyond ASCII") << head + " a:x=\"\xc3\xa9\xe2\x80\x94\"><t:p>caf\xc3\xa9 &#x1F600; "
                                                "\xf0\x9f\x98\x80 &#x2014;</t:p></t:doc>";
        QTest::newRow("comments, CDATA, processing instructions")
            << head + "><!-- c --><t:p><![CDATA[<raw> & more]]><?pi data?></t:p></t:doc>";
        // The title must read as "A bold deep end", with the inner tags and the comment gone. The
        // skipped element holds a t:p within a t:p, so skipping has to count depth rather than
        // stop at the first end tag.
        QTest::newRow("element text with children, skipped element")
            << head + "><t:title>A <t:b>bold <t:i>deep</t:i></t:b> end<!--x--></t:title>"
                      "<t:skip><t:p>gone<t:p>deeper</t:p></t:p></t:skip><t:p>after</t:p></t:doc>";
        QTest::newRow("malformed half-way") << head + "><t:p>fine</t:p><t:p>broken</t:q></t:doc>";
        QTest::newRow("cut off inside a tag") << head + "><t:p>text</t:p><t:p a:x=\"1";
        // The input ends while the element's text is being collected, so the error arises inside
        // the composite read and not in readNext.
        QTest::newRow("cut off inside an element being read as text")
            << head + "><t:title>unfinished <t:b>bold";
        QTest::newRow("undeclared prefix") << QByteArray("<t:doc><u:p>x</u:p></t:doc>");
        QTest::newRow("empty") << QByteArray();
        // Where expat hands the reading over to Qt's reader (an error, or what it leaves to
        // Qt): the same tokens, error and position as Qt alone.
        const QByteArray body = "><t:p a:x=\"1\">text</t:p>";
        // The entity's value contains markup, so the reference must yield the tokens of a t:b
        // element and not just text.
        QTest::newRow("document type with entities")
            << "<?xml version=\"1.0\"?><!--c--><!DOCTYPE t:doc [<!ENTITY e \"<t:b>E</t:b>\">]><t:doc" + QByteArray(kNs)
                   + body + "<t:p>x&e;y&lt;</t:p></t:doc>";
        QTest::newRow("undeclared entity") << head + body + "<t:p>a&nbsp;b</t:p></t:doc>";
        // The single byte E9 is a letter in ISO-8859-1 but is broken as UTF-8, so the declared
        // encoding has to be obeyed.
        QTest::newRow("another encoding")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t:doc" + QByteArray(kNs) + body + "<t:p>caf\xe9</t:p></t:doc>";
        // The length is passed because the text contains zero bytes: two for the byte order mark
        // and two for each of four characters make 10.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10);
        // XML turns both \r\n and a lone \r into \n, but the carriage return written as &#xD; must
        // stay as it is.
        QTest::newRow("UTF-8 byte order mark, line ends")
            << "\xef\xbb\xbf<t:doc" + QByteArray(kNs) + body + "<t:p>a\r\nb\rc&#xD;\r\n</t:p>\r\n</t:doc>\r\n";
        // ED A0 80 is an encoded surrogate, which UTF-8 forbids, and FF cannot occur in UTF-8 at
        // all. The literal is split after \x80 because the letter b would otherwise be read as
        // another hexadecimal digit.
        QTest::newRow("invalid UTF-8") << head + body + "<t:p>a\xed\xa0\x80" "b\xff c</t:p></t:doc>";
        QTest::newRow("XML 1.1") << "<?xml version=\"1.1\"?><t:doc" + QByteArray(kNs) + body + "</t:doc>";
        QTest::newRow("attribute twice") << head + "><t:p a:x=\"1\" a:x=\"2\">x</t:p></t:doc>";
        QTest::newRow("empty prefix declaration") << head + "><t:p xmlns:a=\"\">x</t:p></t:doc>";
        QTest::newRow("name of two colons") << head + "><t:p:q>x</t:p:q></t:doc>";
        QTest::newRow("control character") << head + body + "<t:p>a\x01b</t:p></t:doc>";
        QTest::newRow("text at the cut-off end") << head + body + "<t:p>tail";
        QTest::newRow("content after the document") << head + body + "</t:doc>junk";
        QTest::newRow("comments and instructions outside") << "<?pi?><!--a--> <t:doc" + QByteArray(kNs) + "/> <?p2 x?><!--e-->\n";
        // Several batches of tokens, with a long text among them.
        QByteArray many = head + ">";
        // Every paragraph carries its own number in the attribute and the text, so a batch that is
        // lost, repeated or out of order shows up. With a start tag, text and an end tag each,
        // they give 18000 tokens.
        for (int i = 0; i < 6000; ++i)
            many += "<t:p a:x=\"" + QByteArray::number(i) + "\">line " + QByteArray::number(i) + "</t:p>";
        QTest::newRow("error after several batches") << many + "<t:p>" + QByteArray(100000, 'L') + "</t:q></t:doc>";
        // The previous row took a copy of many, so its broken paragraph is not part of this
        // document.
        many += "<t:p>" + QByteArray(400000, 'L') + "</t:p></t:doc>";
        QTest::newRow("several batches") << many;
    }

    void sameTokensAsQt()
    {
        QFETCH(QByteArray, xml);
        const QStringList expected = qtTokens(xml);
        const QStringList names{"a:x", "a:y"};
        // Declared outside the loop because the readers and the inflating thread refer to these
        // bytes while they run.
        const std::string text = xml.toStdString();
        for (bool threaded : {false, true}) {
            TokenReader whole(text, threaded);
            TokenReader::KeptTokens kept;
            whole.keepTokens(&kept);
            QCOMPARE(ourTokens(whole, names), expected);
            // Only the unthreaded pass is replayed. The kept tokens are moved into the second
            // reader, so kept must not be used after that.
            if (!threaded) {
                // Read again from what the first reading kept: the same tokens, error included.
                TokenReader again(std::move(kept));
                QCOMPARE(ourTokens(again, names), expected);
            }

            // The same bytes arriving in pieces of 1 to 13 bytes, with pauses.
            GrowingText growing;
            std::thread inflating([&] {
                size_t at = 0;
                // The sizes run 1, 2, ... 13 and then start at 1 again, so the cuts fall inside
                // tags, references and multi-byte characters. The comma order matters: at moves on
                // by the size just appended before piece changes. The last piece is cut to what is
                // left, and an empty text skips the loop.
                for (size_t piece = 1; at < text.size(); at += piece, piece = piece % 13 + 1) {
                    growing.append(text.data() + at, std::min(piece, text.size() - at));
                    // Sleeping now and then lets the reader use up what has arrived, so that it
                    // also has to wait for more.
                    if (at % 97 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                // Only this call tells a text that is cut off from one that is still arriving, so
                // it is needed for an empty text as well.
                growing.finish();
            });
            // Threaded, a follower on a third thread gets the same tokens from the same reading.
            TokenReader arriving(growing, threaded, threaded ? 1 : 0);
            // The following thread writes this list and the test reads it only after the join, so
            // it needs no lock.
            QStringList followed;
            std::thread following;
            if (threaded)
                following = std::thread([&] {
                    // The follower is built from the arriving reader and shares its reading, so
                    // arriving must stay alive until this thread is joined.
                    TokenReader follower(arriving);
                    followed = ourTokens(follower, names);
                });
            const QStringList got = ourTokens(arriving, names);
            // Both threads are joined before any comparison that follows. A failing QCOMPARE
            // returns from the function, and destroying a std::thread that is still joinable would
            // end the program.
            inflating.join();
            if (threaded) {
                following.join();
                QCOMPARE(followed, expected);
            }
            QCOMPARE(got, expected);
        }
    }

    // A walk that leaves early abandons the reading: its follower sees the end soon after,
    // with no error, instead of every token of the member.
    void abandonedReadingEndsTheFollower()
    {
        // 200000 paragraphs of three tokens each give about 600000 tokens, and the whole text is
        // there before the reading starts.
        std::string text = "<r>";
        for (int i = 0; i < 200000; ++i)
            text += "<p>text</p>";
        text += "</r>";
        GrowingText growing;
        growing.append(text.data(), text.size());
        growing.finish();
        TokenReader walk(growing, true, 1);
        long followed = 0;
        // Starts as true, so the test passes only if the follower gets to its end and clears it.
        bool followerError = true;
        std::thread following([&] {
            TokenReader follower(walk);
            while (!follower.atEnd()) {
                follower.readNext();
                ++followed;
            }
            followerError = follower.hasError();
        });
        for (int i = 0; i < 10; ++i)
            walk.readNext();
        walk.abandon();
        // The join must come before the checks, because it makes the follower's two results
        // readable here and because a failing check returns at once.
        following.join();
        QVERIFY(!followerError);
        // The limit is half of the document's tokens. It leaves room for what the follower reads
        // before the walk abandons the reading, yet fails if it is given everything.
        QVERIFY2(followed < 300000, qPrintable(QString::number(followed)));
    }

    // The shaped bytes mean what the document means: the same elements (less those below
    // the depth bound) and the same text, in tokens and a nesting of bounded size, whatever
    // pieces the bytes arrive in.
    void limiterKeepsMeaning_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Marks the rows nested beyond the depth bound. Their element lists must differ after
        // shaping, so only the depth is checked for them.
        QTest::addColumn<bool>("deep");
        const QByteArray ns = QByteArray(kNs) + " xmlns:text=\"urn:text\"";
        QByteArray text;
        // Each round reads as 12 characters, so the text has 360000 in all. A cut inside &amp; or
        // between the two bytes of an é would change the text or break the parse.
        for (int i = 0; i < 30000; ++i)
            text += "words &amp; \xc3\xa9t\xc3\xa9 ";
        QTest::newRow("long text") << "<t:doc" + ns + "><t:p>" + text + "</t:p></t:doc>" << false;
        QByteArray cdata;
        // The data is full of single and double brackets that do not end the section, so only a
        // real ]]> may be taken as its end.
        for (int i = 0; i < 40000; ++i)
            cdata += "a]b]]c<&>";
        QTest::newRow("long CDATA") << "<t:doc" + ns + "><![CDATA[" + cdata + "]]></t:doc>" << false;
        // Brackets, quotes and ">" stand here where they end nothing: in comments, instructions,
        // entity values and attribute values. A limiter that mistook one for the end of its
        // construct would misread the long text that follows.
        QTest::newRow("markup characters inside markup")
            << "<?xml version=\"1.0\"?><!DOCTYPE t:doc [<!-- ] ' > --><?pi ] > ?>"
               "<!ENTITY e \"]>&lt;\"><!ENTITY f '\"]'>]><t:doc" + ns + " a:x=\"a > b\" a:y='\" />'>"
               "<!-- <t:p> ' \" --><?pi <t:p>?><t:p a:x=\"/\">&e;&f;" + text + "</t:p></t:doc>" << false;
        // Repeats the opening tags three times as often as the depth bound and writes the level's
        // number after each. The text thus differs from level to level, and text lost along with a
        // dropped element is noticed.
        auto nested = [](const QByteArray &open, const QByteArray &inside, const QByteArray &close) {
            QByteArray x;
            for (int i = 0; i < 3 * XmlLimiter::kMaxDepth; ++i)
                x += open + QByteArray::number(i);
            x += inside;
            for (int i = 0; i < 3 * XmlLimiter::kMaxDepth; ++i)
                x += close;
            return x;
        };
        QTest::newRow("deep spans with text and empty elements at every level")
            << "<t:doc" + ns + "><t:p>" + nested("<t:span a:x=\"1\">", "<t:s/>x", "</t:span>") + "</t:p></t:doc>" << true;
        // Each round opens two elements, so this row nests twice as deep as the span row.
        QTest::newRow("paragraph below deep lists")
            << "<t:doc" + ns + ">" + nested("<text:list><text:list-item>", "<text:p>x</text:p>",
                                           "</text:list-item></text:list>") + "</t:doc>" << true;
        QTest::newRow("nested paragraphs")
            << "<t:doc" + ns + ">" + nested("<text:p>", "x", "</text:p>") + "</t:doc>" << true;
    }

    void limiterKeepsMeaning()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, deep);
        const QByteArray whole = shaped(xml);
        // The same bytes in pieces of 1 to 13 bytes.
        XmlLimiter limiter;
        std::string pieces;
        for (int at = 0, piece = 1; at < xml.size(); at += piece, piece = piece % 13 + 1)
            limiter.feed(xml.constData() + at, static_cast<size_t>(std::min(piece, int(xml.size()) - at)), pieces);
        // The output may not depend on where the input was cut, so the limiter has to carry its
        // state from one feed to the next.
        QCOMPARE(QByteArray::fromStdString(pieces), whole);

        // Elements (start and end) and the text between them, texts of adjacent tokens joined.
        struct Reading {
            QStringList elements;
            QString text;
            qsizetype longestToken = 0;
            int deepest = 0;
            bool error = false;
        };
        auto read = [](const QByteArray &bytes) {
            Reading r;
            QXmlStreamReader x(bytes);
            int depth = 0;
            while (!x.atEnd()) {
                switch (x.readNext()) {
                case QXmlStreamReader::StartElement:
                    r.elements << x.qualifiedName().toString();
                    // The depth is raised before it is compared, so the root element counts as 1.
                    r.deepest = std::max(r.deepest, ++depth);
                    break;
                case QXmlStreamReader::EndElement:
                    r.elements << "/" + x.qualifiedName().toString();
                    --depth;
                    break;
                case QXmlStreamReader::Characters:
                    // Joining the text of adjacent tokens hides where the limiter divided it,
                    // while longestToken still records the size of the pieces.
                    r.text += x.text();
                    r.longestToken = std::max(r.longestToken, x.text().size());
                    break;
                default:
                    break;
                }
            }
            r.error = x.hasError();
            return r;
        };
        const Reading before = read(xml);
        const Reading after = read(whole);
        // The rows must be well-formed themselves, or the comparison with the shaped bytes would
        // mean nothing.
        QVERIFY(!before.error);
        QVERIFY(!after.error);
        // This holds for the deep rows too: elements below the bound lose their tags but keep
        // their text.
        QCOMPARE(after.text, before.text);
        QVERIFY2(after.longestToken <= qsizetype(XmlLimiter::kTextRun) + 4, qPrintable(QString::number(after.longestToken)));
        if (deep)
            QVERIFY2(after.deepest <= XmlLimiter::kMaxDepth + 2, qPrintable(QString::number(after.deepest)));
        else
            QCOMPARE(after.elements, before.elements);
    }
};

// A main function with only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTokenReader)
#include "tst_tokenreader.moc"
