#pragma once
// Advice to the kernel about large, long-lived blocks of memory.
#include <cstddef>

// Asks for the 2 MiB-aligned whole pages inside [at, at + bytes) to be backed by huge pages
// when first touched. Faulting tens of MB in 4 KiB pages costs more than the code that
// fills them; a block smaller than one huge page, or a kernel that declines, is left as it is.
// Call it before the block is written.
void adviseHugePages(void* at, size_t bytes);
