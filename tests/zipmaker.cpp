/*
 * Builds a zip through minizip, one whole entry per call: open, write, close. The first failure
 * stays in ok_, so later adds write nothing and close() still returns false.
 */
#include "zipmaker.h"

#include <QFile>

namespace testutil {

ZipMaker::ZipMaker(const QString &path) : zip_(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE)) { }

ZipMaker::~ZipMaker()
{
    // Null when the open failed or close() already ran; a failure here goes unreported.
    if (zip_)
        zipClose(zip_, nullptr);
}

bool ZipMaker::add(const QString &name, const QByteArray &data, bool stored)
{
    if (!ok())
        return false;
    ok_ = zipOpenNewFileInZip(zip_, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                              stored ? 0 : Z_DEFLATED, stored ? 0 : 6)
            == ZIP_OK
        && zipWriteInFileInZip(zip_, data.constData(), static_cast<unsigned>(data.size())) == ZIP_OK
        && zipCloseFileInZip(zip_) == ZIP_OK;
    return ok_;
}

bool ZipMaker::addRaw(const QString &name, const QByteArray &deflated, uint64_t size, uint32_t crc, bool zip64,
                      const QByteArray &directoryExtra)
{
    if (!ok())
        return false;
    // The raw flag (the second 1) makes minizip write the bytes as given, so size and CRC must be
    // handed over when the entry closes. The extra fields go to the central directory only; the
    // local header gets none.
    ok_ = zipOpenNewFileInZip2_64(zip_, name.toUtf8().constData(), nullptr, nullptr, 0,
                                  directoryExtra.isEmpty() ? nullptr : directoryExtra.constData(),
                                  static_cast<uInt>(directoryExtra.size()), nullptr, Z_DEFLATED, 1, 1, zip64 ? 1 : 0)
            == ZIP_OK
        && zipWriteInFileInZip(zip_, deflated.constData(), static_cast<unsigned>(deflated.size())) == ZIP_OK
        && zipCloseFileInZipRaw64(zip_, size, crc) == ZIP_OK;
    return ok_;
}

bool ZipMaker::close()
{
    if (!zip_)
        return false;
    const bool closed = zipClose(zip_, nullptr) == ZIP_OK;
    // Cleared even when zipClose failed, so the destructor does not close the handle again and
    // later adds return false.
    zip_ = nullptr;
    return closed && ok_;
}

} // namespace testutil
