#pragma once
// Ace by DAISY, the accessibility checker publishers use, run on whole books: scripts/setup
// installs it into the build folder (tests/ace pins its version) with Debian's Chromium.
#include <QString>
#include <QStringList>

#include <vector>

namespace testutil {

// One failed check: Ace's rule ("html-has-lang"), its impact (minor, moderate, serious,
// critical), the book's file it is on ("text/text1.xhtml", the package for metadata) and
// where in it (CSS selectors; empty for the file as a whole).
struct AceViolation {
    QString rule, impact, file, where;
    QString line() const;
};

struct AceReport {
    QString book;
    QString error; // Ace did not run or wrote no report; violations are then empty
    std::vector<AceViolation> violations;
};

// Why Ace cannot run on this machine (not installed, no Chromium, Node.js too old), or empty.
QString aceUnavailable();

// Checks every book, several Ace processes at once (each drives its own Chromium and takes
// a second or two); work holds the reports. One report per book, in the books' order.
std::vector<AceReport> runAce(const QStringList &books, const QString &work);

} // namespace testutil
