// The addressee texts that arrive from outside: a container's "TO"/"CC" lists and an automation
// caller's "n#name#service:address" recipient.
#include <cstdint>
#include <string>

#include "message/recipients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& a : message::ParseStoredList(text))
    if (a.size() > 256) __builtin_trap();
  message::DisplayText(message::ParseStoredList(text), nullptr);
  message::ParseAutomationRecipient(text);
  return 0;
}
