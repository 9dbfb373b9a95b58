// Journal records from the server read as appointments: any bytes give an entry or a refusal,
// without reading outside the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "agenda/agenda_model.h"
#include "win32/timezone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zoneSet = win32::SetProcessTimeZone("Europe/Berlin");
  (void)zoneSet;
  directory::JRNREC record;
  std::copy_n(data, std::min(size, record.bytes.size()), record.bytes.begin());
  agenda::Calendar calendar;
  agenda::FillCalendar(calendar, {record});
  return 0;
}
