// Voice playback reports from the telephone script, which may span lines: the reader must take
// any bytes and keep each value within its destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_shell/shell_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL
  struct Guarded {
    char addr[8];
    char guard1[4];
    char outfile[16];
    char guard2[4];
  } g;
  std::memset(&g, 0x5A, sizeof g);
  std::uint32_t posms = 0;
  std::int32_t play = 0;
  const ValueKey table[] = {
      {"ADDR", 4, kValueChars, sizeof g.addr, g.addr},
      {"OUTFILE", 7, kValueChars, sizeof g.outfile, g.outfile},
      {"PLAY", 4, kValueFlag, sizeof play, &play},
      {"POSMS", 5, kValueUInt32, 0, &posms},
  };
  const int n = ParseNameValues(text.c_str(), table, 4);
  if (n < 0) std::abort();
  for (char c : g.guard1)
    if (c != 0x5A) std::abort();
  for (char c : g.guard2)
    if (c != 0x5A) std::abort();
  if (std::strlen(g.addr) >= sizeof g.addr || std::strlen(g.outfile) >= sizeof g.outfile) std::abort();
  if (play != 0 && play != 1) std::abort();
  return 0;
}
