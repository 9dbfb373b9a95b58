// Reads arbitrary bytes as the stored texts of a waiting loop (a play list entry, the maximum
// calls, a time factor row). Whatever a text holds, an entry that can be written again reads back
// as it was read: nothing is lost or changed by an edit that keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "configurator/acd_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace configurator;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string again;

  const LoopPlaybackFile entry = ParsePlaybackFile(text);
  if (PlaybackFileText(entry, again)) {
    const LoopPlaybackFile back = ParsePlaybackFile(again);
    if (back.file != entry.file || back.musicOnHold != entry.musicOnHold || back.repeat != entry.repeat ||
        back.uninterruptible != entry.uninterruptible || again.size() > 63)
      std::abort();
  }

  const LoopMaxCalls calls = ParseMaxCalls(text);
  if (MaxCallsText(calls, again)) {
    const LoopMaxCalls back = ParseMaxCalls(again);
    // The letter is stored only with an operator.
    if (back.base != calls.base || back.dynamic != calls.dynamic ||
        (calls.dynamic && (back.op != calls.op || back.factor != calls.factor || back.timeFactor != calls.timeFactor)))
      std::abort();
  }

  const LoopTimeFactor row = ParseTimeFactor(text);
  if (TimeFactorText(row, again)) {
    const LoopTimeFactor back = ParseTimeFactor(again);
    if (back.start != row.start || back.end != row.end || back.factor != row.factor) std::abort();
  }
  return 0;
}
