/*
 * Backs local memory blocks with the C heap, so a handle is the block's own address.
 */
#include "win32/localmem.h"

#include <cstdlib>

#include "win32/errors.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // malloc(0) may return null, which would look like a failure.
  if (bytes == 0) bytes = 1;
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}
