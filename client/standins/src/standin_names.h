// The names of a text that separates them with ";", trimmed, empty ones left out.
#pragma once

#include <vector>

#include "afxstr.h"

namespace standins {

inline std::vector<CString> SplitNames(const CString& text) {
  std::vector<CString> names;
  int start = 0;
  while (start <= text.GetLength()) {
    int end = text.Find(u';', start);
    if (end < 0) end = text.GetLength();
    CString name = text.Mid(start, end - start);
    name.Trim();
    if (!name.IsEmpty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace standins
