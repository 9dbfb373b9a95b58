// The block a drop offers under "AgendaItem": any bytes name no column or a live one, without
// reading past the block.
#include <cstddef>
#include <cstdint>

#include "agenda/agenda_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)agenda::DragSourceOfBlock(data, size);
  return 0;
}
