// Captioned pictures: LibreOffice writes a caption as a frame whose text box holds one
// paragraph, the picture's own frame and the caption's text. Where the form writes figures,
// such a frame is written as it comes, its bytes held, and at its end rewritten as a figure
// of the img and a figcaption of the rest. Anything else in the box (a second picture, a
// frame in the picture's frame, a box in the box, no text) leaves it as it was written.
#include "walk/walk_internal.h"

#include "base/format.h"

namespace morvela {

namespace {

void dropFigure(Walk &w)
{
    w.figure.reset();
    w.c.sink.holding = false;
}

// The candidate, while the bytes it took places in are still where they were.
Walk::FigureCandidate *liveFigure(Walk &w)
{
    if (!w.figure)
        return nullptr;
    if (!w.c.sink.holding || &currentOutput(w.c) != w.figure->out || w.figure->out->size() < w.figure->frameFrom) {
        dropFigure(w);
        return nullptr;
    }
    return &*w.figure;
}

// Whether the markup shows any text: text between its tags that says something.
bool showsText(std::string_view markup)
{
    for (size_t i = 0; i < markup.size();) {
        const size_t tag = markup.find('<', i);
        if (namesSomething(markup.substr(i, tag == std::string_view::npos ? std::string_view::npos : tag - i)))
            return true;
        if (tag == std::string_view::npos)
            return false;
        const size_t end = markup.find('>', tag);
        if (end == std::string_view::npos)
            return false;
        i = end + 1;
    }
    return false;
}

} // namespace

void figureBoxStarted(Walk &w)
{
    if (w.figure) {
        // A box in the box is no caption.
        dropFigure(w);
        return;
    }
    const std::vector<OpenElement> &open = openElements(w.c);
    if (!w.form.writesFigures() || !w.form.rulesTextBoxesWithBorders() || w.openFrames.empty()
        || !w.openFrames.back().block || open.size() < 2)
        return;
    // The frame's div and the box's, written one after the other just now.
    const OpenElement &frame = open[open.size() - 2];
    const OpenElement &box = open.back();
    const std::string &out = currentOutput(w.c);
    if (frame.name != "div" || box.name != "div" || !endsWith(out, frame.startTag + box.startTag))
        return;
    Walk::FigureCandidate figure;
    figure.out = &out;
    figure.frames = w.openFrames.size();
    figure.textBox = w.textBoxDepth;
    figure.contentFrom = out.size();
    figure.frameFrom = out.size() - box.startTag.size() - frame.startTag.size();
    figure.frameTag = frame.startTag;
    w.figure = std::move(figure);
    holdOutput(w.c);
}

void figureBoxEnded(Walk &w)
{
    Walk::FigureCandidate *f = liveFigure(w);
    if (!f || w.textBoxDepth + 1 != f->textBox)
        return;
    // Called after the box's div closed (and what was open inside it).
    const std::string &out = *f->out;
    if (f->boxEnded || !f->pictureEnded || !endsWith(out, "</div>")) {
        dropFigure(w);
        return;
    }
    f->boxEnded = true;
    f->contentTo = out.size() - 6;
}

void figureFrameStarted(Walk &w)
{
    Walk::FigureCandidate *f = liveFigure(w);
    if (!f)
        return;
    const std::vector<OpenElement> &open = openElements(w.c);
    const std::string &out = *f->out;
    // Only the picture's own frame, straight inside the box, and only one.
    if (f->boxEnded || f->pictureStarted || w.openFrames.size() != f->frames + 1 || open.empty()
        || !endsWith(out, open.back().startTag)) {
        dropFigure(w);
        return;
    }
    f->pictureStarted = true;
    f->pictureFrom = out.size() - open.back().startTag.size();
    f->pictureOpenTo = out.size();
}

void figureFrameFilled(Walk &w, size_t from, size_t to)
{
    Walk::FigureCandidate *f = liveFigure(w);
    if (!f || w.openFrames.size() != f->frames)
        return;
    f->imgFrom = from;
    f->imgTo = to;
}

void figureFrameEnded(Walk &w)
{
    Walk::FigureCandidate *f = liveFigure(w);
    if (!f)
        return;
    std::string &out = currentOutput(w.c);
    if (w.openFrames.size() == f->frames) {
        // The picture's frame: it holds its img alone, written just before its end tag.
        const bool img = f->imgTo > f->imgFrom && f->imgTo <= out.size() && out.compare(f->imgFrom, 4, "<img") == 0;
        const std::string_view tail = img ? std::string_view(out).substr(f->imgTo) : std::string_view();
        if (f->pictureEnded || !img || f->imgFrom != f->pictureOpenTo || (tail != "</span>" && tail != "</div>")) {
            dropFigure(w);
            return;
        }
        f->pictureEnded = true;
        f->pictureTo = out.size();
        return;
    }
    if (w.openFrames.size() + 1 != f->frames)
        return;
    // The captioned frame itself: its div and the box's close the bytes held.
    const Walk::FigureCandidate figure = *f;
    dropFigure(w);
    if (!figure.boxEnded || out.size() != figure.contentTo + 12
        || out.compare(figure.contentTo, 12, "</div></div>") != 0)
        return;
    const std::string before = out.substr(figure.contentFrom, figure.pictureFrom - figure.contentFrom);
    const std::string after = out.substr(figure.pictureTo, figure.contentTo - figure.pictureTo);
    const std::string caption = before + after;
    if (!showsText(caption))
        return;
    std::string markup = "<figure" + figure.frameTag.substr(4);
    const std::string img = out.substr(figure.imgFrom, figure.imgTo - figure.imgFrom);
    // The caption stands where the document has it, above the picture or below.
    const bool above = !showsText(after);
    if (!above)
        markup += img;
    markup += "<figcaption>" + caption + "</figcaption>";
    if (above)
        markup += img;
    markup += "</figure>";
    out.replace(figure.frameFrom, std::string::npos, markup);
}

} // namespace morvela
