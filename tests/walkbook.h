#pragma once
// A conversion context filled by hand (heading list, style table) so the body walk can be
// tested on its own: run a body, then read back the chapter entries and the notes buffer.
#include "record.h"
#include "walk/sink.h"
#include "walk/walk.h"
#include "convert/pipeline.h"
#include "book/bookoptions.h"
#include "book/outputform.h"
#include "zip/zipio.h"
#include "odf/stylesandchapters.h"
#include "odf/styletable.h"
#include "testutil.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

// What chapter n holds between its head and its tail. A strict chapter's head has its
// language and title, so it ends where its body starts; an EPUB 3 chapter's section is
// part of its frame too.
inline QByteArray chapterBody(const std::vector<testutil::Entry> &entries, int n)
{
    const QByteArray f = testutil::entryData(entries, QStringLiteral("OEBPS/text/text%1.xhtml").arg(n));
    QByteArray tail(morvela::kChapterTail);
    const QByteArray bodyStart("</head>\n<body>\n");
    const QByteArray classic(morvela::kChapterHead);
    qsizetype head = f.startsWith(classic) ? classic.size() : f.indexOf(bodyStart) + bodyStart.size();
    if (head < bodyStart.size() || !f.endsWith(tail))
        return "(no chapter " + QByteArray::number(n) + ")";
    if (f.mid(head).startsWith("<section epub:type=\"chapter\"")) {
        head = f.indexOf(">\n", head) + 2;
        tail.prepend("</section>\n");
    }
    return f.mid(head, f.size() - head - tail.size());
}

// One document converted by the style parser and the walk alone (no package documents),
// so the context can be looked at afterwards. Every chapter it writes must parse.
struct WalkedDocument {
    QTemporaryDir dir;
    ConversionRecord c;
    morvela::BookOptions options;
    std::vector<testutil::Entry> entries;

    QByteArray body(int chapter = 0) const { return chapterBody(entries, chapter); }
    int style(const char *name) const { return c.document.styles.firstIndexOf(name); }

    void run(const QByteArray &content, const QByteArray &styles, const testutil::Members &extra = {})
    {
        const QString odt = testutil::makeOdt(dir, "d.odt", content, styles, extra);
        morvela::ZipSource reader;
        QVERIFY(reader.open(QFile::encodeName(odt).toStdString()));
        morvela::ZipWriter writer;
        const QString out = dir.filePath("d.zip");
        QVERIFY(writer.create(QFile::encodeName(out).toStdString()));
        c.walk.epubWriter = &writer;
        c.walk.odtReader = &reader;
        const std::string stylesText = reader.read("styles.xml").data;
        const std::string contentText = reader.read("content.xml").data;
        morvela::readStylesAndChapters(c.document, c.headings, stylesText, morvela::StyleMember::Styles);
        morvela::walkSerially(c.walk, options, morvela::OutputForm(options), c.headings, contentText);
        QVERIFY(writer.finish());
        c.walk.epubWriter = nullptr;
        c.walk.odtReader = nullptr;
        entries = testutil::readZip(out);
        const QStringList bad = testutil::malformedEntries(entries);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
    }

    // Runs body as a strict book and compares chapter n with expected n; an expected item
    // "notes: X" is looked for in the notes instead.
    void strictBook(const QByteArray &bodyXml, const QByteArrayList &expected)
    {
        options = morvela::BookOptions::withDefaults();
        options.strict = true;
        run(testutil::contentXml(bodyXml), testutil::stylesXml());
        for (int n = 0; n < expected.size(); ++n) {
            if (expected[n].startsWith("notes: "))
                QVERIFY2(c.parts.notes.find(expected[n].mid(7).toStdString()) != std::string::npos,
                         c.parts.notes.c_str());
            else
                QCOMPARE(body(n), expected[n]);
        }
    }
};

struct WalkBook {
    QTemporaryDir dir;
    morvela::BookOptions options;
    ConversionRecord c;
    morvela::ZipWriter writer;
    std::vector<testutil::Entry> entries;

    WalkBook()
    {
        options = morvela::BookOptions::withDefaults();
        writer.create(QFile::encodeName(path()).toStdString());
        c.walk.epubWriter = &writer;
    }

    QString path() const { return dir.filePath(QStringLiteral("walk.epub")); }

    // One heading-list entry, as the style parser would make it (text stored escaped).
    WalkBook &entry(int level, const char *text = nullptr)
    {
        c.headings.add(text ? std::optional<std::string>(text) : std::nullopt, level);
        return *this;
    }

    int style(const char *name, bool withProperties = true)
    {
        const int i = c.document.styles.append(name);
        c.document.styles[i].isEmpty = withProperties ? 0 : 1;
        return i;
    }

    void run(const QByteArray &body) { runContent(testutil::contentXml(body)); }

    void runContent(const QByteArray &content)
    {
        morvela::convertContent(c.walk, options, morvela::OutputForm(options), c.headings, content.toStdString());
        writer.finish();
        entries = testutil::readZip(path());
    }

    QByteArray file(int n) const
    {
        return testutil::entryData(entries, QStringLiteral("OEBPS/text/text%1.xhtml").arg(n));
    }

    QByteArray body(int n) const { return chapterBody(entries, n); }

    int chapterCount() const
    {
        int n = 0;
        for (const testutil::Entry &e : entries)
            n += e.name.startsWith(QLatin1String("OEBPS/text/text")) ? 1 : 0;
        return n;
    }

    QByteArray notes() const { return QByteArray::fromStdString(c.parts.notes); }

    // Every chapter, and the notes buffer inside a chapter frame, checked as XML.
    QStringList malformed() const
    {
        QStringList bad = testutil::malformedEntries(entries);
        if (!c.parts.notes.empty()) {
            const QString err = testutil::xmlError(QByteArray(morvela::kChapterHead) + notes() + morvela::kChapterTail);
            if (!err.isEmpty())
                bad << QStringLiteral("notes: ") + err;
        }
        return bad;
    }
};
