// Object lists and shell file lists from other processes: any bytes are read as far as they are
// sound, or refused, without reading past the block. The first byte chooses the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client_entries/object_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fileList = data[0] & 1;
  ++data;
  --size;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return 0;
  if (size) std::memcpy(GlobalLock(h), data, size), GlobalUnlock(h);
  object_list::ObjectList list;
  if (fileList) {
    if (HGLOBAL converted = object_list::FromFileDrop(h)) {
      object_list::Read(converted, list);
      GlobalFree(converted);
    }
  } else if (object_list::Read(h, list)) {
    for (const CFileObject& e : list.entries) {
      std::uint8_t entry[kListEntrySize];
      e.ToListEntry(entry);
    }
  }
  GlobalFree(h);
  return 0;
}
