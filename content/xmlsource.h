#pragma once
// Hands a member's bytes to QXmlStreamReader as a device, so the reader decodes them as
// it goes instead of holding a UTF-16 copy of the whole member (three times its size).
// The bytes are either the whole member or a member still being inflated (GrowingText),
// in which case a read waits for the next bytes.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvela {

// The bytes of a member written by one thread while others read them. Blocks of fixed
// size that never move, so what was written stays where it is.
class GrowingText {
public:
    void append(const char *data, size_t size);
    void finish(); // no more bytes will come
    // Copies max bytes from offset, waiting for them; fewer only at the end of the
    // complete text.
    size_t readAt(uint64_t offset, char *out, size_t max);
    uint64_t size() const;
    bool endsAt(uint64_t offset) const; // complete, and nothing after offset
    // The whole text in one string; only once it is complete.
    std::string flatten() const;
    // Frees the bytes once no reader is left.
    void release();

private:
    static constexpr size_t kBlock = 1u << 20;
    mutable std::mutex mutex;
    std::condition_variable grown;
    std::vector<std::unique_ptr<char[]>> blocks;
    uint64_t total = 0;
    bool complete = false;
};

class GrowingTextDevice : public QIODevice {
public:
    explicit GrowingTextDevice(GrowingText &text) : text(text) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    GrowingText &text;
    uint64_t position = 0;
};

class XmlSource {
public:
    explicit XmlSource(const std::string &text)
    {
        buffer.setData(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
        buffer.open(QIODevice::ReadOnly);
    }
    explicit XmlSource(GrowingText &text) : growing(std::make_unique<GrowingTextDevice>(text)) {}
    QIODevice *device() { return growing ? static_cast<QIODevice *>(growing.get()) : &buffer; }

private:
    QBuffer buffer;
    std::unique_ptr<GrowingTextDevice> growing;
};

} // namespace morvela
