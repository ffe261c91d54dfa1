#include "content/walk_internal.h"
// Placeholder until frames land.
namespace morvela {
void frameStart(Walk &) {}
void frameEnd(Walk &) {}
void imageStart(Walk &) {}
void textBoxStart(Walk &) {}
void textBoxEnd(Walk &) {}
}
