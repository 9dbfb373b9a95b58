// Reads arbitrary bytes as the stored properties of a control: every input is either a whole,
// well-formed record or refused, nothing is read outside the data, and a record that was read
// writes back to one that reads again to the same properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "olectl_propstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AfxPropList list;
  if (!AfxReadPropRecord(data, size, &list)) return 0;
  const std::vector<BYTE> again = AfxWritePropRecord(list);
  AfxPropList back;
  if (again.size() < 4 || !AfxReadPropRecord(again.data() + 4, again.size() - 4, &back)) std::abort();
  if (back.size() != list.size()) std::abort();
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (back[k].name != list[k].name || back[k].vt != list[k].vt || back[k].i != list[k].i || back[k].s != list[k].s)
      std::abort();
  }
  return 0;
}
