#include "base/allocator.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morvela {

void shareAllocatorArenas()
{
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max")))
        return;
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace morvela
