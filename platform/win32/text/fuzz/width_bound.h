// The fuzz targets of the formatting engine bound the widths and precisions they hand it: until
// the engine limits them by what the destination can hold, a nine-digit width asks for a
// gigabyte of output, which says nothing new and stalls the run.
#pragma once

#include <cstddef>

// True when the text holds a run of more than four decimal digits.
template <class Ch>
bool HasLongNumber(const Ch* text, std::size_t length) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < length; ++i) {
    run = (text[i] >= Ch('0') && text[i] <= Ch('9')) ? run + 1 : 0;
    if (run > 4) return true;
  }
  return false;
}
