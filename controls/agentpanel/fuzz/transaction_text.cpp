// Reads arbitrary bytes as an ACD text with every parser keyword: matching, values and flags must
// stay inside the text, and every value is a piece of the received text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agentpanel/transaction_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const char* const kKeywords[] = {"MONAGENTSTATUS", "AGENT", "MONAGENT", "CAMPGET",
                                          "CAMPSTATE", "CAMPCHN", "PHONECALL", "URLSTATUS"};
  static const char* const kNames[] = {"USER", "STATE", "OFSTATE", "CAMPSTATE", "DEVICE",
                                       "DESCRIPTION", "ERRORSTR", "URL", "ITEM", "X"};
  for (const char* keyword : kKeywords) {
    agentpanel::CTransactionParser parser(keyword);
    if (!parser.Match(text)) continue;
    for (const char* name : kNames) {
      const std::string value = parser.GetValue(name);
      // A value is cut from the received text.
      if (!value.empty() && text.find(value) == std::string::npos) __builtin_trap();
    }
    parser.HasFlag("BAC");
  }
  return 0;
}
