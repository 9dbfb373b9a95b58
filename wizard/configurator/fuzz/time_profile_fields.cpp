// Reads arbitrary bytes as the key and the value of a field of a "TIMEPROFILE" entry, as the
// calendar rules and time ranges read them from the server. A time range value whose parts pass
// the check is stored and read back unchanged; a rule key that reads is written back as a key
// that reads to the same kind of day and is written back the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "configurator/calendar_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const configurator::TimeRangeValue value = configurator::ParseTimeRangeValue(text);
  if (!value.state.empty() && configurator::CheckTimeRangeValue(value) == S_OK) {
    const configurator::TimeRangeValue again =
        configurator::ParseTimeRangeValue(configurator::FormatTimeRangeValue(value));
    if (again.state != value.state || again.playback != value.playback || again.forward != value.forward ||
        again.routing != value.routing)
      std::abort();
  }
  configurator::RoutingModeOf(value.routing);
  configurator::IsTimeRangeKey(text);
  configurator::IsRuleKey(text);
  const DATE today = 46063;  // 10 February 2026
  long type = 0;
  DATE date = 0;
  if (configurator::ParseRuleKey(text, type, date, today)) {
    const std::string key = configurator::RuleKey(type, date);
    long type2 = -1;
    DATE date2 = 0;
    if (key.empty() || !configurator::ParseRuleKey(key, type2, date2, today) || type2 != type ||
        configurator::RuleKey(type2, type2 == configurator::kRuleOtherwise ? date : date2) != key)
      std::abort();
  }
  return 0;
}
