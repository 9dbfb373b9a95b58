// Query texts of received transactions: the parser must take any bytes, and what it reads must
// be consistent (every parameter it reports is present, integers parse only from digits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_shell/transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  const Transaction t("ZVK:SYS/PRESENCE", "ZVK:SYS/ALICE", query);
  for (const auto& [name, value] : t.GetParameters()) {
    if (!t.HasParameter(name) || t.GetParameter(name) != value) std::abort();
    std::int32_t n = 0;
    if (t.GetParameterInt(name, n) && value.find_first_not_of("+-0123456789") != std::string::npos) std::abort();
  }
  if (t.IsLongQuery() != (query.size() >= Transaction::kLongQueryLength)) std::abort();
  if (t.GetQueryFirstPart() + t.GetQueryOverflow() != query) std::abort();
  const Transaction reply = t.MakeReply(1);
  if (reply.GetParameters() != t.GetParameters()) std::abort();
  return 0;
}
