#pragma once
// convertBook: one OpenDocument Text file in, one EPUB 2 file out.
#include <optional>
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;

enum class ConvertStatus {
    Ok,
    SourceNotFound,
    SourceUnreadable, // detail: the system's reason, or what in the document, when known
    SourceNotAFile,
    SourceIsFolder,
    NotZip,
    NotTextDocument, // an OpenDocument file of another kind; detail says which
    WordDocument, // a .docx renamed
    EpubBook, // an EPUB given as the document
    Encrypted,
    NoStyles,
    NoContent,
    OutputIsInput,
    OutputNotWritable, // detail: the output path and the system's reason, when known
    OutputNotAFile,
    OutputReadOnly,
    OutputOnReadOnlyFileSystem,
    OutOfResources, // memory or threads ran out
    NotConverted, // a result no conversion has filled in
};

// What went into the book, for a front end that reports it.
struct BookCounts {
    int chapters = 0;
    int pictures = 0; // pictures stored (a missing one is not counted)
    int notes = 0;
    int fonts = 0; // font files embedded
};

struct ConvertResult {
    // A failure until the conversion reaches its end, so no way out is taken for success.
    ConvertStatus status = ConvertStatus::NotConverted;
    // The book was written, but content.xml ended at an XML error part-way.
    bool truncated = false;
    // e.g. the XML error and its line; for a failure, what describe() adds to its line
    std::string detail;
    // What degraded on purpose and the user should hear of, one line each without the
    // file name: a font not installed, a picture missing, a cover that cannot be read.
    std::vector<std::string> warnings;
    BookCounts counts;
    bool ok() const { return status == ConvertStatus::Ok; }
};

// How a conversion uses the machine. The front ends fill it (MORVELA_ZIP_WORKERS, the
// share of a batch's job); of the environment the engine reads only SOURCE_DATE_EPOCH, the
// build tools' convention for a reproducible book date (bookDate, book/package.h).
struct EngineSettings {
    // Compression threads beside the converting one: -1 one per core this process may run
    // on, 0 none (everything then runs one step after the other).
    int workers = -1;
    // With workers, content.xml is read, parsed and walked at once on threads of their own
    // (convert/pipeline.h); off, one pass after the other. The book is the same either way.
    bool pipeline = true;

    // A worker count as MORVELA_ZIP_WORKERS gives it: a whole number of 0 or more, else none.
    static std::optional<int> parseWorkers(const char *text);
};

// One line for the user, without the file name: "not a zip archive".
const char *describe(ConvertStatus status);
// The same line with the result's detail: "not a text document (it is an OpenDocument
// spreadsheet)", "output cannot be written: out/book.epub: Permission denied".
std::string describe(const ConvertResult &result);

// The book is written to a temporary file beside epubPath and renamed over it only
// when complete; on any failure the previous book stays untouched. An existing epubPath
// must be a writable regular file, or a symlink to one (the book then replaces the
// link's file and the link stays).
ConvertResult convertBook(const std::string &odtPath, const std::string &epubPath, BookOptions *options,
                          const EngineSettings &settings = {});

// Why convertBook would refuse epubPath before converting anything: an existing path that
// is not a regular file or a link to one (OutputNotAFile), a book nobody may write
// (OutputReadOnly) or one on a read-only file system; Ok otherwise.
ConvertStatus checkOutputPath(const std::string &epubPath);

class ZipWriter;
// The archive itself, written into an open writer (tests use it to look at what
// an early exit leaves behind).
ConvertResult convertInto(const std::string &odtPath, ZipWriter &writer, BookOptions *options, bool pipeline = true);
} // namespace morvela
