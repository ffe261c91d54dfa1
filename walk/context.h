#pragma once
// The record of one conversion: what the style parser, the body walk and the
// package writers share for exactly one call of convertBook.
#include "walk/sink.h"
#include "odf/styletable.h"

#include <QFont>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvela {

struct BookOptions;
class OdtReader;
class ZipWriter;

// The one chapter rule: the first heading entry opens a chapter, whatever its level, so
// text under a leading sub-heading is kept; after it every entry of level 0 or 1 does.
inline bool entryOpensChapter(size_t entry, int level) { return entry == 0 || level <= 1; }

// The place of a bookmark that is in the notes file rather than in a chapter.
constexpr int kBookmarkInNotes = -1;

struct ConversionContext {
    // 0 outside text, 1 heading, 2 paragraph, 3 paragraph nested in a paragraph.
    // The style parser keeps its inStyle flag here too.
    int textState = 0;
    ZipWriter *epubWriter = nullptr;
    BookOptions *options = nullptr;
    OdtReader *odtReader = nullptr;

    // The heading list: one entry per text:h of the body, plus a first level-0
    // entry when the body starts with a paragraph. Texts are escaped UTF-8.
    int headingCount = 0;
    std::vector<std::optional<std::string>> headingTexts;
    std::vector<int> headingLevels;
    // Which file each bookmark of the body is written to: its chapter number, or
    // kBookmarkInNotes. The first bookmark of a name counts.
    std::unordered_map<std::string, int> bookmarkPlaces;

    int currentHeading = 0;
    int tocPosition = 0;
    int chapterNumber = 0;
    std::string tocTitle; // UTF-8, unescaped

    // One slot per heading entry the walk reached: the drop-cap text, empty when none.
    std::vector<std::string> dropCapTexts;

    StyleTable styles;
    int styleCount() const { return styles.size(); }

    // Archive member names of pictures in the order met; the position is the number.
    std::vector<std::string> pictureHrefs;
    int pictureCount() const { return static_cast<int>(pictureHrefs.size()); }
    // Filled by the driver as it stores the pictures, by number: the media subtype of what
    // was stored, or nothing for a picture the book goes without (named nowhere then).
    std::vector<std::optional<std::string>> storedPictures;
    // False only for a picture the driver found it cannot store (see storedPictures).
    bool pictureStored(int number) const
    {
        return number < 0 || static_cast<size_t>(number) >= storedPictures.size()
            || storedPictures[static_cast<size_t>(number)].has_value();
    }

    uint8_t paragraphHasText = 0;
    // The style the heading images are drawn in (-1: none), and the fonts of the images.
    int headingStyleIndex = -1;
    int paragraphStyle = -1;
    int dropCapRemaining = 0;
    int dropCapPending = 0;
    std::string dropCapBuffer;
    QFont headingFont;
    QFont dropCapFont;

    // Notes body, collected while captureOn is set (UTF-8 bytes).
    std::string captureBuffer;
    int captureOn = 0;
    int noteNumber = 1;

    // The converter's one write path (see walk/sink.h).
    OutputSink sink;

    // Set when content.xml ended at an XML error: the book was written from what came before.
    bool contentTruncated = false;
    std::string contentError;

    // Whether heading entry opens a chapter (see entryOpensChapter).
    bool opensChapter(size_t entry) const
    {
        return entry < headingLevels.size() ? entryOpensChapter(entry, headingLevels[entry])
                                            : entry == 0;
    }
    // Chapter number of each heading entry (entries of level 2 and deeper take the
    // chapter of the entry before them).
    std::vector<int> chapterNumbers() const;
};

} // namespace morvela
