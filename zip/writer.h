#pragma once
// The book's archive, written through minizip with its entries deflated on worker threads.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace morvela {

struct DeflateJob;

// The cores this process may run on (taskset, cgroup cpusets), not all the machine has.
int usableCores();

// One entry deflated on a thread of its own while its bytes are still being produced,
// then written in its turn by ZipWriter::writeEntry.
class EntryDeflater {
public:
    // Streamed: deflated as the bytes come, through zlib at level 9, for an entry made over a
    // long time (the notes), the same bytes as ZipWriter::writeStreamedEntry. Whole: deflated
    // when closed, the same bytes as ZipWriter::writeEntry.
    enum class Mode { Streamed, Whole };
    explicit EntryDeflater(Mode mode = Mode::Streamed);
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater &) = delete;
    EntryDeflater &operator=(const EntryDeflater &) = delete;
    void feed(const char *data, size_t size);
    void feed(const std::string &data) { feed(data.data(), data.size()); }
    // No more bytes will come: the deflating may finish before the entry is written.
    void close();

private:
    friend class ZipWriter;
    // Waits for the last bytes to be deflated and hands the entry over.
    DeflateJob take();
    struct Impl;
    std::unique_ptr<Impl> d;
};

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter(); // an unfinished archive is closed and its file removed
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Entries are deflated on `workers` threads (a negative number: one per core this
    // process may run on; 0: in the calling thread) and written in the order they were
    // opened; the archive's bytes do not depend on the number of workers.
    bool create(const std::string &path, int workers = -1);
    bool isOpen() const;
    // Every entry is deflated, dated 1980-01-01 00:00, with no attributes, or stored
    // (method 0: mimetype, and what deflate would not make smaller).
    void openEntry(const std::string &name, bool stored = false);
    void write(const char *data, size_t size);
    void write(const std::string &data) { write(data.data(), data.size()); }
    void closeEntry();
    bool entryOpen() const;
    // Writes a whole entry in one go.
    void writeEntry(const std::string &name, const std::string &data, bool stored = false);
    // Writes a whole entry deflated as a streamed EntryDeflater deflates it.
    void writeStreamedEntry(const std::string &name, const std::string &data);
    // Writes the entry fed to the deflater (after waiting for its last bytes).
    void writeEntry(const std::string &name, EntryDeflater &deflated);
    // Writes an entry whose bytes are made from data by make, on a compression worker
    // (without workers, here and now) just before it is deflated; the entry stays in its
    // place in the archive order. make must not use anything another thread changes;
    // held is what make keeps in memory besides data, counted in the bound of what
    // waits to be deflated.
    void writeMadeEntry(const std::string &name, std::string data, std::function<void(std::string &)> make,
                        size_t held = 0);
    // Closes the archive; true when every call since create() succeeded.
    bool finish();
    // Closes and removes the file; used when the result is to be thrown away.
    void discard();
    // Throws away every entry written so far and starts the same file again, empty.
    bool restart();
    // Compression threads beside the caller's (0: entries are deflated as they are written).
    int workers() const;
    bool failed() const;
    // The system's error number of the first file operation that failed (0: none known).
    int error() const;
    // A compression thread ran out of memory (the archive failed with it).
    bool exhausted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace morvela
