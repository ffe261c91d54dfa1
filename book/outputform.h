#pragma once
// The form of the book being written, decided once from the request. The writers (the
// walk, the style sheet, the package documents) ask it by name what to write; nothing
// else reads the request's strict or Kindle switch, so a new form is new answers here.
#include "book/bookoptions.h"

namespace morvela {

class OutputForm {
public:
    explicit OutputForm(const BookOptions &request)
        : strict_(request.strict), kindle_(request.kindleFlavour)
    {
    }

    // The walk's questions.

    // The style sheet's and the pictures' questions.

    // The package's questions.

private:
    bool strict_;
    bool kindle_;
};

} // namespace morvela
