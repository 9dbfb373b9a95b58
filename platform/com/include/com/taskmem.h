// Task memory: blocks one side allocates and the other frees (names in STATSTG, strings handed
// out by interfaces). Null is a valid argument to free and realloc.
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(std::size_t cb);
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);
