#pragma once
// The lines a conversion adds to ConvertResult::warnings for what it leaves out on purpose,
// one line each and without the file name (the front ends add it).
#include "book/pictures.h"

#include <string>
#include <vector>

namespace morvela {

std::string fontWarning(const std::string &family);
std::string pictureWarning(const std::string &href, PictureProblem problem);

enum class CoverProblem { Unreadable, Empty, UnknownType };
std::string coverWarning(const std::string &path, CoverProblem problem);

// An ISBN whose digits make no ISBN-10 or ISBN-13, so the book cannot be named by it.
std::string isbnWarning(const std::string &isbn);

// entry: the picture's name in the book, "OEBPS/images/h1ima3.png".
std::string textImageWarning(const std::string &entry);

// number: the picture's place among those the text shows, 1 the first.
std::string altTextWarning(int number);
// The pictures without a text alternative past those named one by one: how many.
std::string moreAltTextWarning(int more);

// styles: the names (as the document shows them) of the styles whose text colour was changed
// to stand out from its background; automatic: how many styles of direct formatting were.
std::string contrastWarning(const std::vector<std::string> &styles, size_t automatic);

} // namespace morvela
