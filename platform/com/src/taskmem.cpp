/*
 * Backs the COM task allocator with the C heap, raising zero-byte requests to one byte.
 */
#include "com/taskmem.h"

#include <cstdlib>

void* CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, std::size_t cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  return std::realloc(pv, cb ? cb : 1);
}

void CoTaskMemFree(void* pv) { std::free(pv); }
