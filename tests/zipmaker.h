#pragma once
// Writes the zip archives the tests and the fixture tool make: one open archive per object,
// closed by close() or, on an early return, by the destructor (the file is then incomplete).
#include <QByteArray>
#include <QString>

#include <minizip/zip.h>

#include <cstdint>

namespace testutil {

class ZipMaker {
public:
    explicit ZipMaker(const QString &path);
    ~ZipMaker();
    ZipMaker(const ZipMaker &) = delete;
    ZipMaker &operator=(const ZipMaker &) = delete;

    // A member, deflated at level 6, or stored as LibreOffice stores "mimetype".
    bool add(const QString &name, const QByteArray &data, bool stored = false);
    // A member whose bytes are given already deflated, with the size and CRC its headers
    // state (which need not match the bytes), and extra fields for its directory entry.
    bool addRaw(const QString &name, const QByteArray &deflated, uint64_t size, uint32_t crc, bool zip64 = false,
                const QByteArray &directoryExtra = {});
    // Writes the central directory; false when any step failed.
    bool close();
    bool ok() const { return zip_ && ok_; }

private:
    zipFile zip_ = nullptr;
    bool ok_ = true;
};

} // namespace testutil
