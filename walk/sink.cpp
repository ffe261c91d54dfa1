/*
 * Turns the walk's element and text calls into chapter and note bytes while tracking which
 * elements are open. A write is first charged to the output budget, then sent to the notes, the
 * open chapter or the held output, together with the element stack that belongs there. Chapter
 * bytes gather in a buffer that goes to the archive in blocks, and handing them over makes earlier
 * output marks stale. Closing a chapter saves its open elements, and opening the next one writes
 * the head, the held output and those elements, in that order.
 */
#include "walk/sink.h"

#include "walk/state.h"
#include "book/bookfiles.h"
#include "book/bookoptions.h"
#include "book/package.h"
#include "base/format.h"
#include "zip/zipio.h"

namespace morvela {

const char kChapterHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                            "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                            "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                            "<head>\n"
                            " <link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />\n"
                            " <title></title>\n"
                            "</head>\n"
                            "<body>\n";
const char kChapterTail[] = "</body>\n</html>\n";

// sizeof counts the terminating null, hence the minus one. Any edit to the head that changes its
// length stops the build here.
static_assert(sizeof kChapterHead - 1 == 280, "the chapter head is 280 bytes");

namespace {

// Chapter bytes are handed to the archive in blocks rather than per tag.
constexpr size_t kFlushSize = 64 * 1024;

// Raising handedOver along with clearing the buffer is what tells heldOutputAt that offsets taken
// earlier no longer point at the same bytes. Without a writer the buffer is kept and the count
// stays.
void flushChapter(WalkState &c)
{
    OutputSink &s = c.sink;
    if (!s.buffer.empty() && c.epubWriter && s.chapterOpen) {
        c.epubWriter->write(s.buffer);
        s.buffer.clear();
        ++s.handedOver;
    }
}

// Both notes buffers share one captureStack, so captureEndnote must keep its value from a note's
// start until closeCaptured has run; noteEnd resets it only afterwards.
std::string &capturedNotes(WalkState &c) { return c.captureEndnote ? c.parts.endnotes : c.parts.notes; }

struct Destination {
    std::string *out;
    ElementStack *stack;
};

// Capture is tested first, so a note's text reaches the notes even when no chapter is open. Held
// output and the chapter share chapterStack, which lets openChapter move the held bytes without
// touching the stack. The result holds good only until captureOn, captureEndnote or chapterOpen
// changes.
Destination destination(WalkState &c)
{
    OutputSink &s = c.sink;
    if (c.captureOn)
        return {&capturedNotes(c), &s.captureStack};
    if (s.chapterOpen)
        return {&s.buffer, &s.chapterStack};
    return {&s.pending, &s.chapterStack};
}

// The caller passes the index just past the opening characters: 1 for "<br/>", giving "br", and 2
// for "</p>", giving "p".
std::string elementName(std::string_view tag, size_t from)
{
    size_t end = from;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '/' && tag[end] != '>' && tag[end] != '\n'
           && tag[end] != '\t')
        ++end;
    return std::string(tag.substr(from, end - from));
}

// The stack must not be empty. The name is copied to the output before pop destroys it.
void closeTop(std::string &out, ElementStack &stack)
{
    out += "</";
    out += stack.elements.back().name;
    out += '>';
    stack.pop();
}

void closeAll(std::string &out, ElementStack &stack)
{
    while (stack.size() > 0)
        closeTop(out, stack);
}

void closeNamed(std::string &out, ElementStack &stack, const std::string &name)
{
    // Nothing of that name is open: dropping the end tag keeps the file well-formed.
    if (!stack.isOpen(name))
        return;
    // The isOpen test above guarantees a match, so this loop stops before the stack runs out. With
    // div, p and span open, ending "div" writes the ends of span and p here and that of div below.
    while (stack.elements.back().name != name)
        closeTop(out, stack);
    closeTop(out, stack);
}

// One complete tag (from '<' to '>').
void emitTag(std::string &out, ElementStack &stack, std::string_view tag)
{
    // Comments, declarations and processing instructions have no end tag, so they must not reach
    // the stack.
    if (tag.size() >= 2 && (tag[1] == '!' || tag[1] == '?')) {
        out += tag;
        return;
    }
    if (tag.size() >= 2 && tag[1] == '/') {
        closeNamed(out, stack, elementName(tag, 2));
        return;
    }
    out += tag;
    const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (!selfClosing)
        stack.push({elementName(tag, 1), std::string(tag)});
}

// Splits ready markup into text and tags, and carries a tag cut off at the end of one write into
// the next. For "<b" followed by ">x", the first call stores "<b"; the second completes "<b>",
// pushes it and appends "x" from position 1. The first ">" is taken as the tag's end, so attribute
// values must have theirs escaped.
void emitText(Destination d, OutputSink &s, std::string_view text)
{
    size_t pos = 0;
    if (!s.partialTag.empty()) {
        const size_t close = text.find('>');
        if (close == std::string_view::npos) {
            s.partialTag += text;
            return;
        }
        s.partialTag += text.substr(0, close + 1);
        std::string tag;
        // The swap empties partialTag, so later writes are no longer treated as the rest of this
        // tag.
        tag.swap(s.partialTag);
        emitTag(*d.out, *d.stack, tag);
        pos = close + 1;
    }
    while (pos < text.size()) {
        const size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            d.out->append(text.substr(pos));
            return;
        }
        d.out->append(text.substr(pos, lt - pos));
        const size_t gt = text.find('>', lt);
        if (gt == std::string_view::npos) {
            s.partialTag.assign(text.substr(lt));
            return;
        }
        emitTag(*d.out, *d.stack, text.substr(lt, gt - lt + 1));
        pos = gt + 1;
    }
}

// Counts bytes the walk asks to write; false once the budget is spent.
bool admit(OutputBudget &b, size_t bytes)
{
    if (b.exceeded)
        return false;
    b.written += bytes;
    // The floor is compared first, so inputSoFar is not called while output is within it. With 40
    // MiB of input read, the limit is 256 + 8 * 40 = 576 MiB. The write that crosses the limit is
    // refused whole, and exceeded then refuses all that follow.
    if (b.written > b.floor && b.inputSoFar && b.written > b.floor + OutputBudget::kPerInputByte * b.inputSoFar()) {
        b.exceeded = true;
        return false;
    }
    return true;
}

void flushIfFull(WalkState &c)
{
    // A held buffer below 1 MiB stays even though it is past kFlushSize. At the limit holding is
    // dropped and the whole buffer goes out, unless a note is being captured, in which case it
    // waits for a later chapter write.
    if (c.sink.holding && c.sink.buffer.size() < kHoldLimit)
        return;
    if (c.sink.chapterOpen && !c.captureOn && c.sink.buffer.size() >= kFlushSize) {
        c.sink.holding = false;
        flushChapter(c);
    }
}

} // namespace

StartTag::StartTag(std::string_view name)
{
    element_.name.assign(name);
    // No reserve: most tags ("<p", "<br", "<span") fit the string's own buffer.
    element_.startTag += '<';
    element_.startTag += name;
}

// The value is left open: the caller appends it in escaped form and then the closing quote.
std::string &StartTag::openValue(std::string_view name)
{
    std::string &t = element_.startTag;
    t += ' ';
    t += name;
    t += "=\"";
    return t;
}

StartTag &StartTag::attribute(std::string_view name, std::string_view value) &
{
    appendXmlEscaped(openValue(name), value);
    element_.startTag += '"';
    return *this;
}

StartTag &StartTag::escapedAttribute(std::string_view name, std::string_view escaped) &
{
    openValue(name).append(escaped);
    element_.startTag += '"';
    return *this;
}

StartTag &StartTag::attribute(std::string_view name, long long value) &
{
    return attribute(name, std::to_string(value));
}

void writeOutput(WalkState &context, std::string_view text)
{
    OutputSink &s = context.sink;
    if (text.empty() || !admit(s.budget, text.size()))
        return;
    emitText(destination(context), s, text);
    flushIfFull(context);
}

// Records the current end of the output, so it has to be taken just before the element is written.
// The const_cast only serves to reuse destination; nothing is changed here.
OutputMark outputMark(const WalkState &context)
{
    const Destination d = destination(const_cast<WalkState &>(context));
    return {d.out, d.out->size(), context.sink.handedOver};
}

std::string *heldOutputAt(WalkState &context, const OutputMark &mark)
{
    const Destination d = destination(context);
    // Pending output moves into the chapter when it opens, and a chapter end hands it over;
    // the notes are deflated while the walk goes on, so what is in them is final.
    if (context.captureOn || mark.out != d.out || mark.handedOver != context.sink.handedOver
        || mark.at >= d.out->size())
        return nullptr;
    return d.out;
}

bool addAttributeAt(WalkState &context, const OutputMark &mark, std::string_view element, std::string_view name,
                    std::string_view value, AttributeValue kind)
{
    OutputSink &s = context.sink;
    std::string *held = heldOutputAt(context, mark);
    if (!held)
        return false;
    std::string &out = *held;
    // Index of the character after the name: for "a" at 100 it is 102. Requiring a space or ">"
    // there keeps "<abbr" from passing as "<a". heldOutputAt has ensured that mark.at is inside
    // the string, so neither compare can start beyond its end.
    const size_t after = mark.at + 1 + element.size();
    if (out.compare(mark.at, 1, "<") != 0 || out.compare(mark.at + 1, element.size(), element) != 0
        || after >= out.size() || (out[after] != ' ' && out[after] != '>'))
        return false;
    // After the attributes it has: values are escaped, so the first ">" ends the tag.
    const size_t end = out.find('>', after);
    if (end == std::string::npos)
        return false;
    std::string added = " ";
    added += name;
    added += "=\"";
    if (kind == AttributeValue::Escaped)
        added += value;
    else
        appendXmlEscaped(added, value);
    added += '"';
    if (!admit(s.budget, added.size()))
        return false;
    // What follows the tag moves along by added.size(), so offsets noted further on no longer fit.
    out.insert(end, added);
    return true;
}

void openElement(WalkState &context, StartTag tag)
{
    OutputSink &s = context.sink;
    // The extra byte is the ">" that finish adds.
    if (tag.empty() || !admit(s.budget, tag.text().size() + 1))
        return;
    OpenElement e = std::move(tag).finish();
    const Destination d = destination(context);
    if (!s.partialTag.empty()) {
        // Ready markup left a tag unfinished: what follows completes it, as it would have.
        emitText(d, s, e.startTag);
    } else {
        d.out->append(e.startTag);
        d.stack->push(std::move(e));
    }
    flushIfFull(context);
}

void emptyElement(WalkState &context, const StartTag &tag, EmptyEnd end)
{
    OutputSink &s = context.sink;
    const char *close = end == EmptyEnd::Spaced ? " />" : "/>";
    if (tag.empty() || !admit(s.budget, tag.text().size() + std::char_traits<char>::length(close)))
        return;
    const Destination d = destination(context);
    if (!s.partialTag.empty()) {
        emitText(d, s, tag.text() + close);
    } else {
        d.out->append(tag.text());
        d.out->append(close);
    }
    flushIfFull(context);
}

void closeElement(WalkState &context, std::string_view name)
{
    OutputSink &s = context.sink;
    // Charges the named end tag alone, whatever closeNamed then writes or drops. Once the budget
    // is spent, end tags are refused too and their elements stay on the stack for closeChapter or
    // closeCaptured to close.
    if (!admit(s.budget, name.size() + 3))
        return;
    const Destination d = destination(context);
    if (!s.partialTag.empty())
        emitText(d, s, "</" + std::string(name) + '>');
    else
        closeNamed(*d.out, *d.stack, std::string(name));
    flushIfFull(context);
}

// Outside an unfinished tag the text is appended unread, so a tag passed here would never reach
// the stack; markup belongs in writeOutput.
void writeText(WalkState &context, std::string_view escaped)
{
    OutputSink &s = context.sink;
    if (escaped.empty() || !admit(s.budget, escaped.size()))
        return;
    const Destination d = destination(context);
    if (!s.partialTag.empty())
        emitText(d, s, escaped);
    else
        d.out->append(escaped);
    flushIfFull(context);
}

// Changes made through this reference bypass both the budget and the element stack.
std::string &currentOutput(WalkState &context) { return *destination(context).out; }

void holdOutput(WalkState &context) { context.sink.holding = true; }

// Works from the innermost element outwards: with output ending in "<p><span>" and both open, a
// from of 0 removes span, then p. It stops at the first start tag that does not end the output,
// because something was written after it or its bytes were already handed over.
void takeBackOpened(WalkState &context, size_t from)
{
    OutputSink &s = context.sink;
    // The notes are deflated as the walk goes on: what is in them stays.
    if (context.captureOn || !s.partialTag.empty())
        return;
    const Destination d = destination(context);
    std::string &out = *d.out;
    while (d.stack->size() > from) {
        const std::string &tag = d.stack->elements.back().startTag;
        if (!endsWith(out, tag))
            return;
        out.resize(out.size() - tag.size());
        d.stack->pop();
    }
}

const std::vector<OpenElement> &openElements(const WalkState &context)
{
    return context.captureOn ? context.sink.captureStack.elements : context.sink.chapterStack.elements;
}

void ElementStack::push(OpenElement e)
{
    // Counted before the move below, which may leave the name empty.
    ++openCount[e.name];
    elements.push_back(std::move(e));
}

void ElementStack::pop()
{
    auto it = openCount.find(elements.back().name);
    // A count that falls to zero is erased, since isOpen tests only whether the name is present.
    if (it != openCount.end() && --it->second == 0)
        openCount.erase(it);
    elements.pop_back();
}

bool ElementStack::isOpen(const std::string &name) const { return openCount.find(name) != openCount.end(); }

void closeChapter(WalkState &context)
{
    OutputSink &s = context.sink;
    if (!s.chapterOpen)
        return;
    s.holding = false;
    // A tag still unfinished is dropped; kept, it would swallow the start of whatever is written
    // next.
    s.partialTag.clear();
    // Remember what was open so the next chapter can carry on inside it.
    s.reopen.clear();
    // Saved outermost first, and before closeAll empties the stack.
    for (const OpenElement &e : s.chapterStack.elements)
        if (e.name != "a")
            s.reopen.push_back(e);
    // These end tags and the tail are not charged to the budget, so a chapter cut short by it is
    // still closed properly.
    closeAll(s.buffer, s.chapterStack);
    s.buffer += s.tail.empty() ? std::string_view(kChapterTail) : std::string_view(s.tail);
    flushChapter(context);
    // Counted here as well, so marks into this chapter go stale even when there is no writer. The
    // flush above has to come before chapterOpen is cleared, as flushChapter does nothing for a
    // closed chapter.
    ++s.handedOver;
    if (context.epubWriter)
        context.epubWriter->closeEntry();
    s.chapterOpen = false;
}

void openChapter(WalkState &context, int number, const std::string &head, const std::string &tail)
{
    OutputSink &s = context.sink;
    if (s.chapterOpen)
        closeChapter(context);
    s.holding = false;
    if (context.epubWriter)
        context.epubWriter->openEntry(entryNameOf(chapterHref(number)));
    s.chapterOpen = true;
    s.buffer = head.empty() ? std::string(kChapterHead) : head;
    s.tail = tail;
    if (!s.pending.empty()) {
        // Held output (a list or table that came before the first paragraph) already
        // carries its open elements on chapterStack.
        s.buffer += s.pending;
        s.pending.clear();
    }
    // These follow the held output because its open elements are already on the stack; the order
    // of the tags in the file must match the stack's. The start tag is copied out before the
    // element is moved.
    for (OpenElement &e : s.reopen) {
        s.buffer += e.startTag;
        s.chapterStack.push(std::move(e));
    }
    s.reopen.clear();
    flushChapter(context);
}

// Has to run before captureEndnote is reset, or the end tags would land in the other notes buffer.
void closeCaptured(WalkState &context)
{
    OutputSink &s = context.sink;
    closeAll(capturedNotes(context), s.captureStack);
}

} // namespace morvela
