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
  // The same bytes as the text data of a long reply: joined only when they are one terminated
  // text of their length, and the query keeps its first part either way.
  const Transaction joined = Transaction::ReceivedReply("ZVK:SYS/PRESENCE", "ZVK:SYS/ALICE", "REPLY A=1 ",
                                                        Transaction::kTextData, data, size, 7, true);
  if (joined.GetQueryFirstPart() != "REPLY A=1 " && joined.GetQuery() != "REPLY A=1 ") std::abort();
  if (joined.IsLongQuery() && joined.GetQuery().size() != 10 + size - 1) std::abort();
  return 0;
}
