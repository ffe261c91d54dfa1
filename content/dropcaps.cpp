#include "content/walk_internal.h"
// Placeholder until drop caps and heading images land.
namespace morvela {
void chooseDropCapFont(Walk &) {}
void chooseHeadingFont(Walk &, int) {}
void writeHeadingImage(Walk &w) { write(w, w.headingLevel == 1 ? "</h1>\n" : "</h2>\n"); }
void dropCapStart(Walk &) {}
void dropCapCapture(Walk &w, const std::string &t) { w.c.dropCapRemaining = 0; write(w, t); }
}
