#pragma once
// The zip layer as a whole: the source document's archive and the book's.
#include "zip/source.h"
#include "zip/writer.h"
