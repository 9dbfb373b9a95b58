// Page image records from stationery and document archives: any bytes are read as far as they
// are sound or refused with an archive error, and what was read decodes, scales and turns
// without reading outside its data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "afx.h"
#include "faxdoc/page_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CDrawBitmap page;
  try {
    CArchive ar(&file, CArchive::load);
    page.Serialize(ar);
  } catch (CArchiveException* e) {
    e->Delete();
    return 0;
  }
  if (page.LoadImage() != 0) return 0;
  int zoom = 50;
  try {
    page.PrepareDisplay(zoom, 90);
  } catch (const CDrawBitmap::CException&) {
  }
  return 0;
}
