// The line-tolerant name=value reader.
#include "client_shell/shell_services.h"

#include <cstring>
#include <vector>

int ParseNameValues(const char* text, const ValueKey* table, int count) {
  if (!text) return ParseValueList(nullptr, table, count);
  // Line ends separate items like blanks do; inside a quoted value they stay.
  std::vector<char> copy(text, text + std::strlen(text) + 1);
  char quote = 0;
  for (char* p = copy.data(); *p; ++p) {
    if (quote) {
      if (*p == '\\' && p[1]) {
        ++p;
      } else if (*p == quote) {
        quote = 0;
      }
    } else if ((*p == '"' || *p == '\'') && p > copy.data() && p[-1] == '=') {
      quote = *p;
    } else if (*p == '\r' || *p == '\n') {
      *p = ' ';
    }
  }
  return ParseValueList(copy.data(), table, count);
}
