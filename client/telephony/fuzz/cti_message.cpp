// Parses arbitrary received texts as CTI messages: no crash, no read past the text (the input is
// handed over without a terminator), and every stored value within its field's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telephony/cti_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  telephony::CtiMessage m;
  const telephony::CtiKind kind = m.Parse(text);
  constexpr std::size_t kMax = telephony::CtiMessage::kMaxValue;
  if (m.callee.size() > kMax || m.caller.size() > kMax || m.line.size() > kMax ||
      m.state.size() > kMax || m.cause.size() > kMax || m.device.size() > kMax ||
      m.error.size() > kMax || m.devcapa.size() > kMax ||
      m.conference_list.size() > telephony::CtiMessage::kMaxConferenceList ||
      (m.off != 0 && m.off != 1) || static_cast<int>(kind) < 0 || static_cast<int>(kind) > 4) {
    std::abort();
  }
  std::uint64_t mask = 0;
  telephony::ParseDevCapa(m.devcapa, mask);
  (void)telephony::CtiStateCode(m.state);
  (void)telephony::QueryFlagsOf(text);
  (void)telephony::DecodeCtiEscapes(text);
  return 0;
}
