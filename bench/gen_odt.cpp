// gen-odt: writes a book-length OpenDocument Text file for the benchmark.
//
//   gen-odt [--chapters N] [--headings H] [--svg G] [--seed S] OUTPUT.odt
//
// The same seed and chapter count always give the same document. Each chapter is a
// Heading 1, an opening paragraph in a drop-cap style, about 50 KB of prose in several
// paragraph and character styles with italic and bold spans, footnotes, a scene heading,
// and now and then a list, a quotation, verse, a link back to an earlier chapter, a
// table or a picture (small generated PNG and JPEG files). With 0 chapters the body
// is one short paragraph: the benchmark's empty run. --headings H replaces the chapters
// by H short chapters (a heading and one sentence each); --svg G adds G SVG drawings
// after the text, each in a paragraph of its own.
#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: the same sequence on every platform and compiler.
struct Rng {
    // For the text, main sets this to the seed. drawingBytes and pictureBytes each start a
    // generator of their own from the seed and an index.
    uint64_t state = 0;
    uint64_t next()
    {
        // The state itself moves by a plain addition; the shifts and multiplications work on the
        // copy z. Unsigned overflow wraps, and the generator relies on that.
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1 and uses up one draw. n must be at least 1: zero would divide by zero, and
    // a negative n would become a huge unsigned divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // chance(4) is true for the draws 0 to 3 out of 0 to 99. It takes a draw whatever the
    // percentage, so even a sure answer moves the sequence on.
    bool chance(int percent) { return below(100) < percent; }
};

// A word listed several times is drawn that much more often: "the" has three entries, "water" one.
// The words go into the XML unescaped, in link attributes too, so none may hold an ampersand, an
// angle bracket or a double quote. Adding or removing one changes the text that a given seed
// yields.
const char *const kWords[] = {
    "the",       "the",          "the",      "a",         "a",
    "of",        "of",           "and",      "and",       "to",
    "in",        "in",           "she",      "he",        "her",
    "his",       "was",          "had",      "that",      "with",
    "on",        "at",           "for",      "from",      "as",
    "it",        "they",         "wind",     "water",     "lamp",
    "tower",     "harbour",      "keeper",   "light",     "stair",
    "brass",     "rope",         "quay",     "storm",     "bay",
    "ship",      "mast",         "sail",     "deck",      "night",
    "morning",   "evening",      "grey",     "black",     "long",
    "cold",      "salt",         "stone",    "iron",      "window",
    "door",      "letter",       "father",   "mother",    "sister",
    "village",   "road",         "hill",     "field",     "bell",
    "clock",     "hour",         "minute",   "year",      "winter",
    "summer",    "rain",         "fog",      "cliff",     "shore",
    "wave",      "tide",         "lantern",  "candle",    "fire",
    "smoke",     "silence",      "voice",    "song",      "story",
    "name",      "face",         "hand",     "eyes",      "heart",
    "breath",    "step",         "climbed",  "watched",   "listened",
    "waited",    "remembered",   "carried",  "opened",    "closed",
    "turned",    "walked",       "spoke",    "whispered", "laughed",
    "counted",   "wrote",        "read",     "slowly",    "quietly",
    "again",     "never",        "always",   "still",     "already",
    "almost",    "perhaps",      "beyond",   "beneath",   "across",
    "towards",   "under",        "paraffin", "clockwork", "weathervane",
    "barometer", "chart",        "compass",  "anchor",    "harbour-master",
    "fisherman", "schooner",     "gallery",  "lamp-room", "logbook",
    "keel",      "café",         "naïve",    "façade",    "Ærø",
    "Ōtaru",     "Thessaloníki", "Αθηνά",    "Мурманск",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// appendWord draws from these with a literal 12, which has to follow the number of entries.
const char *const kNames[] = {"Ada",  "Tomas", "Merrow", "Isolde",  "Kit",  "Bram",
                              "Oona", "Petra", "Jonah",  "Elspeth", "Rafe", "Wren"};

// Character styles: named ones from styles.xml and automatic ones from content.xml.
const char *const kSpanStyles[] = {"Emphasis", "Emphasis", "Strong_20_Emphasis", "T1",     "T2",
                                   "T3",       "T4",       "Small_20_Caps",      "Foreign"};
// Paragraph styles for ordinary prose.
const char *const kBodyStyles[] = {"Text_20_body", "Text_20_body", "Text_20_body", "Text_20_body",
                                   "P1",           "P2",           "P3",           "Letter"};

// Takes two draws: one decides between a name and a word, the other picks the entry.
void appendWord(std::string &out, Rng &rng, bool capital)
{
    const char *w = rng.chance(4) ? kNames[rng.below(12)] : kWords[rng.below(kWordCount)];
    // Only ASCII small letters are raised, so "café" becomes "Café". Names already start with a
    // capital, and a word such as "Ærø" starts with a UTF-8 lead byte outside a to z, so both pass
    // as they are.
    if (capital && *w >= 'a' && *w <= 'z') {
        out += static_cast<char>(*w - 'a' + 'A');
        out += w + 1;
    } else {
        out += w;
    }
}

// Escaped character data: a sentence, now and then with quotes, an ampersand or a dash.
void appendSentence(std::string &out, Rng &rng)
{
    // 6 to 21 words.
    const int words = 6 + rng.below(16);
    const bool quoted = rng.chance(12);
    if (quoted)
        out += "\u201c";
    for (int i = 0; i < words; ++i) {
        if (i > 0) {
            // Of the 100 values, 0 to 5 give a comma, 6 an ampersand, 7 a dash and the rest a
            // plain space. The ampersand is written as an entity because this text goes straight
            // into the XML.
            const int r = rng.below(100);
            out += r < 6 ? ", " : r < 7 ? " &amp; " : r < 8 ? " \u2014 " : " ";
        }
        appendWord(out, rng, i == 0);
        if (rng.chance(2))
            out += "\u2019s";
    }
    // The second chance is drawn only when the first fails, so about 10% of sentences end in a
    // question mark and 5% of the other 90%, or 4.5%, in an exclamation mark.
    out += rng.chance(10) ? "?" : rng.chance(5) ? "!" : ".";
    if (quoted)
        out += "\u201d";
}

// The document while it is being built. The functions below append to content and count what they
// add; main later reads the counters to know which picture and drawing members the archive and its
// manifest need.
struct Book {
    // Shared by all the functions that write text, so one draw more or less in any of them changes
    // everything that follows it.
    Rng rng;
    int chapters = 0;
    // Numbers footnotes and endnotes in one series.
    int notes = 0;
    int pictures = 0;
    int drawings = 0;
    // Serves just to keep the bookmark names distinct.
    int bookmarks = 0;
    // Titles by chapter index, filled by chapter so that later chapters can link back to them.
    std::vector<std::string> headings;
    std::string content;
};

// Writes a styled run of 1 to 5 words, with no space around it; the caller puts that in.
void appendSpan(Book &b, std::string &out)
{
    out += "<text:span text:style-name=\"";
    // The 9 is the number of entries in kSpanStyles. "Emphasis" stands there twice and so gets two
    // draws in nine.
    out += kSpanStyles[b.rng.below(9)];
    out += "\">";
    const int words = 1 + b.rng.below(5);
    for (int i = 0; i < words; ++i) {
        if (i)
            out += ' ';
        appendWord(out, b.rng, false);
    }
    out += "</text:span>";
}

// The third note of the document gets the id ftn3 and the citation 3, whichever class it falls
// into. The counter goes up first, so numbering starts at 1.
void appendNote(Book &b, std::string &out)
{
    ++b.notes;
    out += "<text:note text:id=\"ftn";
    out += std::to_string(b.notes);
    out += "\" text:note-class=\"";
    // Both classes use the same paragraph style in the note body, so stylesXml needs just the one.
    out += b.rng.chance(85) ? "footnote" : "endnote";
    out += "\"><text:note-citation>";
    out += std::to_string(b.notes);
    out += "</text:note-citation><text:note-body><text:p text:style-name=\"Footnote\">";
    const int sentences = 1 + b.rng.below(3);
    for (int i = 0; i < sentences; ++i) {
        if (i)
            out += ' ';
        appendSentence(out, b.rng);
    }
    // The span comes after the sentence's own full stop and gets one of its own, as in
    // appendProse.
    if (b.rng.chance(30)) {
        out += ' ';
        appendSpan(b, out);
        out += '.';
    }
    out += "</text:p></text:note-body></text:note>";
}

// Appends sentences without any enclosing element, so the caller must have a paragraph open. With
// notes false no note is written, which list items, verse, picture captions and short chapters
// make use of.
void appendProse(Book &b, std::string &out, int sentences, bool notes)
{
    for (int i = 0; i < sentences; ++i) {
        // About 3 gaps in 100 are a space element in place of the space character, so that a
        // reader of the document meets both forms.
        if (i)
            out += b.rng.chance(3) ? "<text:s/>" : " ";
        appendSentence(out, b.rng);
        // One draw picks what follows the sentence: 0 to 27 a span, 28 and 29 a line break, 30 a
        // tab, 31 a soft page break, and 32 to 99 nothing.
        const int r = b.rng.below(100);
        if (r < 28) {
            out += ' ';
            appendSpan(b, out);
            out += '.';
        } else if (r < 30) {
            out += "<text:line-break/>";
        } else if (r < 31) {
            out += "<text:tab/>";
        } else if (r < 32) {
            out += "<text:soft-page-break/>";
        }
        // The chance is not drawn at all when notes is false, so changing that argument for one
        // paragraph also changes the text after it.
        if (notes && b.rng.chance(3))
            appendNote(b, out);
    }
}

void paragraph(Book &b, const char *style, int sentences, bool notes = true)
{
    std::string &out = b.content;
    out += "   <text:p text:style-name=\"";
    out += style;
    out += "\">";
    // About 2 paragraphs in 100 open with a point bookmark. The number is raised first, so the
    // names run mark1, mark2 and so on.
    if (b.rng.chance(2)) {
        ++b.bookmarks;
        out += "<text:bookmark text:name=\"mark";
        out += std::to_string(b.bookmarks);
        out += "\"/>";
    }
    appendProse(b, out, sentences, notes);
    out += "</text:p>\n";
}

// The text goes in as it is and must already be valid character data. stylesXml defines the
// heading styles for levels 1 and 2; another level would need a style there as well.
void heading(Book &b, int level, const std::string &text)
{
    b.content += "   <text:h text:style-name=\"Heading_20_";
    b.content += std::to_string(level);
    b.content += "\" text:outline-level=\"";
    b.content += std::to_string(level);
    b.content += "\">";
    b.content += text;
    b.content += "</text:h>\n";
}

void list(Book &b)
{
    const bool numbered = b.rng.chance(50);
    b.content += "   <text:list text:style-name=\"";
    b.content += numbered ? "Numbering_20_123" : "List_20_1";
    b.content += "\">\n";
    // 3 to 6 items.
    const int items = 3 + b.rng.below(4);
    for (int i = 0; i < items; ++i) {
        b.content += "    <text:list-item><text:p text:style-name=\"List_20_Contents\">";
        appendProse(b, b.content, 1, false);
        b.content += "</text:p>";
        // About 15 items in 100 hold a nested list of one item, placed after the paragraph and
        // inside the same list item. It names no style, so it takes over the outer list's.
        if (b.rng.chance(15)) {
            b.content += "<text:list><text:list-item><text:p text:style-name=\"List_20_Contents\">";
            appendProse(b, b.content, 1, false);
            b.content += "</text:p></text:list-item></text:list>";
        }
        b.content += "</text:list-item>\n";
    }
    b.content += "   </text:list>\n";
}

// The name comes from the chapter count, which is distinct because chapter raises it first and
// calls this at most once: chapter index 4 gives Table5.
void table(Book &b)
{
    b.content += "   <table:table table:name=\"Table";
    b.content += std::to_string(b.chapters);
    b.content += "\" table:style-name=\"Table1\">\n    <table:table-column table:number-columns-repeated=\"3\"/>\n";
    for (int r = 0; r < 4; ++r) {
        b.content += "    <table:table-row>";
        // Three cells to a row, to match the repeat count of 3 in the column element above.
        for (int c = 0; c < 3; ++c) {
            b.content += "<table:table-cell table:style-name=\"Table1.A1\" office:value-type=\"string\">"
                         "<text:p text:style-name=\"Table_20_Contents\">";
            appendWord(b.content, b.rng, true);
            // The second and third columns add a number from 0 to 999 after the word. The cells
            // stay of type string, since they hold a word too.
            if (c > 0) {
                b.content += ' ';
                b.content += std::to_string(b.rng.below(1000));
            }
            b.content += "</text:p></table:table-cell>";
        }
        b.content += "</table:table-row>\n";
    }
    b.content += "   </table:table>\n";
}

// Even numbers are PNG and odd ones JPEG: 0 gives Pictures/img0.png and 1 Pictures/img1.jpg.
// picture, pictureBytes and the manifest in main repeat the same parity test, so all four have to
// change together.
std::string pictureName(int i) { return "Pictures/img" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"); }

// A paragraph with a frame showing href, up to the end of the image element.
void frameStart(Book &b, const std::string &name, const char *anchor, const char *size, const std::string &href,
                const char *mime)
{
    // Leaves the paragraph and the frame open, and the caller must close both: picture first adds
    // a description and later a caption, while drawing closes them at once. size is a ready piece
    // of attribute text, and href is the member's path within the archive.
    b.content += "   <text:p text:style-name=\"Text_20_body\"><draw:frame draw:style-name=\"fr1\" draw:name=\"";
    b.content += name;
    b.content += "\" text:anchor-type=\"";
    b.content += anchor;
    b.content += "\" ";
    b.content += size;
    b.content += " draw:z-index=\"0\"><draw:image xlink:href=\"";
    b.content += href;
    b.content += "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\" draw:mime-type=\"";
    b.content += mime;
    b.content += "\"/>";
}

void picture(Book &b)
{
    // The index counts from 0 in the member's name and from 1 in what is shown: the first picture
    // is img0.png, Image1 and "Plate 1". Nothing is drawn here; main makes the bytes after the
    // text is done, going by the counter.
    const int i = b.pictures++;
    frameStart(b, "Image" + std::to_string(i + 1), "paragraph", "svg:width=\"3in\" svg:height=\"2in\"", pictureName(i),
               i % 2 ? "image/jpeg" : "image/png");
    b.content += "<svg:desc>Plate ";
    b.content += std::to_string(i + 1);
    b.content += "</svg:desc></draw:frame>";
    // The caption follows the frame inside the same paragraph, which is why the paragraph is
    // closed only after it.
    appendProse(b, b.content, 2, false);
    b.content += "</text:p>\n";
}

std::string drawingName(int i) { return "Pictures/drawing" + std::to_string(i) + ".svg"; }

void drawing(Book &b)
{
    // Counted apart from the pictures, so the two kinds of member have index series of their own.
    const int i = b.drawings++;
    frameStart(b, "Drawing" + std::to_string(i + 1), "as-char", "svg:width=\"4in\" svg:height=\"3in\"", drawingName(i),
               "image/svg+xml");
    b.content += "</draw:frame></text:p>\n";
}

// A drawing of 400 by 300 units, different for every index: a gradient sky, hills as
// paths, circles and a caption.
std::string drawingBytes(int index, uint64_t seed)
{
    // The generator depends on the seed and the index alone, so a drawing's content does not
    // change with the text or with how many drawings there are. Using index + 1 keeps the factor
    // from being zero for the first drawing.
    Rng rng {seed ^ (0x9e3779b97f4a7c15ull * static_cast<uint64_t>(index + 1))};
    auto colour = [&] {
        // Room for the hash sign, six hex digits and the closing NUL. The mask to 24 bits keeps
        // the number within six digits.
        char c[8];
        std::snprintf(c, sizeof c, "#%06x", static_cast<unsigned>(rng.next() & 0xffffff));
        return std::string(c);
    };
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"400\" height=\"300\" viewBox=\"0 0 400 "
        "300\">\n"
        " <defs><linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"";
    s += colour() + "\"/><stop offset=\"1\" stop-color=\"" + colour() + "\"/></linearGradient></defs>\n";
    s += " <rect width=\"400\" height=\"300\" fill=\"url(#sky)\"/>\n";
    // Four hills, each painted over the ones before.
    for (int h = 0; h < 4; ++h) {
        // The outline starts at the bottom left corner and goes up the left edge to a height
        // between 150 and 249. Ten quadratic curves, each 40 units wide, then lead to the right
        // edge, with the control point halfway: the first has its control point at x 20 and ends
        // at x 40. The control points lie at 120 to 269 and the ends at 150 to 269, within the 300
        // units of height.
        s += " <path fill=\"" + colour() + "\" d=\"M0 300 L0 " + std::to_string(150 + rng.below(100));
        for (int x = 40; x <= 400; x += 40)
            s += " Q" + std::to_string(x - 20) + " " + std::to_string(120 + rng.below(150)) + " " + std::to_string(x)
                + " " + std::to_string(150 + rng.below(120));
        // Down to the bottom right corner and closed, so that the fill covers all below the curve.
        s += " L400 300 Z\"/>\n";
    }
    // Centres fall anywhere on the canvas and radii run from 5 to 34, so a circle may cross the
    // edge and be cut off there.
    for (int c = 0; c < 10; ++c)
        s += " <circle cx=\"" + std::to_string(rng.below(400)) + "\" cy=\"" + std::to_string(rng.below(300)) + "\" r=\""
            + std::to_string(5 + rng.below(30)) + "\" fill=\"" + colour()
            + "\" fill-opacity=\"0.7\" stroke=\"#000\" stroke-width=\"2\"/>\n";
    s += " <text x=\"20\" y=\"40\" font-family=\"DejaVu Sans\" font-size=\"24\">Plate " + std::to_string(index + 1)
        + "</text>\n</svg>\n";
    return s;
}

// n counts from 0 and must rise by one from call to call, because the title of chapter n has to
// land at headings[n] for the links of later chapters.
void chapter(Book &b, int n)
{
    ++b.chapters;
    std::string title = "Chapter " + std::to_string(n + 1) + ": The ";
    appendWord(title, b.rng, true);
    title += " of ";
    appendWord(title, b.rng, true);
    // Stored before the body is written. The links below draw an index under n, so this chapter's
    // own title is never their target.
    b.headings.push_back(title);
    heading(b, 1, title);
    paragraph(b, "Opening", 4 + b.rng.below(4));

    // 62 to 77 turns of the loop, with the scene heading at turn 31 to 38. A verse turn writes
    // four paragraphs, so the chapter may hold more than that.
    const int paragraphs = 62 + b.rng.below(16);
    const int scene = paragraphs / 2;
    for (int p = 0; p < paragraphs; ++p) {
        // The heading is added in front of this turn's paragraph and does not replace it.
        if (p == scene) {
            // The middle of chapter index 2 reads "Scene 3.2: " and a word. The 2 is fixed, as a
            // chapter gets just one such heading.
            std::string sub = "Scene " + std::to_string(n + 1) + "." + std::to_string(2) + ": ";
            appendWord(sub, b.rng, true);
            heading(b, 2, sub);
        }
        // Of the 100 values, 0 to 3 give a quotation, 4 and 5 verse, 6 and 7 a link paragraph, and
        // the rest prose. The first chapter has nothing to link back to, so there 6 and 7 fall
        // through to prose; the test for n also keeps below from being called with 0.
        const int r = b.rng.below(100);
        if (r < 4) {
            paragraph(b, "Quotations", 2 + b.rng.below(3));
        } else if (r < 6) {
            for (int v = 0; v < 4; ++v)
                paragraph(b, "Verse", 1, false);
        } else if (r < 8 && n > 0) {
            // A link back to an earlier chapter's heading, as the contents would have it.
            const std::string &target = b.headings[static_cast<size_t>(b.rng.below(n))];
            // The target is the heading's text followed by "|outline", the form in which
            // LibreOffice links to a heading. It must match the heading letter for letter, so both
            // come from the same stored string.
            b.content +=
                "   <text:p text:style-name=\"Text_20_body\">As told in <text:a xlink:type=\"simple\" xlink:href=\"#";
            b.content += target;
            b.content += "|outline\">";
            b.content += target;
            b.content += "</text:a>, and at <text:a xlink:type=\"simple\" xlink:href=\"https://example.org/keepers?ch=";
            b.content += std::to_string(n);
            b.content += "&amp;p=";
            b.content += std::to_string(p);
            b.content += "\">the keepers\u2019 society</text:a>.</text:p>\n";
        } else {
            // The 8 is the number of entries in kBodyStyles, half of which are the plain body
            // style. Each of these paragraphs has 3 to 8 sentences.
            paragraph(b, kBodyStyles[b.rng.below(8)], 3 + b.rng.below(6));
        }
    }
    // These go by the chapter index and take no draw to decide. With 20 chapters, lists come at 1,
    // 4, 7, 10, 13, 16 and 19, tables at 4 and 14, and pictures at 0, 7 and 17. The first
    // chapter's picture means that any document with full chapters has at least one.
    if (n % 3 == 1)
        list(b);
    if (n % 10 == 4)
        table(b);
    if (n % 10 == 7 || n == 0)
        picture(b);
    paragraph(b, "Text_20_body", 2 + b.rng.below(3));
}

// Starts with a space so that it can be appended straight after the name of a root element. The
// content, styles and meta members all use it, and so share one set of prefixes and one version.
const char kNamespaces[] = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                           " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                           " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
                           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                           " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\""
                           " office:version=\"1.3\"";

// Written into both the styles and the content member. The font names in the styles refer to the
// names declared here, not to the font family directly.
const char kFontFaces[] = " <office:font-face-decls>\n"
                          "  <style:font-face style:name=\"DejaVu Serif\" svg:font-family=\"'DejaVu Serif'\" "
                          "style:font-family-generic=\"roman\"/>\n"
                          "  <style:font-face style:name=\"DejaVu Sans\" svg:font-family=\"'DejaVu Sans'\" "
                          "style:font-family-generic=\"swiss\"/>\n"
                          " </office:font-face-decls>\n";

// Holds the named styles that the body refers to. A name used in kSpanStyles, kBodyStyles or a
// literal in the functions above has to be defined here or in kAutomaticStyles. In these names
// _20_ stands for a space, as the display names show.
std::string stylesXml()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    s += kNamespaces;
    s += ">\n";
    s += kFontFaces;
    // A raw string, so the XML needs no escapes; the first closing parenthesis followed by a
    // double quote would end it.
    s += R"( <office:styles>
  <style:default-style style:family="paragraph">
   <style:text-properties style:font-name="DejaVu Serif" fo:font-size="12pt" fo:language="en" fo:country="GB"/>
  </style:default-style>
  <style:style style:name="Standard" style:family="paragraph" style:class="text">
   <style:text-properties style:font-name="DejaVu Serif" fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
   <style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="0.0835in" fo:text-indent="0.25in" fo:text-align="justify" fo:line-height="115%"/>
  </style:style>
  <style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:class="text">
   <style:paragraph-properties fo:margin-top="0.1665in" fo:margin-bottom="0.0835in" fo:keep-with-next="always"/>
   <style:text-properties style:font-name="DejaVu Sans" fo:font-size="14pt"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Heading" style:next-style-name="Text_20_body" style:default-outline-level="1" style:class="text">
   <style:paragraph-properties fo:text-align="center" fo:break-before="page"/>
   <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Heading" style:next-style-name="Text_20_body" style:default-outline-level="2" style:class="text">
   <style:text-properties fo:font-size="14pt" fo:font-weight="bold" fo:font-style="italic"/>
  </style:style>
  <style:style style:name="Opening" style:family="paragraph" style:parent-style-name="Text_20_body" style:class="text">
   <style:paragraph-properties fo:text-indent="0in">
    <style:drop-cap style:lines="3" style:length="1" style:distance="0.04in" style:style-name="Drop_20_Caps"/>
   </style:paragraph-properties>
  </style:style>
  <style:style style:name="Quotations" style:family="paragraph" style:parent-style-name="Standard" style:class="html">
   <style:paragraph-properties fo:margin-left="0.3937in" fo:margin-right="0.3937in" fo:margin-top="0in" fo:margin-bottom="0.1965in"/>
   <style:text-properties fo:font-style="italic" fo:color="#333366"/>
  </style:style>
  <style:style style:name="Verse" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
   <style:paragraph-properties fo:margin-left="0.75in" fo:margin-top="0in" fo:margin-bottom="0in" fo:text-align="start"/>
   <style:text-properties fo:font-style="italic"/>
  </style:style>
  <style:style style:name="Letter" style:family="paragraph" style:parent-style-name="Text_20_body" style:class="text">
   <style:paragraph-properties fo:margin-left="0.5in" fo:margin-right="0.5in" fo:text-indent="0in"/>
   <style:text-properties style:font-name="DejaVu Sans" fo:font-size="11pt"/>
  </style:style>
  <style:style style:name="List_20_Contents" style:display-name="List Contents" style:family="paragraph" style:parent-style-name="Text_20_body" style:class="html">
   <style:paragraph-properties fo:text-indent="0in"/>
  </style:style>
  <style:style style:name="Table_20_Contents" style:display-name="Table Contents" style:family="paragraph" style:parent-style-name="Standard" style:class="extra"/>
  <style:style style:name="Footnote" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
   <style:paragraph-properties fo:margin-left="0.2in" fo:text-indent="-0.2in"/>
   <style:text-properties fo:font-size="10pt"/>
  </style:style>
  <style:style style:name="Emphasis" style:family="text">
   <style:text-properties fo:font-style="italic"/>
  </style:style>
  <style:style style:name="Strong_20_Emphasis" style:display-name="Strong Emphasis" style:family="text">
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Small_20_Caps" style:display-name="Small Caps" style:family="text">
   <style:text-properties fo:font-variant="small-caps" fo:letter-spacing="0.01in"/>
  </style:style>
  <style:style style:name="Foreign" style:family="text">
   <style:text-properties fo:font-style="italic" fo:language="fr" fo:country="FR"/>
  </style:style>
  <style:style style:name="Drop_20_Caps" style:display-name="Drop Caps" style:family="text">
   <style:text-properties style:font-name="DejaVu Serif" fo:color="#7f1f1f"/>
  </style:style>
  <style:style style:name="Graphics" style:family="graphic">
   <style:graphic-properties text:anchor-type="paragraph" svg:x="0in" svg:y="0in" style:wrap="none" style:vertical-pos="top" style:horizontal-pos="center" style:horizontal-rel="paragraph"/>
  </style:style>
  <text:list-style style:name="List_20_1" style:display-name="List 1">
   <text:list-level-style-bullet text:level="1" text:bullet-char="•">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment"/>
   </text:list-level-style-bullet>
   <text:list-level-style-bullet text:level="2" text:bullet-char="◦">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment"/>
   </text:list-level-style-bullet>
  </text:list-style>
  <text:list-style style:name="Numbering_20_123" style:display-name="Numbering 123">
   <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment"/>
   </text:list-level-style-number>
  </text:list-style>
  <text:notes-configuration text:note-class="footnote" style:num-format="1" text:start-value="0" text:footnotes-position="page" text:start-numbering-at="document"/>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="5.5in" fo:page-height="8.5in" fo:margin-top="0.7874in" fo:margin-bottom="0.7874in" fo:margin-left="0.7in" fo:margin-right="0.7in"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1"/>
 </office:master-styles>
</office:document-styles>
)";
    return s;
}

// The styles that belong to the content member alone: P1 to P3 for paragraphs, T1 to T4 for spans,
// and those for the table, its cells and the picture frame. The paragraph ones build on the body
// style from stylesXml and state just what differs.
const char kAutomaticStyles[] = R"( <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph" style:parent-style-name="Text_20_body">
   <style:paragraph-properties fo:text-align="center" fo:text-indent="0in"/>
  </style:style>
  <style:style style:name="P2" style:family="paragraph" style:parent-style-name="Text_20_body">
   <style:paragraph-properties fo:text-align="end"/>
   <style:text-properties fo:font-style="italic"/>
  </style:style>
  <style:style style:name="P3" style:family="paragraph" style:parent-style-name="Text_20_body">
   <style:paragraph-properties fo:margin-top="0.1in" fo:text-indent="0in"/>
   <style:text-properties fo:font-size="11pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="T1" style:family="text">
   <style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/>
  </style:style>
  <style:style style:name="T2" style:family="text">
   <style:text-properties fo:font-variant="small-caps" fo:color="#1f4f7f"/>
  </style:style>
  <style:style style:name="T3" style:family="text">
   <style:text-properties fo:font-style="italic" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="T4" style:family="text">
   <style:text-properties style:text-position="super 58%" fo:font-size="10pt"/>
  </style:style>
  <style:style style:name="Table1" style:family="table">
   <style:table-properties style:width="4in" table:align="center"/>
  </style:style>
  <style:style style:name="Table1.A1" style:family="table-cell">
   <style:table-cell-properties fo:padding="0.04in" fo:border="0.5pt solid #000000"/>
  </style:style>
  <style:style style:name="fr1" style:family="graphic" style:parent-style-name="Graphics">
   <style:graphic-properties style:wrap="none" style:vertical-pos="top" style:horizontal-pos="center" style:horizontal-rel="paragraph"/>
  </style:style>
 </office:automatic-styles>
)";

// A chapter that is a heading and one sentence.
void shortChapter(Book &b, int n)
{
    // No title is stored in headings, as contentXml never mixes these with the full chapters that
    // would link to them.
    ++b.chapters;
    heading(b, 1, "Chapter " + std::to_string(n + 1));
    paragraph(b, "Text_20_body", 1, false);
}

// Fills b.content from the start, and on the way the counters that main needs for the manifest and
// the pictures, so it has to run before those are written.
std::string contentXml(Book &b, int chapters, int headings, int drawings)
{
    std::string &c = b.content;
    c = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    c += kNamespaces;
    c += ">\n";
    c += kFontFaces;
    c += kAutomaticStyles;
    c += " <office:body>\n  <office:text>\n";
    c += "   <text:sequence-decls>\n    <text:sequence-decl text:display-outline-level=\"0\" "
         "text:name=\"Illustration\"/>\n   </text:sequence-decls>\n";
    // Headings win over chapters, so --headings works without setting the default of 20 chapters
    // to 0. Drawings are added below in all three cases.
    if (headings > 0) {
        for (int n = 0; n < headings; ++n)
            shortChapter(b, n);
    } else if (chapters == 0) {
        c += "   <text:p text:style-name=\"Text_20_body\">Nothing yet.</text:p>\n";
    } else {
        c += "   <text:p text:style-name=\"P1\">The Keepers of Marrow Point</text:p>\n";
        c += "   <text:p text:style-name=\"P2\">A saga in " + std::to_string(chapters) + " chapters</text:p>\n";
        for (int n = 0; n < chapters; ++n)
            chapter(b, n);
    }
    for (int i = 0; i < drawings; ++i)
        drawing(b);
    c += "  </office:text>\n </office:body>\n</office:document-content>\n";
    // c is a reference to a member, so without the move the whole text would be copied. b.content
    // is not to be used afterwards; the counters stay valid.
    return std::move(c);
}

// A small picture, different for every index: bands of colour with circles on them.
std::string pictureBytes(int index, uint64_t seed)
{
    // As in drawingBytes, the generator starts from the seed and the index, so the picture does
    // not depend on the text.
    Rng rng {seed ^ (0x5bd1e995ull * static_cast<uint64_t>(index + 1))};
    QImage image(240, 160, QImage::Format_RGB32);
    QPainter p(&image);
    // Eight bands of 20 rows fill all 160 rows, which matters because a new QImage starts with
    // undefined pixels. fromRgb ignores the alpha bits, so the zero alpha left by the mask still
    // gives an opaque colour.
    for (int y = 0; y < 160; y += 20)
        p.fillRect(0, y, 240, 20, QColor::fromRgb(static_cast<QRgb>(rng.next() & 0xffffff)));
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromRgb(static_cast<QRgb>(rng.next() & 0xffffff)));
        // The first two numbers are the corner of the bounding box and the others its width and
        // height, 10 to 69 each. What reaches past the image is clipped.
        p.drawEllipse(rng.below(240), rng.below(160), 10 + rng.below(60), 10 + rng.below(60));
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format follows the parity used in pictureName. Quality 85 is for the JPEG files; -1
    // leaves PNG at Qt's default.
    image.save(&buffer, index % 2 ? "JPG" : "PNG", index % 2 ? 85 : -1);
    return bytes.toStdString();
}

// Writes one whole member. On a failure it may return with the member still open; main then adds
// nothing more, closes the archive and removes it.
bool addMember(zipFile zip, const std::string &name, const std::string &data, bool stored)
{
    zip_fileinfo info {};
    info.dosDate = 0x58210000; // 2024-01-01 00:00, so that the archive is the same every time
    if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                            stored ? 0 : Z_DEFAULT_COMPRESSION)
        != ZIP_OK)
        return false;
    size_t at = 0;
    while (at < data.size()) {
        // minizip takes the length as an unsigned int, so the data goes in slices of at most 1
        // GiB: 2.5 GiB makes three calls. Empty data makes none and leaves an empty member.
        const unsigned slice = static_cast<unsigned>(std::min<size_t>(data.size() - at, 1u << 30));
        if (zipWriteInFileInZip(zip, data.data() + at, slice) != ZIP_OK)
            return false;
        at += slice;
    }
    // Closing finishes the member's data and records its checksum and sizes, so a failure here
    // counts as much as one while writing.
    return zipCloseFileInZip(zip) == ZIP_OK;
}

// Returns the exit code for a wrong command line, 2, as against 1 for a file that cannot be
// written.
int usage()
{
    std::fprintf(stderr, "usage: gen-odt [--chapters N] [--headings H] [--svg G] [--seed S] OUTPUT.odt\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt uses the application object to find its plugins, and writing JPEG commonly comes from
    // one.
    QCoreApplication app(argc, argv);
    int chapters = 20;
    int headings = 0;
    int drawings = 0;
    uint64_t seed = 1;
    const char *output = nullptr;
    // An option that stands last without its value fails the i + 1 test, reaches the test for a
    // leading dash and ends in the usage text. So does a second file name.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chapters") && i + 1 < argc)
            chapters = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--headings") && i + 1 < argc)
            headings = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--svg") && i + 1 < argc)
            drawings = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (argv[i][0] != '-' && !output)
            output = argv[i];
        else
            return usage();
    }
    // Checked before any work starts, so a refused command line leaves an existing output file
    // alone.
    if (!output || chapters < 0 || chapters > 100000 || headings < 0 || headings > 1000000 || drawings < 0
        || drawings > 100000)
        return usage();

    Book book;
    book.rng.state = seed;
    // Comes before the manifest because it sets book.pictures and book.drawings, which the loops
    // below count up to.
    const std::string content = contentXml(book, chapters, headings, drawings);

    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                           "manifest:version=\"1.3\">\n"
                           " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
                           "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n";
    for (int i = 0; i < book.pictures; ++i)
        manifest += " <manifest:file-entry manifest:full-path=\"" + pictureName(i) + "\" manifest:media-type=\""
            + (i % 2 ? "image/jpeg" : "image/png") + "\"/>\n";
    for (int i = 0; i < book.drawings; ++i)
        manifest += " <manifest:file-entry manifest:full-path=\"" + drawingName(i)
            + "\" manifest:media-type=\"image/svg+xml\"/>\n";
    manifest += " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
                " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n"
                "</manifest:manifest>\n";
    // The explicit std::string is needed: two character arrays cannot be joined with a plus sign.
    const std::string meta = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta")
        + kNamespaces
        + "><office:meta><meta:generator>morvela gen-odt</meta:generator>"
          "<dc:title>The Keepers of Marrow Point</dc:title></office:meta></office:document-meta>\n";

    // Laid out as LibreOffice writes it: mimetype first and stored, pictures stored.
    zipFile zip = zipOpen(output, APPEND_STATUS_CREATE);
    // After the first failure ok stays false and the later calls are skipped, yet control still
    // reaches the close below.
    bool ok = zip != nullptr;
    ok = ok && addMember(zip, "mimetype", "application/vnd.oasis.opendocument.text", true);
    ok = ok && addMember(zip, "content.xml", content, false);
    ok = ok && addMember(zip, "styles.xml", stylesXml(), false);
    ok = ok && addMember(zip, "meta.xml", meta, false);
    // Each picture is made just before it is written, so one at a time is in memory. The loop
    // starts from the same seed as the text, but pictureBytes mixes the index into it.
    for (int i = 0; ok && i < book.pictures; ++i)
        ok = addMember(zip, pictureName(i), pictureBytes(i, seed), true);
    for (int i = 0; ok && i < book.drawings; ++i)
        ok = addMember(zip, drawingName(i), drawingBytes(i, seed), false);
    ok = ok && addMember(zip, "META-INF/manifest.xml", manifest, false);
    // Closing writes the archive's directory, without which it cannot be read, so its result
    // counts too. It also runs after an earlier failure, to release the handle.
    if (zip && zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    // A partly written file is removed so that nothing takes it for a finished document.
    if (!ok) {
        std::fprintf(stderr, "gen-odt: cannot write %s\n", output);
        std::remove(output);
        return 1;
    }
    std::printf("%s: %d chapters, %d notes, %d pictures, %d drawings, content.xml %zu bytes\n", output, book.chapters,
                book.notes, book.pictures, book.drawings, content.size());
    return 0;
}
