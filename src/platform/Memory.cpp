#include "platform/Memory.h"

#include <cstdlib> // names the C library (__GLIBC__)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
    // the freed pages of the heap and of every arena, not only its top
    malloc_trim(0);
#endif
}

} // namespace platform
