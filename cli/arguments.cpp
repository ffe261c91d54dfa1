#include "cli/arguments.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace morvela {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

QString argumentText(const char *bytes)
{
    const std::string in(bytes ? bytes : "");
    QString text;
    size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            text += QChar(lead);
            ++i;
            continue;
        }
        const size_t length = static_cast<size_t>(sequenceLength(lead));
        if (length > 0 && i + length <= in.size()) {
            // Qt's decoder is the judge of overlong forms and encoded surrogates: a sequence
            // is taken when it comes back as the same bytes.
            const QByteArray sequence(in.data() + i, static_cast<int>(length));
            const QString decoded = QString::fromUtf8(sequence);
            if (decoded.toUtf8() == sequence) {
                text += decoded;
                i += length;
                continue;
            }
        }
        text += QChar(static_cast<char16_t>(kEscapeBase + lead));
        ++i;
    }
    return text;
}

std::string argumentBytes(const QString &text)
{
    std::string out;
    QString run; // text between escaped bytes
    for (int i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        const bool afterHigh = i > 0 && text.at(i - 1).isHighSurrogate();
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF && !afterHigh) {
            out += run.toUtf8().toStdString();
            run.clear();
            out += static_cast<char>(unit - kEscapeBase);
        } else {
            run += text.at(i);
        }
    }
    out += run.toUtf8().toStdString();
    return out;
}

bool BookClaims::claim(const std::string &book)
{
    const size_t slash = book.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
        : slash == 0                                      ? std::string("/")
                                                          : book.substr(0, slash);
    const std::string name = slash == std::string::npos ? book : book.substr(slash + 1);
    std::unique_ptr<char, void (*)(void *)> real(::realpath(folder.c_str(), nullptr), std::free);
    // A folder that cannot be resolved cannot be written either: its book is known by its path.
    const std::string path = real ? std::string(real.get()) + '/' + name : book;
    bool fresh = paths_.insert(path).second;
    struct stat st { };
    if (::stat(book.c_str(), &st) == 0)
        fresh = files_.insert({st.st_dev, st.st_ino}).second && fresh;
    return fresh;
}

} // namespace morvela
