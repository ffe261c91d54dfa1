#pragma once
// convertBook: one OpenDocument Text file in, one EPUB 2 file out.
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;

enum class ConvertStatus {
    Ok,
    SourceNotFound,
    SourceUnreadable,
    SourceNotAFile,
    NotZip,
    Encrypted,
    NoStyles,
    NoContent,
    OutputIsInput,
    OutputNotWritable,
    OutputNotAFile,
    OutputReadOnly,
};

struct ConvertResult {
    ConvertStatus status = ConvertStatus::Ok;
    // The book was written, but content.xml ended at an XML error part-way.
    bool truncated = false;
    std::string detail; // e.g. the XML error and its line
    // What degraded on purpose and the user should hear of, one line each without the
    // file name: a font not installed, a picture missing, a cover that cannot be read.
    std::vector<std::string> warnings;
    bool ok() const { return status == ConvertStatus::Ok; }
};

// One line for the user, without the file name: "not a zip archive".
const char *describe(ConvertStatus status);

// The book is written to a temporary file beside epubPath and renamed over it only
// when complete; on any failure the previous book stays untouched. An existing epubPath
// must be a writable regular file, or a symlink to one (the book then replaces the
// link's file and the link stays).
ConvertResult convertBook(const std::string &odtPath, const std::string &epubPath,
                          BookOptions *options);

// Why convertBook would refuse epubPath before converting anything: an existing path that
// is not a regular file or a link to one (OutputNotAFile), or a book nobody may write
// (OutputReadOnly); Ok otherwise.
ConvertStatus checkOutputPath(const std::string &epubPath);

class ZipWriter;
// The archive itself, written into an open writer (tests use it to look at what
// an early exit leaves behind).
ConvertResult convertInto(const std::string &odtPath, ZipWriter &writer, BookOptions *options);
} // namespace morvela
