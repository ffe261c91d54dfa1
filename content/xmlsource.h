#pragma once
// Hands a member's bytes to QXmlStreamReader as a device, so the reader decodes them as
// it goes instead of holding a UTF-16 copy of the whole member (three times its size).
#include <QBuffer>
#include <QByteArray>

#include <string>

namespace morvela {

class XmlSource {
public:
    explicit XmlSource(const std::string &text)
    {
        buffer.setData(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
        buffer.open(QIODevice::ReadOnly);
    }
    QIODevice *device() { return &buffer; }

private:
    QBuffer buffer;
};

} // namespace morvela
