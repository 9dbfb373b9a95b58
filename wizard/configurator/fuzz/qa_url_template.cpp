// Reads arbitrary bytes as a stored Q&A URL template of each kind and builds it with values that
// are themselves taken from the bytes. Building never fails for a parsed template, its result
// holds no control byte, and every "%" it holds starts an escape of two upper-case hex digits.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "configurator/qa_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  configurator::QaCallValues call;
  call.callerName = call.agentName = call.campaign = text.substr(0, 127);
  configurator::QaMessageValues message;
  message.originator = call.callerName;
  for (int kind = 1; kind <= 3; ++kind) {
    configurator::CQaUrl url(0, kind, 0);
    if (!url.SetTemplate(text)) std::abort();
    const auto built = url.Build(&call, &message);
    if (text.empty() != !built.has_value()) std::abort();
    if (!built) continue;
    const std::string& out = *built;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b < 0x20 || b == 0x7F) std::abort();
      if (b == '%') {
        if (i + 2 >= out.size()) std::abort();
        for (std::size_t j = i + 1; j <= i + 2; ++j)
          if (!std::isxdigit(static_cast<unsigned char>(out[j])) || std::islower(static_cast<unsigned char>(out[j])))
            std::abort();
      }
    }
  }
  return 0;
}
