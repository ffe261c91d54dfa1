#pragma once
// The output sink: every piece of chapter markup goes through it, to the open chapter
// entry or, while a note is converted, to the notes buffer. The walk writes elements
// (openElement, emptyElement, closeElement) and text (writeText), so the sink knows what
// is open without reading its own output back; writeOutput takes ready markup (a
// formula's) and reads its tags. The sink keeps the stack of open elements, so that
// whatever order the document's markup arrives in, every chapter file and the notes
// file parse as XML:
//  - an end tag closes the elements still open inside its element first;
//  - an end tag whose element is not open is dropped;
//  - a chapter that ends with elements open closes them before its tail and
//    reopens them (links excepted) after the next chapter's head;
//  - output that arrives before the first chapter is held and written right
//    after that chapter's head.
// Markup that is already well-formed passes through byte for byte.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvela {

struct WalkState;

struct OpenElement {
    std::string name; // element name, e.g. "span"
    std::string startTag; // the start tag as written, for reopening
};

// Open elements, innermost last, with a count per name so that an end tag whose
// element is not open is recognised without scanning a deep stack.
struct ElementStack {
    std::vector<OpenElement> elements;
    std::unordered_map<std::string, size_t> openCount;

    void push(OpenElement e);
    void pop();
    bool isOpen(const std::string &name) const;
    size_t size() const { return elements.size(); }
};

// The text the walk may write, so that a small document cannot make a huge book (a run of
// repeated spaces, elements reopened in every chapter): floor bytes, plus kPerInputByte for
// every byte of content.xml there so far. Past it, writes are dropped and the walk ends.
struct OutputBudget {
    static constexpr uint64_t kPerInputByte = 8;
    uint64_t floor = 256ull << 20;
    std::function<uint64_t()> inputSoFar; // unset: no bound
    uint64_t written = 0;
    bool exceeded = false;
};

struct OutputSink {
    OutputBudget budget;
    bool chapterOpen = false;
    std::string pending; // output before the first chapter
    std::string buffer; // chapter bytes not yet handed to the archive
    ElementStack chapterStack; // open elements of the chapter (or of pending)
    ElementStack captureStack; // open elements of the notes buffer
    std::vector<OpenElement> reopen; // to reopen after the next chapter's head
    std::string partialTag; // a tag split across two writes
    uint64_t handedOver = 0; // times chapter bytes went to the archive (see OutputMark)
    // The walk may still rewrite what it wrote lately (see holdOutput); cleared by the sink
    // once it must hand the bytes on after all.
    bool holding = false;
    std::string tail; // the open chapter's tail; empty: the classic one
};

// Where the next element will be written, so that its start tag can gain an attribute once
// what follows it is known (a link's name, from what the link turns out to hold).
struct OutputMark {
    const std::string *out = nullptr;
    size_t at = 0;
    uint64_t handedOver = 0;
};

// A start tag as it is built: the element's name, then its attributes in the order added.
class StartTag {
public:
    StartTag() = default;
    explicit StartTag(std::string_view name);
    // Adds name="value", the value escaped.
    StartTag &attribute(std::string_view name, std::string_view value) &;
    StartTag &attribute(std::string_view name, long long value) &;
    StartTag &&attribute(std::string_view name, std::string_view value) && { return std::move(attribute(name, value)); }
    StartTag &&attribute(std::string_view name, long long value) && { return std::move(attribute(name, value)); }
    // Adds name="value" for a value escaped already (text taken from character data).
    StartTag &escapedAttribute(std::string_view name, std::string_view escaped) &;
    StartTag &&escapedAttribute(std::string_view name, std::string_view escaped) &&
    {
        return std::move(escapedAttribute(name, escaped));
    }
    bool empty() const { return element_.name.empty(); }
    void clear() { element_ = OpenElement(); }
    const std::string &name() const { return element_.name; }
    // The tag written so far, without its closing ">" or "/>".
    const std::string &text() const { return element_.startTag; }
    // The finished start tag with its name, for the stack of open elements.
    OpenElement finish() &&
    {
        element_.startTag += '>';
        return std::move(element_);
    }

private:
    // Appends ' name="' and returns the tag, for the value to follow.
    std::string &openValue(std::string_view name);
    OpenElement element_;
};

// How an empty element ends: "<br />" or "<hr/>" (both are in books already written).
enum class EmptyEnd { Spaced, Tight };

OutputMark outputMark(const WalkState &context);
// The output the mark points into while its bytes are still held (not handed to the archive,
// not another chapter's), so that what was written there can still be mended; else null.
std::string *heldOutputAt(WalkState &context, const OutputMark &mark);
// Whether an attribute value is text, escaped as it is added, or markup already escaped.
enum class AttributeValue { Text, Escaped };
// Adds name="value" to the start tag of that element written at the mark; false when those
// bytes are no longer held (handed to the archive, another chapter).
bool addAttributeAt(WalkState &context, const OutputMark &mark, std::string_view element, std::string_view name,
                    std::string_view value, AttributeValue kind = AttributeValue::Text);
// Opens the element; it stays open until its end or the end of its chapter or note.
void openElement(WalkState &context, StartTag tag);
// Writes an element without content.
void emptyElement(WalkState &context, const StartTag &tag, EmptyEnd end = EmptyEnd::Spaced);
// Ends the innermost open element of that name, and what is open inside it first; nothing
// when none is open.
void closeElement(WalkState &context, std::string_view name);
// Writes character data, already escaped (it holds no markup).
void writeText(WalkState &context, std::string_view escaped);
// Writes ready markup (tags and escaped text), reading its tags to keep the stack.
void writeOutput(WalkState &context, std::string_view text);

// Opens chapter entry "OEBPS/text/text%d.xhtml" and writes its head, the held
// output and the reopened elements. Closes the open chapter first when there is one.
// A strict book's chapter is titled by its heading (escaped), else by the book's title.
// head: the file's start up to <body>; empty for the classic fixed head. tail: what closes
// the file after what is still open; empty for the classic tail.
void openChapter(WalkState &context, int number, const std::string &head = {}, const std::string &tail = {});
// Closes what is open in the chapter, writes its tail and closes the entry.
void closeChapter(WalkState &context);
// Closes whatever the notes buffer still has open (end of a note).
void closeCaptured(WalkState &context);
// The output at the destination in use, for a writer that rewrites what it wrote lately.
// While holding is set, the chapter's bytes stay in it; the sink clears holding where it
// cannot keep them (the chapter ends, or more than kHoldLimit bytes are held), and the
// places taken in the output are then no longer good.
std::string &currentOutput(WalkState &context);
void holdOutput(WalkState &context);
constexpr size_t kHoldLimit = 1 << 20;
// Takes back the innermost open elements, down to that place in the stack, whose start tags
// end the output still held (nothing was written in them).
void takeBackOpened(WalkState &context, size_t from);
// Elements currently open at the destination in use (innermost last).
const std::vector<OpenElement> &openElements(const WalkState &context);

extern const char kChapterHead[];
extern const char kChapterTail[];

} // namespace morvela
