/*
 * Reads members out of an ODT archive and writes the EPUB archive, both through minizip handles
 * kept in an Impl. The reader loads a member whole and counts its bytes against a limit per member
 * and a total that runs on until the next open. The writer takes one entry after another and
 * remembers errors in a flag that finish reports, so callers need not check each write. An archive
 * that is never finished is deleted when its writer is destroyed.
 */
#include "epub/zipio.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>

namespace morvela {

// ---- reader ---------------------------------------------------------------

struct OdtReader::Impl {
    unzFile file = nullptr;
    uint64_t totalRead = 0;
    ~Impl()
    {
        if (file)
            unzClose(file);
    }
};

OdtReader::OdtReader() : d(std::make_unique<Impl>()) {}
OdtReader::~OdtReader() = default;

bool OdtReader::open(const std::string &path)
{
    if (d->file)
        unzClose(d->file);
    d->file = unzOpen(path.c_str());
    d->totalRead = 0;
    return d->file != nullptr;
}

bool OdtReader::isOpen() const { return d->file != nullptr; }

// minizip's case-insensitive mode
static constexpr int kCaseInsensitive = 2;

// Moves minizip's current-file position. read locates its member anew, so calling this in between
// does no harm.
bool OdtReader::contains(const std::string &name)
{
    return d->file && unzLocateFile(d->file, name.c_str(), kCaseInsensitive) == UNZ_OK;
}

Member OdtReader::read(const std::string &name)
{
    Member m;
    // A closed archive and a name that is not found give the same answer: a Member as constructed.
    if (!d->file || name.empty())
        return m;
    if (unzLocateFile(d->file, name.c_str(), kCaseInsensitive) != UNZ_OK)
        return m;
    unz_file_info info{};
    if (unzGetCurrentFileInfo(d->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    // The name is taken by the length minizip reports: a name as long as the
    // buffer would not be terminated.
    std::string stored(info.size_filename, '\0');
    if (info.size_filename > 0
        && unzGetCurrentFileInfo(d->file, &info, stored.data(), static_cast<uLong>(stored.size()),
                                 nullptr, 0, nullptr, 0) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    // Set before the encryption check and the read, so a refused or damaged member still carries
    // its name as the archive spells it.
    m.storedName = std::move(stored);
    // Bit 0 of a zip entry's flags marks it as encrypted.
    if (info.flag & 1u) {
        m.status = MemberStatus::Encrypted;
        return m;
    }
    if (unzOpenCurrentFile(d->file) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    std::string data;
    char chunk[64 * 1024];
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(d->file, chunk, sizeof chunk);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Tested on bytes really unpacked, not on the size the archive states, and before they are
        // appended. A member of exactly kMemberLimit bytes still passes.
        if (data.size() + static_cast<size_t>(n) > kMemberLimit
            || d->totalRead + static_cast<uint64_t>(n) > kTotalLimit) {
            unzCloseCurrentFile(d->file);
            m.status = MemberStatus::TooLarge;
            return m;
        }
        d->totalRead += static_cast<uint64_t>(n);
        data.append(chunk, static_cast<size_t>(n));
    }
    // Closing checks the CRC of what was read.
    if (unzCloseCurrentFile(d->file) != UNZ_OK)
        ok = false;
    if (!ok) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    m.status = MemberStatus::Ok;
    // Handed over only after the CRC check, so a damaged member yields none of its partial bytes.
    m.data = std::move(data);
    return m;
}

bool OdtReader::anyEncrypted()
{
    if (!d->file)
        return false;
    // The flags come from the archive's directory, so no member is unpacked. An entry whose info
    // cannot be read is passed over.
    for (int r = unzGoToFirstFile(d->file); r == UNZ_OK; r = unzGoToNextFile(d->file)) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(d->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
            && (info.flag & 1u))
            return true;
    }
    return false;
}

// ---- writer ---------------------------------------------------------------

struct ZipWriter::Impl {
    zipFile file = nullptr;
    std::string path;
    bool entryOpen = false;
    // Once set, it stays set until the next create.
    bool failed = false;

    void check(int r)
    {
        if (r != ZIP_OK)
            failed = true;
    }
};

ZipWriter::ZipWriter() : d(std::make_unique<Impl>()) {}

ZipWriter::~ZipWriter()
{
    // finish clears the handle, so this removes only an abandoned archive.
    if (d->file)
        discard();
}

bool ZipWriter::create(const std::string &path)
{
    if (d->file)
        discard();
    d->path = path;
    d->failed = false;
    d->file = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!d->file)
        d->failed = true;
    return d->file != nullptr;
}

bool ZipWriter::isOpen() const { return d->file != nullptr; }
bool ZipWriter::entryOpen() const { return d->entryOpen; }
bool ZipWriter::failed() const { return d->failed; }

void ZipWriter::openEntry(const std::string &name, bool stored)
{
    if (!d->file) {
        d->failed = true;
        return;
    }
    // minizip writes one entry at a time, so one left open is ended first.
    if (d->entryOpen)
        closeEntry();
    // Method 0 stores the bytes uncompressed, as EPUB requires for its mimetype entry; the rest is
    // deflated at level 9.
    d->check(zipOpenNewFileInZip(d->file, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                 stored ? 0 : Z_DEFLATED, stored ? 0 : 9));
    d->entryOpen = true;
}

void ZipWriter::write(const char *data, size_t size)
{
    if (!d->file || !d->entryOpen) {
        d->failed = true;
        return;
    }
    // minizip takes an unsigned length; feed very large blocks in slices.
    while (size > 0) {
        // A slice is at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const unsigned slice = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        d->check(zipWriteInFileInZip(d->file, data, slice));
        data += slice;
        size -= slice;
    }
}

void ZipWriter::closeEntry()
{
    if (!d->file || !d->entryOpen)
        return;
    d->check(zipCloseFileInZip(d->file));
    d->entryOpen = false;
}

void ZipWriter::writeEntry(const std::string &name, const std::string &data, bool stored)
{
    openEntry(name, stored);
    write(data);
    closeEntry();
}

bool ZipWriter::finish()
{
    if (!d->file)
        return false;
    closeEntry();
    d->check(zipClose(d->file, nullptr));
    // The handle is gone after zipClose. Clearing it also keeps the destructor from deleting the
    // finished file.
    d->file = nullptr;
    return !d->failed;
}

void ZipWriter::discard()
{
    if (d->file) {
        if (d->entryOpen)
            zipCloseFileInZip(d->file);
        zipClose(d->file, nullptr);
        d->file = nullptr;
        d->entryOpen = false;
    }
    // Runs without an open handle too, so a discard after finish still deletes the file.
    if (!d->path.empty())
        std::remove(d->path.c_str());
}

} // namespace morvela
