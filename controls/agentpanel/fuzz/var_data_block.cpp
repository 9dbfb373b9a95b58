// Feeds arbitrary bytes to the monitor variable block: parsing must end, stay inside the block
// and leave every slot readable.
#include <cstddef>
#include <cstdint>

#include "agentpanel/var_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  agentpanel::CVarData store;
  store.Parse(data, size);
  std::size_t total = 0;
  for (int var = 1; var <= agentpanel::kVarDataSlots; ++var) {
    const agentpanel::VarSlot slot = store.Slot(var);
    total += slot.text.size();
    for (const auto& e : slot.list) total += e.text.size();
  }
  if (total > size) __builtin_trap();
  return 0;
}
