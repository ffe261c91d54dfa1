/*
 * Splits an OpenDocument file written as one XML document into the members its archive form would
 * have. readFlatDocument feeds the file in pieces to a Splitter, whose expat callbacks copy the
 * raw markup of each known child of office:document into the meta, styles or content text. A
 * picture's base64 data is taken out, decoded into a member of its own and replaced by a link on
 * the enclosing tag. finish then wraps each text in a root carrying the original root's
 * attributes; it moves the pictures out, so it is called once, after the last feed.
 */
#include "odf/flatdocument.h"

#include "base/format.h"
#include "odf/expatparser.h"

#include <QByteArray>

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

namespace {

// The parser is told to read UTF-8 whatever the file declares, so the copied markup agrees with
// this declaration.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Base64 text is decoded in pieces of this, so a picture is held about once.
constexpr size_t kBase64Piece = 64 * 1024;

// Which member a child of office:document goes to.
enum class Section { None, Meta, Fonts, Styles, Automatic, Master, Body };

// Names are compared with their prefix as written, since the parser is created without namespace
// processing.
Section sectionOf(std::string_view name)
{
    if (name == "office:meta")
        return Section::Meta;
    if (name == "office:font-face-decls")
        return Section::Fonts;
    if (name == "office:styles")
        return Section::Styles;
    if (name == "office:automatic-styles")
        return Section::Automatic;
    if (name == "office:master-styles")
        return Section::Master;
    if (name == "office:body")
        return Section::Body;
    return Section::None; // settings, scripts: not read from an archive either
}

// Expat passes names and values alternately, ended by a null; the result points into expat's
// memory and is good only during the callback.
const char *attribute(const XML_Char **attributes, const char *name)
{
    for (const XML_Char **a = attributes; *a; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

// The extension LibreOffice gives a picture's member: by its media type, else its bytes.
std::string pictureExtension(const std::string &mediaType, const std::string &data)
{
    static const std::pair<const char *, const char *> types[] = {
        {"image/png", "png"},   {"image/jpeg", "jpg"},  {"image/gif", "gif"},  {"image/svg+xml", "svg"},
        {"image/x-wmf", "wmf"}, {"image/x-emf", "emf"}, {"image/tiff", "tif"}, {"image/bmp", "bmp"},
    };
    // A known media type wins over the bytes, so data that failed to decode can still get its
    // proper extension.
    for (const auto &t : types)
        if (mediaType == t.first)
            return t.second;
    if (startsWith(data, "\x89PNG"))
        return "png";
    if (startsWith(data, "\xff\xd8\xff"))
        return "jpg";
    if (startsWith(data, "GIF8"))
        return "gif";
    // SVG is text without a fixed signature, so its root is searched for anywhere, after the
    // binary formats are ruled out.
    if (data.find("<svg") != std::string::npos)
        return "svg";
    return "bin";
}

// The text: elements inside a paragraph that hold paragraphs, not text (a note's body).
bool holdsBlocks(std::string_view name)
{
    // A text:note inside a text:p turns text off, and the text:p in its text:note-body turns it on
    // again, so the indentation between them is dropped.
    static const char *const blocks[] = {
        "text:note",
        "text:note-body",
        "text:list",
        "text:list-item",
        "text:list-header",
        "text:section",
        "text:table-of-content",
        "text:index-body",
        "text:index-title",
        "text:alphabetical-index",
        "text:illustration-index",
        "text:table-index",
        "text:object-index",
        "text:user-index",
        "text:bibliography",
        "text:tracked-changes",
        "text:changed-region",
        "text:deletion",
    };
    for (const char *b : blocks)
        if (name == b)
            return true;
    return false;
}

class Splitter {
public:
    // Expat keeps this pointer for the callbacks, so a Splitter must stay where it was built.
    Splitter() : parser(ownExpatParser(XML_ParserCreate("UTF-8"), this))
    {
        XML_Parser p = parser.get();
        XML_SetStartDoctypeDeclHandler(p, onDocumentType);
        XML_SetEntityDeclHandler(p, onEntity);
        XML_SetElementHandler(p, onStart, onEnd);
        XML_SetCharacterDataHandler(p, onText);
        // Everything else (comments, instructions, CDATA marks) goes to put() as written.
        XML_SetDefaultHandler(p, onDefault);
    }

    // False once the parse has ended: an error, or a refusal.
    bool feed(const char *data, size_t size, bool last)
    {
        // The end of the file is told by a call with last set, which may carry no bytes; only when
        // that call succeeds does complete become true. A stop() inside a callback makes XML_Parse
        // fail, so a refusal comes out here as false too.
        if (stopped)
            return false;
        if (XML_Parse(parser.get(), data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY)
                throw std::bad_alloc();
            stopped = true;
            return false;
        }
        if (last)
            complete = true;
        return true;
    }

    FlatDocument finish()
    {
        FlatDocument out;
        // A refusal comes first; after that, having seen the right root is enough, so a document
        // that breaks later is still Flat.
        out.status = refusal ? *refusal : rooted ? FlatStatus::Flat : FlatStatus::NotFlat;
        if (out.status != FlatStatus::Flat)
            return out;
        auto add = [&](std::string name, std::string data, MemberStatus status = MemberStatus::Ok) {
            Member m;
            m.status = status;
            m.storedName = std::move(name);
            m.data = std::move(data);
            out.members.push_back(std::move(m));
        };
        if (!mediaType.empty())
            add("mimetype", mediaType);
        if (metaSeen)
            add("meta.xml", kDeclaration + ("<office:document-meta" + root) + meta + "</office:document-meta>");
        // After a broken parse the closing root tag is left off, so whoever reads the member meets
        // an XML error at its end instead of taking it for whole.
        add("styles.xml",
            kDeclaration + ("<office:document-styles" + root) + styles + (complete ? "</office:document-styles>" : ""));
        // Without a body the member is still listed, as damaged, so that it does not count as
        // missing.
        if (bodySeen)
            add("content.xml",
                kDeclaration + ("<office:document-content" + root) + content
                    + (complete ? "</office:document-content>" : ""));
        else
            add("content.xml", {}, MemberStatus::Damaged);
        for (Member &picture : pictures)
            out.members.push_back(std::move(picture));
        return out;
    }

private:
    ExpatParser parser;
    // Set by an XML error as well as by stop(), while refusal is set by stop() alone; finish needs
    // the difference.
    bool stopped = false;
    bool complete = false;
    std::optional<FlatStatus> refusal;

    // Open elements, those inside binary data included. onStart counts up last and onEnd counts
    // down first, so both see the same value for one element: 1 for office:body.
    long long depth = 0;
    bool rooted = false;
    std::string root; // the root's attributes and ">", for each member's own root
    std::string mediaType;
    // Set by the start of a root's child and cleared after its end tag is written, so both of the
    // child's tags belong to its section.
    Section section = Section::None;
    bool metaSeen = false, bodySeen = false;
    std::string meta, styles, content;

    // What XML_DefaultCurrent hands over goes here when set, instead of to the members.
    std::string *capture = nullptr;

    // A start tag held back until its next event, which may be a picture's binary data:
    // the tag then gets the picture's xlink:href.
    bool pending = false;
    // The held tag, whatever came after it, and its draw:mime-type.
    std::string pendingTag, pendingTail, pendingType;
    long long pendingDepth = 0;

    // For each open element: whether text inside it is the document's text. LibreOffice
    // indents the flat form with white space wherever it is not (between frames, boxes,
    // styles), which its archive form does not hold.
    std::vector<bool> holdsText;

    bool inBinary = false;
    // The depth at which office:binary-data itself began; text directly inside it therefore
    // arrives at one more.
    long long binaryDepth = 0;
    bool binaryBroken = false;
    std::string base64, decoded;
    std::vector<Member> pictures;

    static Splitter &of(void *data) { return *static_cast<Splitter *>(data); }

    // XML_FALSE makes the stop final: the parse cannot be resumed.
    void stop(FlatStatus why)
    {
        refusal = why;
        stopped = true;
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // The one way into the members. Binary data is dropped, a held tag collects what follows it so
    // that order is kept, and otherwise the section decides; font declarations go to both styles
    // and content, since each member carries its own.
    void put(const char *data, size_t size)
    {
        if (inBinary)
            return;
        if (pending) {
            pendingTail.append(data, size);
            return;
        }
        switch (section) {
        case Section::None:
            return;
        case Section::Meta:
            meta.append(data, size);
            return;
        case Section::Fonts:
            styles.append(data, size);
            content.append(data, size);
            return;
        case Section::Styles:
        case Section::Master:
            styles.append(data, size);
            return;
        case Section::Automatic:
        case Section::Body:
            content.append(data, size);
            return;
        }
    }

    // Has expat pass the current event's source text to onDefault, which appends it to capture.
    // Entities and quoting thus stay as written and need no escaping again. It works only inside a
    // callback.
    std::string current()
    {
        std::string raw;
        capture = &raw;
        XML_DefaultCurrent(parser.get());
        capture = nullptr;
        return raw;
    }

    void flushPending()
    {
        if (!pending)
            return;
        // Cleared first, or put would append the tag to pendingTail instead of writing it.
        pending = false;
        put(pendingTag.data(), pendingTag.size());
        put(pendingTail.data(), pendingTail.size());
        pendingTag.clear();
        pendingTail.clear();
    }

    void decodeBase64(bool last)
    {
        // Four characters make three bytes, so only whole groups are decoded before the end: of
        // 65538 characters, 65536 go now and 2 wait for the next piece. The last call takes
        // whatever remains.
        const size_t whole = last ? base64.size() : base64.size() / 4 * 4;
        if (whole == 0)
            return;
        // fromRawData does not copy, so base64 must stay unchanged until the decoding is done; the
        // erase comes after it.
        const auto result = QByteArray::fromBase64Encoding(
            QByteArray::fromRawData(base64.data(), static_cast<int>(whole)), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            binaryBroken = true;
        else
            decoded.append(result.decoded.constData(), static_cast<size_t>(result.decoded.size()));
        base64.erase(0, whole);
    }

    // The member name of the picture just decoded.
    std::string storePicture()
    {
        decodeBase64(true);
        Member m;
        // A damaged picture keeps its number and name but holds no data, so the link written for
        // it still leads to a member. The third picture of type image/png becomes Pictures/3.png.
        m.status = binaryBroken || decoded.empty() ? MemberStatus::Damaged : MemberStatus::Ok;
        m.storedName = "Pictures/" + std::to_string(pictures.size() + 1) + "." + pictureExtension(pendingType, decoded);
        if (m.status == MemberStatus::Ok)
            m.data = std::move(decoded);
        decoded = std::string();
        pictures.push_back(std::move(m));
        return pictures.back().storedName;
    }

    static void XMLCALL onDocumentType(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        // The declaration alone is refused, whether or not it declares entities.
        of(data).stop(FlatStatus::DocumentType);
    }

    static void XMLCALL onEntity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                 const XML_Char *, const XML_Char *, const XML_Char *)
    {
        of(data).stop(FlatStatus::DocumentType);
    }

    static void XMLCALL onDefault(void *data, const XML_Char *text, int size)
    {
        Splitter &s = of(data);
        // Serves two callers: current(), which sets capture, and expat itself for comments,
        // instructions and CDATA marks. What stands before the root, such as the XML declaration,
        // is dropped, as finish writes its own.
        if (s.capture)
            s.capture->append(text, static_cast<size_t>(size));
        else if (s.depth > 0)
            s.put(text, static_cast<size_t>(size));
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        Splitter &s = of(data);
        const std::string_view element(name);
        if (s.depth == 0) {
            if (element != "office:document")
                return s.stop(FlatStatus::NotFlat);
            s.rooted = true;
            const std::string tag = s.current();
            // Keeps the namespace declarations and other attributes, which each member needs for
            // its prefixes; an empty root is turned into an open one.
            s.root = tag.substr(std::strlen("<office:document"));
            if (endsWith(s.root, "/>"))
                s.root.replace(s.root.size() - 2, 2, ">");
            if (const char *type = attribute(attributes, "office:mimetype"))
                s.mediaType = type;
            ++s.depth;
            return;
        }
        // Elements inside binary data are only counted, so that onEnd can tell the end of the data
        // from theirs.
        if (s.inBinary) {
            ++s.depth;
            return;
        }
        // The held tag must be the direct parent: if that began at depth 6, its binary data begins
        // at 7. No holdsText entry is pushed here, and onEnd returns before popping one.
        if (element == "office:binary-data" && s.pending && s.pendingDepth == s.depth - 1) {
            s.inBinary = true;
            s.binaryDepth = s.depth;
            s.binaryBroken = false;
            ++s.depth;
            return;
        }
        s.flushPending();
        // Text counts in a text:p and in a text:span within it, not in a draw:frame there, and
        // again in a text:p inside that frame's box.
        const bool inText = !s.holdsText.empty() && s.holdsText.back();
        s.holdsText.push_back(element == "text:p" || element == "text:h"
                              || (inText && startsWith(element, "text:") && !holdsBlocks(element)));
        if (s.depth == 1) {
            s.section = sectionOf(element);
            s.metaSeen = s.metaSeen || s.section == Section::Meta;
            s.bodySeen = s.bodySeen || s.section == Section::Body;
        }
        std::string tag = s.current();
        const bool empty = endsWith(tag, "/>");
        // Not held are an empty element, which can have no binary child, one outside the known
        // sections, and one that already has a link.
        if (!empty && s.section != Section::None && !attribute(attributes, "xlink:href")) {
            s.pending = true;
            s.pendingTag = std::move(tag);
            s.pendingDepth = s.depth;
            const char *type = attribute(attributes, "draw:mime-type");
            s.pendingType = type ? type : "";
        } else {
            s.put(tag.data(), tag.size());
        }
        ++s.depth;
    }

    static void XMLCALL onEnd(void *data, const XML_Char *)
    {
        Splitter &s = of(data);
        --s.depth;
        if (s.inBinary) {
            if (s.depth != s.binaryDepth)
                return;
            // Must be reset before flushPending, because put drops everything while it is set.
            s.inBinary = false;
            const std::string href = s.storePicture();
            // The attributes an archive's picture has; the white space before the binary
            // data goes with it.
            s.pendingTag.insert(s.pendingTag.size() - 1,
                                " xlink:href=\"" + href
                                    + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"");
            s.pendingTail.clear();
            s.flushPending();
            return;
        }
        // The element ended without binary data, so its start tag has to go out before its end
        // tag.
        s.flushPending();
        // The root pushed nothing onto holdsText, and finish writes the closing tag of each
        // member.
        if (s.depth == 0)
            return;
        s.holdsText.pop_back();
        // For an empty element expat gives the whole tag at the start and no text at the end, so
        // it is not written twice.
        const std::string tag = s.current();
        s.put(tag.data(), tag.size());
        if (s.depth == 1)
            s.section = Section::None;
    }

    static void XMLCALL onText(void *data, const XML_Char *text, int size)
    {
        Splitter &s = of(data);
        const std::string_view chars(text, static_cast<size_t>(size));
        if (s.inBinary) {
            if (s.depth != s.binaryDepth + 1)
                return;
            // Line breaks and indentation are taken out because the strict decoding would fail on
            // them, and they would upset the groups of four.
            for (const char ch : chars)
                if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t')
                    s.base64 += ch;
            if (s.base64.size() >= kBase64Piece)
                s.decodeBase64(false);
            return;
        }
        const bool blank = chars.find_first_not_of(" \n\r\t") == std::string_view::npos;
        // A lone space between two text:span elements of a text:p stays; the indentation between a
        // draw:frame and its box goes.
        if (blank && (s.holdsText.empty() || !s.holdsText.back()))
            return;
        // Blank text leaves the tag held, since binary data may still follow; put then adds it to
        // pendingTail.
        if (s.pending && !blank)
            s.flushPending();
        if (s.depth > 0) {
            const std::string raw = s.current();
            s.put(raw.data(), raw.size());
        }
    }
};

} // namespace

FlatDocument readFlatDocument(const std::string &path)
{
    FlatDocument result;
    // Only a regular file: a pipe with no writer would block for ever, a device may act on
    // being opened. O_NONBLOCK and the second look close the gap between them.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return result;
    // Closes the descriptor on every later return, and when feed throws for lack of memory.
    const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
        ::close(*f);
        delete f;
    });
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return result;
    Splitter splitter;
    std::string piece(kBase64Piece, '\0');
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // After a read error the last feed never happens, so complete stays false and finish
        // leaves styles.xml and content.xml unclosed.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // what came so far is all there is, as with a damaged member
        }
        total += static_cast<uint64_t>(n);
        // Checked before the piece is parsed; a file of exactly kFlatLimit bytes still passes.
        if (total > kFlatLimit) {
            result.status = FlatStatus::TooLarge;
            return result;
        }
        if (!splitter.feed(piece.data(), static_cast<size_t>(n), n == 0) || n == 0)
            break;
    }
    return splitter.finish();
}

} // namespace morvela
