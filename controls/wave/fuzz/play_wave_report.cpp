// Feeds arbitrary text to the report parser of the telephone half: it must end, and every value
// must stay within its field's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wave/wave_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const PlayWaveReport r = ParsePlayWave(text);
  if ((r.addr && r.addr->size() > 126) || (r.prot && r.prot->size() > 126) || (r.error && r.error->size() > 259) ||
      (r.outfile && r.outfile->size() > 259))
    __builtin_trap();
  if (const auto state = ReportValue(text, "STATE", 126); state && state->size() > 126) __builtin_trap();
  return 0;
}
