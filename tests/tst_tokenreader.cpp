// The walk's token reader: the tokens of a document and the error that ends them, the
// same whether it reads on the walk's thread or ahead on its own, to the walk and to a
// follower, and whether the bytes are all there or still arriving in small, uneven pieces;
// and no token or nesting that grows with the document.
#include "odf/tokenreader.h"
#include "odf/xmlsource.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace morvela;

namespace {

QString str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The record of one run: every token with its name, text and the attributes asked for,
// then the result of the two composite reads the walk uses, and the error at the end.
QStringList record(TokenReader &r, const QStringList &attributeNames = {"a:x", "a:y"})
{
    // Stepping with readNext() until atEnd() writes one line per token, so two runs agree exactly
    // when their lists are equal. Every test that compares ways of reading goes through here,
    // which is why both composite reads are exercised in it as well.
    QStringList out;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case XmlToken::StartDocument:
            out << "[start]";
            break;
        case XmlToken::EndDocument:
            out << "[end]";
            break;
        case XmlToken::StartElement: {
            // str() copies the name out before a composite read moves the reader on to other
            // tokens.
            QString line = '<' + str(r.qualifiedName());
            for (const QString &n : attributeNames) {
                const QByteArray key = n.toUtf8();
                // An attribute that is absent adds nothing, while one with an empty value would
                // add "a:x=". The two cases stay apart in the record.
                if (auto v = r.attribute(std::string_view(key.constData(), static_cast<size_t>(key.size()))))
                    line += ' ' + n + '=' + str(*v);
            }
            line += '>';
            // Both composite reads use up the element's own end tag. The title or skipped element
            // therefore has no separate "</...>" line, and the next line recorded is whatever
            // follows it.
            if (r.qualifiedName() == "t:title") {
                line += " text=" + QString::fromStdString(r.readElementTextWithChildren());
            } else if (r.qualifiedName() == "t:skip") {
                r.skipCurrentElement();
                // The name is asked for again after the skip. It has to be that of the end tag
                // matching the skipped element, not of one nested inside it.
                line += " skipped to /" + str(r.qualifiedName());
            }
            out << line;
            break;
        }
        case XmlToken::EndElement:
            out << "</" + str(r.qualifiedName()) + '>';
            break;
        case XmlToken::Characters:
            // The quotes make an empty text visible: an empty CDATA section is recorded as two
            // quotes rather than as a blank line.
            out << '\'' + str(r.text()) + '\'';
            break;
        case XmlToken::Comment:
            out << "<!--" + str(r.text()) + "-->";
            break;
        case XmlToken::ProcessingInstruction:
            // Just the presence of an instruction is recorded, so a change to its target or data
            // would not show in these tests.
            out << "<?>";
            break;
        // Neither adds a line. An error is written once, after the loop, with its position.
        case XmlToken::Invalid:
        case XmlToken::NoToken:
            break;
        }
    }
    // This goes before the verdict so that the last entry is always the error or "no error";
    // namespaceRules() looks at that entry alone.
    if (r.declaresEntities())
        out << "entities declared";
    // Lines count from 1 and columns from 0, as expat does: an empty document fails at 1:0.
    if (r.hasError())
        out << QStringLiteral("error at %1:%2 %3")
                   .arg(r.lineNumber())
                   .arg(r.columnNumber())
                   .arg(QString::fromStdString(r.errorString()));
    else
        out << QStringLiteral("no error");
    return out;
}

QStringList recordOf(const QByteArray &xml)
{
    // Declared before the reader and so destroyed after it, since the reader is given these bytes
    // rather than a document of its own.
    const std::string text = xml.toStdString();
    TokenReader r(text, false);
    return record(r);
}

// Begins with a space so that it can follow an element name directly. It is 32 bytes long, which
// the columns expected below depend on.
const char kNs[] = " xmlns:t=\"urn:t\" xmlns:a=\"urn:a\"";
const QByteArray kHead = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<t:doc") + kNs;

// The elements and the text of a document, texts of adjacent tokens joined.
struct Meaning {
    // Start tags are held as the name and end tags as "/" and the name, so the list shows the
    // nesting as well as the order.
    QStringList elements;
    QByteArray text;
    // This and deepest are filled by meaningOf() alone; qtMeaningOf() leaves them at 0, so they
    // can be checked against a bound but not against each other.
    size_t longestText = 0;
    int deepest = 0;
    bool error = false;
};

Meaning meaningOf(const QByteArray &xml)
{
    // Comments, instructions and attributes are left out, so two readings count as equal even if
    // they differ in those.
    Meaning m;
    const std::string bytes = xml.toStdString();
    TokenReader r(bytes, false);
    int depth = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case XmlToken::StartElement:
            m.elements << str(r.qualifiedName());
            // Counted before the comparison, so the root has depth 1.
            m.deepest = std::max(m.deepest, ++depth);
            break;
        case XmlToken::EndElement:
            m.elements << "/" + str(r.qualifiedName());
            --depth;
            break;
        case XmlToken::Characters: {
            // A sequence cut in two does not survive the round trip: a lone C3 decodes to U+FFFD,
            // which encodes back as EF BF BD. The copy is needed twice, for this check and for the
            // joined text.
            const QByteArray piece(r.text().data(), static_cast<qsizetype>(r.text().size()));
            // Never cut inside a character.
            if (QString::fromUtf8(piece).toUtf8() != piece)
                m.error = true;
            // Joining the pieces makes a text split into many tokens equal to the same text given
            // as one. Where it was split matters only to longestText.
            m.text += piece;
            m.longestText = std::max(m.longestText, r.text().size());
            break;
        }
        default:
            break;
        }
    }
    // Keeps a cut character found in the loop as an error even when the reader itself ended
    // without one.
    m.error = m.error || r.hasError();
    return m;
}

// The same meaning as another XML reader gives the document.
Meaning qtMeaningOf(const QByteArray &xml)
{
    // QXmlStreamReader serves as the independent measure. Its text is converted to UTF-8 so that
    // it can be compared byte for byte with the joined text of meaningOf().
    Meaning m;
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement:
            m.elements << x.qualifiedName().toString();
            break;
        case QXmlStreamReader::EndElement:
            m.elements << "/" + x.qualifiedName().toString();
            break;
        case QXmlStreamReader::Characters:
            m.text += x.text().toUtf8();
            break;
        default:
            break;
        }
    }
    m.error = x.hasError();
    return m;
}

QByteArray nested(const QByteArray &open, const QByteArray &inside, const QByteArray &close)
{
    // Three times the depth bound, so a reader that kept every level would clearly exceed it. The
    // level number after each opening is text: "<text:p>" gives "<text:p>0<text:p>1" and so on,
    // and text lost or moved at one level changes the joined result.
    QByteArray x;
    for (int i = 0; i < 3 * XmlLimiter::kMaxDepth; ++i)
        x += open + QByteArray::number(i);
    x += inside;
    // The count must match the loop above, or the document would not be well-formed. With a pair
    // of tags in open, as for lists, the elements go six times as deep as the bound.
    for (int i = 0; i < 3 * XmlLimiter::kMaxDepth; ++i)
        x += close;
    return x;
}

} // namespace

// Qt Test runs each slot as a test, and a slot with a "_data" partner once per row of that
// partner. The column names there must match the QFETCH names in the test.
class TestTokenReader : public QObject {
    Q_OBJECT
private slots:
    // Names as written (prefix and local name), texts and values decoded to UTF-8, and
    // the error that ends the tokens where the document breaks.
    void tokens_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        // The root shows no attributes here because record() asks for a:x and a:y only; the
        // namespace declarations in kNs go unrecorded.
        const QStringList docStart {"[start]", "<t:doc>"};
        // The character reference does not split the text: "w", "&#x6F;" and "rld" arrive as the
        // one token "world". The empty element between the texts does split them.
        QTest::newRow("elements, attributes, references")
            << kHead + "><t:p a:x=\"1\" a:y=\"two &amp; &lt;3\">Hello <t:s/>w&#x6F;rld</t:p></t:doc>"
            << docStart + QStringList {"<t:p a:x=1 a:y=two & <3>",
                                       "'Hello '",
                                       "<t:s>",
                                       "</t:s>",
                                       "'world'",
                                       "</t:p>",
                                       "</t:doc>",
                                       "[end]",
                                       "no error"};
        QTest::newRow("beyond ASCII") << kHead + " a:x=\"\xc3\xa9\"><t:p>caf\xc3\xa9 &#x1F600; &#x2014;</t:p></t:doc>"
                                      << QStringList {
                                             "[start]", "<t:doc a:x=\u00e9>", "<t:p>", "'caf\u00e9 \U0001F600 \u2014'",
                                             "</t:p>",  "</t:doc>",           "[end]", "no error"};
        // CDATA is never joined with the text beside it, and an empty section is still a token of
        // its own.
        QTest::newRow("comments, CDATA of its own, instructions")
            << kHead + "><!-- c --><t:p>a<![CDATA[<raw> & more]]><![CDATA[]]><?pi data?>b</t:p></t:doc>"
            << docStart + QStringList {"<!-- c -->", "<t:p>",  "'a'",      "'<raw> & more'", "''",      "<?>",
                                       "'b'",        "</t:p>", "</t:doc>", "[end]",          "no error"};
        // The text of nested elements is gathered at any depth and the comment is left out. The
        // skipped element holds others of the same name inside, so the skip has to count depth
        // rather than stop at the first end tag.
        QTest::newRow("element text with children, skipped element") << kHead
                + "><t:title>A <t:b>bold <t:i>deep</t:i></t:b> end<!--x--></t:title>"
                  "<t:skip><t:p>gone<t:p>deeper</t:p></t:p></t:skip><t:p>after</t:p></t:doc>"
                                                                     << docStart
                + QStringList {"<t:title> text=A bold deep end",
                               "<t:skip> skipped to /t:skip",
                               "<t:p>",
                               "'after'",
                               "</t:p>",
                               "</t:doc>",
                               "[end]",
                               "no error"};
        // The byte order mark gives no token. CR LF and a lone CR both become LF as XML demands,
        // but a CR written as &#xD; is kept, hence the "\r" at the end.
        QTest::newRow("line ends") << "\xef\xbb\xbf<t:doc" + QByteArray(kNs) + "><t:p>a\r\nb\rc&#xD;</t:p></t:doc>\r\n"
                                   << docStart
                + QStringList {"<t:p>", "'a\nb\nc\r'", "</t:p>", "</t:doc>", "[end]", "no error"};
        QTest::newRow("another encoding")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t:doc" + QByteArray(kNs) + "><t:p>caf\xe9</t:p></t:doc>"
            << docStart + QStringList {"<t:p>", "'caf\u00e9'", "</t:p>", "</t:doc>", "[end]", "no error"};
        // The length is given because the bytes contain zeros; read as a C string the array would
        // end after "<". Two bytes of byte order mark and four characters of two bytes make 10.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10)
                                << QStringList {"[start]", "<a>", "</a>", "[end]", "no error"};
        // A document type gives no token, and declaring an element does not count as declaring an
        // entity.
        QTest::newRow("document type without entities")
            << "<?xml version=\"1.0\"?><!DOCTYPE t:doc [<!ELEMENT t:doc ANY>]><t:doc" + QByteArray(kNs) + "/>"
            << docStart + QStringList {"</t:doc>", "[end]", "no error"};

        // Errors: the tokens before, then where and why.
        QTest::newRow("malformed half-way") << kHead + "><t:p>fine</t:p><t:p>broken</t:q></t:doc>"
                                            << docStart
                + QStringList {"<t:p>", "'fine'", "</t:p>", "<t:p>", "'broken'", "error at 2:67 mismatched tag"};
        // The tag that is cut off is not delivered at all; the error stands where it starts, at
        // column 54.
        QTest::newRow("cut off inside a tag")
            << kHead + "><t:p>text</t:p><t:p a:x=\"1"
            << docStart + QStringList {"<t:p>", "'text'", "</t:p>", "error at 2:54 unclosed token"};
        // The composite read returns what it had gathered when the input ended, and the error is
        // left for the caller to ask for.
        QTest::newRow("cut off inside an element read as text")
            << kHead + "><t:title>unfinished <t:b>bold"
            << docStart + QStringList {"<t:title> text=unfinished bold", "error at 2:68 no element found"};
        // The prefix is checked before the start tag is handed out, so not even the root's token
        // appears.
        QTest::newRow("undeclared prefix")
            << QByteArray("<t:doc><u:p>x</u:p></t:doc>") << QStringList {"[start]", "error at 1:0 unbound prefix"};
        QTest::newRow("empty") << QByteArray() << QStringList {"[start]", "error at 1:0 no element found"};
        QTest::newRow("undeclared entity") << kHead + "><t:p>a&nbsp;b</t:p></t:doc>"
                                           << docStart + QStringList {"<t:p>", "'a'", "error at 2:45 undefined entity"};
        // With an external document type the name might be declared there, so expat alone would
        // not object. The position is just after the reference, which covers columns 76 to 81,
        // whereas in the row above it is where the reference begins.
        QTest::newRow("entity of a document type not read")
            << "<!DOCTYPE t:doc SYSTEM \"t.dtd\"><t:doc" + QByteArray(kNs) + "><t:p>a&nbsp;b</t:p></t:doc>"
            << docStart + QStringList {"<t:p>", "'a'", "error at 1:82 undefined entity"};
        // No entity is ever expanded, however harmless: its first use ends the tokens.
        QTest::newRow("entity used in text") << "<?xml version=\"1.0\"?><!DOCTYPE t:doc [<!ENTITY e \"E\">]><t:doc"
                + QByteArray(kNs) + "><t:p>x&e;y</t:p></t:doc>"
                                             << docStart
                + QStringList {"<t:p>", "'x'", "entities declared", "error at 1:100 the document uses an XML entity"};
        // The error is placed at the start of the tag, column 73, and the element is not
        // delivered.
        QTest::newRow("entity used in an attribute")
            << "<!DOCTYPE t:doc [<!ENTITY e \"E\">]><t:doc" + QByteArray(kNs) + "><t:p a:x=\"&e;\"/></t:doc>"
            << docStart + QStringList {"entities declared", "error at 1:73 the document uses an XML entity"};
        // There even a predefined one ends the reading, after its character.
        QTest::newRow("predefined entity where entities are declared")
            << "<!DOCTYPE t:doc [<!ENTITY e \"E\">]><t:doc" + QByteArray(kNs) + "><t:p>x&amp;y</t:p></t:doc>"
            << docStart
                + QStringList {"<t:p>", "'x&'", "entities declared", "error at 1:84 the document uses an XML entity"};
        // A declaration alone is no error; it is reported through declaresEntities() and the
        // reading goes on to the end. It holds for general and parameter entities alike.
        QTest::newRow("entity declared, not used")
            << "<!DOCTYPE t:doc [<!ENTITY e \"E\"><!ENTITY % f \"\">]><t:doc" + QByteArray(kNs) + "/>"
            << docStart + QStringList {"</t:doc>", "[end]", "entities declared", "no error"};
        // Expat reads no declaration after a parameter entity it does not read; another
        // reader of the bytes may, so such a declaration counts too. A comment is none.
        QTest::newRow("entity declared after a parameter entity not read")
            << "<!DOCTYPE t:doc [%p;<!ENTITY e \"E\">]><t:doc" + QByteArray(kNs) + "/>"
            << docStart + QStringList {"</t:doc>", "[end]", "entities declared", "no error"};
        // The comment inside the document type is a token too, so it comes before the root.
        QTest::newRow("entity named in a comment of the document type")
            << "<!DOCTYPE t:doc [<!-- <!ENTITY e \"E\"> -->]><t:doc" + QByteArray(kNs) + "/>"
            << QStringList {"[start]", "<!-- <!ENTITY e \"E\"> -->", "<t:doc>", "</t:doc>", "[end]", "no error"};
        // ED A0 80 would encode the surrogate D800, which UTF-8 forbids. The literal is split so
        // that the "b" is not read as another digit of the escape \x80.
        QTest::newRow("invalid UTF-8") << kHead
                + "><t:p>a\xed\xa0\x80"
                  "b</t:p></t:doc>"
                                       << docStart
                + QStringList {"<t:p>", "'a'", "error at 2:45 not well-formed (invalid token)"};
        QTest::newRow("content after the document")
            << kHead + "/>junk" << docStart + QStringList {"</t:doc>", "error at 2:40 junk after document element"};
    }

    void tokens()
    {
        // The plain reading, with all bytes there and on one thread. The other tests take
        // recordOf() as their reference, so these rows are what anchors them.
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QCOMPARE(recordOf(xml), expected);
    }

    // The namespace rules of XML: what breaks them ends the tokens at the tag that does,
    // as any namespace-aware reader would refuse the document there.
    void namespaceRules_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("prefix bound on the root") << QByteArray("<r xmlns:a='u'><a:x a:y='1'/></r>") << "no error";
        QTest::newRow("prefix of an attribute unbound")
            << QByteArray("<r>\n  <x a:y='1'/></r>") << "error at 2:2 unbound prefix";
        // A binding ends with the element that carries it. "<r>" takes 3 bytes and the sibling 16,
        // so the tag at fault starts at column 19.
        QTest::newRow("prefix bound on a sibling only")
            << QByteArray("<r><x xmlns:a='u'/><a:y/></r>") << "error at 1:19 unbound prefix";
        // The inner binding hides the outer one only until a:x ends; a:y then needs the outer one
        // back.
        QTest::newRow("prefix bound again inside")
            << QByteArray("<r xmlns:a='u'><a:x xmlns:a='w'/><a:y/></r>") << "no error";
        // Attributes are compared by namespace and local name, not as written: a:y and b:y are
        // both y in "u".
        QTest::newRow("one attribute through two prefixes")
            << QByteArray("<r xmlns:a='u' xmlns:b='u'><x a:y='1' b:y='2'/></r>") << "error at 1:27 duplicate attribute";
        // An attribute without a prefix is in no namespace, so y differs from both a:y and b:y.
        QTest::newRow("same local name in two namespaces")
            << QByteArray("<r xmlns:a='u' xmlns:b='v'><x a:y='1' b:y='2' y='3'/></r>") << "no error";
        // Namespaces in XML 1.0 lets the default namespace be undeclared, as in the next row, but
        // not a prefix.
        QTest::newRow("prefix undeclared") << QByteArray("<r xmlns:a=''/>") << "error at 1:0 must not undeclare prefix";
        QTest::newRow("default namespace undeclared") << QByteArray("<r xmlns=''/>") << "no error";
        QTest::newRow("xml bound elsewhere")
            << QByteArray("<r xmlns:xml='u'/>")
            << "error at 1:0 reserved prefix (xml) must not be undeclared or bound to another namespace name";
        QTest::newRow("xml bound to its own name")
            << QByteArray("<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>") << "no error";
        QTest::newRow("xmlns declared")
            << QByteArray("<r xmlns:xmlns='u'/>") << "error at 1:0 reserved prefix (xmlns) must not be declared or undeclared";
        QTest::newRow("reserved namespace name")
            << QByteArray("<r xmlns:a='http://www.w3.org/2000/xmlns/'/>")
            << "error at 1:0 prefix must not be bound to one of the reserved namespace names";
        QTest::newRow("element named with xmlns") << QByteArray("<xmlns:r/>") << "error at 1:0 unbound prefix";
        QTest::newRow("two colons") << QByteArray("<a:b:c xmlns:a='u'/>") << "error at 1:0 not well-formed (invalid token)";
        // The position is that of the whole tag, column 15, not of the attribute inside it.
        QTest::newRow("colon at the end")
            << QByteArray("<r xmlns:a='u'><x a:='1'/></r>") << "error at 1:15 not well-formed (invalid token)";
        QTest::newRow("empty declared prefix") << QByteArray("<r xmlns:='u'/>") << "error at 1:0 not well-formed (invalid token)";
    }

    void namespaceRules()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, verdict);
        // The tokens before the error are not looked at, just the verdict that record() puts last.
        QCOMPARE(recordOf(xml).constLast(), verdict);
    }

    // The declarations come first, in the order written, then the other attributes in theirs.
    void declarationsFirst()
    {
        TokenReader r(std::string_view("<r b='1' xmlns:a='urn:a' a:c='2' xmlns='urn:d' d='3'/>"), false);
        // Steps over the start of the document, so the reader stands on the root when its
        // attributes are counted.
        QVERIFY(r.readNextStartElement());
        QStringList names;
        for (size_t i = 0; i < r.attributeCount(); ++i)
            names << str(r.attributeName(i));
        // Written as b, xmlns:a, a:c, xmlns, d. Each group keeps its own order, so anyone going
        // through the attributes by index has seen all bindings of the tag before the first
        // prefixed name.
        QCOMPARE(names, (QStringList {"xmlns:a", "xmlns", "b", "a:c", "d"}));
    }

    // Every way of reading gives the tokens of the plain reading, error included.
    // Every attribute as written, namespace declarations among them (expat takes those
    // out of the attributes), so that a reader can tell what a prefix stands for.
    void everyAttributeAsWritten()
    {
        TokenReader r(std::string_view("<t:doc xmlns:t=\"urn:t\" a:x=\"1\" y=\"2\" xmlns:a=\"urn:a\">"
                                       "<t:p xmlns=\"\"/></t:doc>"),
                      false);
        QStringList seen;
        while (r.readNextStartElement() || r.isStartElement()) {
            QStringList attributes;
            for (size_t i = 0; i < r.attributeCount(); ++i)
                attributes << str(r.attributeName(i)) + '=' + str(r.attributeValue(i));
            // Sorted because declarationsFirst() covers the order; this test is about none being
            // missing.
            attributes.sort();
            seen << str(r.qualifiedName()) + ' ' + attributes.join(' ');
            // Stops while the reader stands on t:p, which the last check needs: a:x belonged to
            // t:doc and must not still be found on the next element.
            if (r.qualifiedName() == "t:p")
                break;
        }
        QCOMPARE(seen, (QStringList {"t:doc a:x=1 xmlns:a=urn:a xmlns:t=urn:t y=2", "t:p xmlns="}));
        QCOMPARE(r.attribute("a:x"), std::nullopt);
    }

    void sameTokensEveryWay_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("small") << kHead + "><t:p a:x=\"1\">text<t:s/></t:p><t:title>a<t:b>b</t:b></t:title></t:doc>";
        QTest::newRow("malformed half-way") << kHead + "><t:p>fine</t:p><t:p>broken</t:q></t:doc>";
        QTest::newRow("entity declared") << "<!DOCTYPE t:doc [<!ENTITY e \"E\">]><t:doc" + QByteArray(kNs) + "/>";
        QTest::newRow("empty") << QByteArray();
        // Several batches of tokens, with long texts among them.
        QByteArray many = kHead + ">";
        // Three tokens for each of the 6000 paragraphs, each with its number in the attribute and
        // the text, so that a token lost, repeated or out of order shows.
        for (int i = 0; i < 6000; ++i)
            many += "<t:p a:x=\"" + QByteArray::number(i) + "\">line " + QByteArray::number(i) + "</t:p>";
        // Must come before many is extended below: this row needs the paragraphs without the end
        // of the document.
        QTest::newRow("error after several batches") << many + "<t:p>" + QByteArray(100000, 'L') + "</t:q></t:doc>";
        many +=
            "<t:p>" + QByteArray(400000, 'L') + "</t:p><t:p><![CDATA[" + QByteArray(200000, 'C') + "]]></t:p></t:doc>";
        QTest::newRow("several batches") << many;
    }

    void sameTokensEveryWay()
    {
        QFETCH(QByteArray, xml);
        // The plain reading of the same bytes, so a row needs no list of its own and any
        // difference comes from the way of reading.
        const QStringList expected = recordOf(xml);
        const std::string text = xml.toStdString();
        for (bool threaded : {false, true}) {
            TokenReader whole(text, threaded);
            TokenReader::KeptTokens kept;
            // Set before the first token is read, so that what is kept starts with the start of
            // the document.
            whole.keepTokens(&kept);
            QCOMPARE(record(whole), expected);
            if (!threaded) {
                // Read again from what the first reading kept.
                TokenReader again(std::move(kept));
                // This reader is given the kept tokens and no bytes, yet attributes, composite
                // reads, declared entities and the error position must all come out the same.
                QCOMPARE(record(again), expected);
            }

            // The same bytes arriving in pieces of 1 to 13 bytes, with pauses.
            GrowingText growing;
            // The text is filled from a separate thread while readers are at work, so they meet
            // tags, references and characters that have only partly arrived.
            std::thread inflating([&] {
                size_t at = 0;
                // The position moves on by the old piece before the piece changes: sizes run 1, 2,
                // ... 13, 1 and positions 0, 1, 3, 6, 10. The min() trims the last piece to the
                // bytes left.
                for (size_t piece = 1; at < text.size(); at += piece, piece = piece % 13 + 1) {
                    growing.append(text.data() + at, std::min(piece, text.size() - at));
                    // The pauses let the readers catch up with the writer, so that waiting for
                    // more bytes is tested and not just reading what is already there.
                    if (at % 97 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                // For the empty row this is the only call made, since the loop does not run.
                growing.finish();
            });
            // Threaded, a follower on a third thread gets the same tokens from the same reading.
            TokenReader arriving(growing, threaded, threaded ? 1 : 0);
            QStringList followed;
            std::thread following;
            if (threaded)
                following = std::thread([&] {
                    // Nothing orders this against the first readNext() on the main thread. A
                    // follower may attach after the walk has begun and must still get the tokens
                    // from the start.
                    TokenReader follower(arriving);
                    followed = record(follower);
                });
            const QStringList got = record(arriving);
            // Both threads are joined before the comparisons. QCOMPARE returns from the function
            // on failure, and destroying a std::thread that is still joinable ends the program.
            // The join also makes followed readable here.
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
        // 200000 paragraphs of three tokens, with the root and the document's own start and end,
        // come to 600004 tokens. The limit of 300000 checked at the end is about half of that.
        std::string text = "<r>";
        for (int i = 0; i < 200000; ++i)
            text += "<p>text</p>";
        text += "</r>";
        GrowingText growing;
        // All bytes are in place and finished before reading starts, so a follower that stops
        // early does so because of abandon() and not for want of input.
        growing.append(text.data(), text.size());
        growing.finish();
        TokenReader walk(growing, true, 1);
        long followed = 0;
        // Starts as true, so the check passes only if the follower really reported that there was
        // no error.
        bool followerError = true;
        std::thread following([&] {
            TokenReader follower(walk);
            while (!follower.atEnd()) {
                follower.readNext();
                ++followed;
            }
            followerError = follower.hasError();
        });
        // Enough for the start, the root and two paragraphs with part of a third, so the reading
        // is well under way when it is abandoned.
        for (int i = 0; i < 10; ++i)
            walk.readNext();
        walk.abandon();
        following.join();
        QVERIFY(!followerError);
        QVERIFY2(followed < 300000, qPrintable(QString::number(followed)));
    }

    // Told how to read the member again, the text holds only what the first reader has
    // yet to pass: the first reader's tokens are still every token, and any later reader
    // (the walk reading from the start again, the serial pass) gets the same bytes anew,
    // and says so when the bytes read anew come up short.
    void heldBytesFreedAndReadAgain_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<qsizetype>("againCut"); // bytes missing from the reading anew
        // The first column picks the thread and with it whether a follower is attached; the second
        // shortens only the later reading, never the first.
        QTest::newRow("threaded, with a follower") << true << qsizetype(0);
        QTest::newRow("on the reader's thread") << false << qsizetype(0);
        QTest::newRow("read anew, cut short") << true << qsizetype(1000);
    }
    void heldBytesFreedAndReadAgain()
    {
        QFETCH(bool, threaded);
        QFETCH(qsizetype, againCut);
        // Several of the text's blocks, long texts running across their borders.
        QByteArray xml = kHead + ">";
        // Every seventh paragraph holds 300000 bytes and the others 40, so about 21 long ones fill
        // the 6 MiB. The letter changes from one paragraph to the next, so bytes taken from the
        // wrong place would show in the record.
        for (int i = 0; xml.size() < 6 * 1024 * 1024; ++i)
            xml += "<t:p a:x=\"" + QByteArray::number(i) + "\">" + QByteArray(i % 7 == 0 ? 300000 : 40, 'a' + i % 26)
                + "</t:p>";
        xml += "</t:doc>";
        const QStringList expected = recordOf(xml);
        const std::string text = xml.toStdString();

        int reopened = 0;
        GrowingText growing;
        // Set before the writer starts. Each call makes a new stream over the whole text from its
        // start, less againCut bytes at the end, and counts itself so that the test can tell when
        // the text was read anew.
        growing.freeBehindFirstReader([&] {
            ++reopened;
            return std::make_unique<HeldBytes>(std::string_view(text).substr(0, text.size() - static_cast<size_t>(againCut)));
        });
        std::thread inflating([&] {
            // Sizes run 1, 8, 57, 400, 2801, 19608, 37254 and on, never above 100003, so the
            // pieces do not line up with blocks or tokens.
            for (size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 7 % 100003 + 1)
                growing.append(text.data() + at, std::min(piece, text.size() - at));
            growing.finish();
        });
        {
            // The inner block destroys the first reader before another is made, so the later one
            // cannot lean on anything the first still holds.
            TokenReader first(growing, threaded, threaded ? 1 : 0);
            QStringList followed;
            std::thread following;
            if (threaded)
                following = std::thread([&] {
                    TokenReader follower(first);
                    followed = record(follower);
                });
            const QStringList got = record(first);
            if (threaded) {
                following.join();
                QCOMPARE(followed, expected);
            }
            QCOMPARE(got, expected);
        }
        inflating.join();
        // The first reader and its follower were both served from the bytes as they arrived,
        // without opening the source again.
        QCOMPARE(reopened, 0);
        // The size counts every byte appended, including those already freed.
        QCOMPARE(growing.size(), uint64_t(text.size()));

        TokenReader again(growing, false);
        const QStringList gotAgain = record(again);
        // Checked before flatten() is called, so the count is that of this one reader.
        QCOMPARE(reopened, 1);
        QCOMPARE(growing.readAgainFailed(), againCut > 0);
        // After a cut the tokens are not compared; what matters there is that readAgainFailed()
        // tells a short reading from a complete one.
        if (againCut == 0) {
            QCOMPARE(gotAgain, expected);
            QVERIFY(growing.flatten() == text);
        }
    }

    // The writer waits for a first reader that is far behind; told that none will come
    // (a conversion that failed before its walk), it stops waiting.
    void heldWriterReleased()
    {
        GrowingText growing;
        // No reader is made in this test, so the null stream returned here is never put to use.
        growing.freeBehindFirstReader([] { return std::unique_ptr<ByteStream>(); });
        // 200 pieces of 64 KiB make 12.5 MiB, which must stay more than the text takes in before
        // it holds the writer; otherwise done would be true at the first check.
        const std::string piece(64 * 1024, 'x');
        // Atomic because the main thread reads it while the writer is still running.
        std::atomic<bool> done {false};
        std::thread inflating([&] {
            for (int i = 0; i < 200; ++i)
                growing.append(piece.data(), piece.size());
            growing.finish();
            done = true;
        });
        // Gives a writer that is not held time to finish, which the next check would then catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY(!done);
        growing.release();
        // Returns only if release() wakes the waiting writer and lets the remaining pieces through
        // without waiting again.
        inflating.join();
        QCOMPARE(growing.size(), uint64_t(200 * piece.size()));
    }

    // The tokens mean what the document means: the same elements (less those below the
    // depth bound) and the same text, in texts and a nesting of bounded size.
    void boundsKeepMeaning_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Marks the rows that nest beyond the bound, where elements are dropped and their list can
        // no longer be compared.
        QTest::addColumn<bool>("deep");
        const QByteArray ns = QByteArray(kNs) + " xmlns:text=\"urn:text\"";
        QByteArray text;
        // Characters of one, two, three and four bytes and a reference, 23 bytes once decoded and
        // 690000 in all, so that limits set in bytes are likely to fall inside a character.
        for (int i = 0; i < 30000; ++i)
            text += "words &amp; \xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 ";
        QTest::newRow("long text") << "<t:doc" + ns + "><t:p>" + text + "</t:p></t:doc>" << false;
        QByteArray cdata;
        // Contains "]" and "]]" without the ">" that would end the section, and "<", "&" and ">"
        // that are plain text there.
        for (int i = 0; i < 40000; ++i)
            cdata += "a]b]]c<&>\xc3\xa9";
        QTest::newRow("long CDATA") << "<t:doc" + ns + "><![CDATA[" + cdata + "]]></t:doc>" << false;
        // Puts ">", "]", quotes and tags where they end nothing: in comments, instructions, quoted
        // values and CDATA. Code that finds the ends of markup by looking for those characters
        // alone would go wrong here.
        QTest::newRow("markup characters inside markup")
            << "<?xml version=\"1.0\"?><!DOCTYPE t:doc [<!-- ] ' > --><?pi ] > ?>"
               "<!ATTLIST t:p a:z CDATA \"]>'\"><!ATTLIST t:s a:z CDATA '\"]'>]><t:doc"
                + ns
                + " a:x=\"a > b\" a:y='\" />'>"
                  "<!-- <t:p> ' \" --><?pi <t:p>?><t:p a:x=\"/\">"
                + text + "<![CDATA[<t:p>]]></t:p></t:doc>"
            << false;
        QTest::newRow("deep spans with text and empty elements at every level")
            << "<t:doc" + ns + "><t:p>" + nested("<t:span a:x=\"1\">", "<t:s/>x", "</t:span>") + "</t:p></t:doc>"
            << true;
        // Two elements for each level, with the paragraph innermost, so the text that matters lies
        // far below the bound.
        QTest::newRow("paragraph below deep lists") << "<t:doc" + ns + ">"
                + nested("<text:list><text:list-item>", "<text:p>x</text:p>", "</text:list-item></text:list>")
                + "</t:doc>" << true;
        QTest::newRow("nested paragraphs")
            << "<t:doc" + ns + ">" + nested("<text:p>", "x", "</text:p>") + "</t:doc>" << true;
    }

    void boundsKeepMeaning()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, deep);
        // The limiter gives the same bytes whatever pieces they arrive in.
        std::string whole, pieces;
        // Two limiters, because one has to carry its place in the markup from one feed to the
        // next; sharing it would mix the two runs.
        XmlLimiter once, inPieces;
        once.feed(xml.constData(), static_cast<size_t>(xml.size()), whole);
        // Pieces of 1 to 13 bytes again, so tags, references and characters are cut at many
        // different points.
        for (int at = 0, piece = 1; at < xml.size(); at += piece, piece = piece % 13 + 1)
            inPieces.feed(xml.constData() + at, static_cast<size_t>(std::min(piece, int(xml.size()) - at)), pieces);
        QCOMPARE(QByteArray::fromStdString(pieces), QByteArray::fromStdString(whole));

        const Meaning before = qtMeaningOf(xml);
        // Given the original bytes, not the limiter's output from above, so the bounds checked
        // below are those TokenReader keeps by itself.
        const Meaning after = meaningOf(xml);
        QVERIFY(!before.error);
        // Also fails if any text token was cut inside a character, since meaningOf() records that
        // as an error.
        QVERIFY(!after.error);
        // Holds for the deep rows too: an element dropped for its depth must leave its text
        // behind, in the right place.
        QCOMPARE(after.text, before.text);
        // The limit is in bytes of decoded UTF-8, not in characters.
        QVERIFY2(after.longestText <= TokenReader::kTextRun, qPrintable(QString::number(after.longestText)));
        if (deep)
            QVERIFY2(after.deepest <= XmlLimiter::kMaxDepth + 2, qPrintable(QString::number(after.deepest)));
        else
            QCOMPARE(after.elements, before.elements);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTokenReader)
#include "tst_tokenreader.moc"
