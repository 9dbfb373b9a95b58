// The Windows platform classifier and the line-tolerant name=value reader.
#include "client_shell/shell_services.h"

#include <cstring>
#include <vector>

#include "win32/osversion.h"

int GetWindowsPlatform() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return info.dwMinorVersion == 0 ? 1 : 2;
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (info.dwMajorVersion < 5) return 3;
  if (info.dwMajorVersion == 5) {
    if (info.dwMinorVersion == 0) return 4;
    return info.dwMinorVersion == 1 ? 5 : 6;
  }
  return 7;
}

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
