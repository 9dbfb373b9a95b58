// Stationery contents streams: any bytes are read as far as they are sound or refused with an
// archive or file error, and the objects read lay out, hit-test and paint without reading
// outside their data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "afx.h"
#include "afxgdi_.h"
#include "faxdoc/fax_document.h"
#include "win32/scoped_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CFaxDoc doc;
  doc.m_bAutoDelete = FALSE;
  doc.PresetFormat(kFaxKindStationery);
  try {
    CArchive ar(&file, CArchive::load);
    ar.m_pDocument = &doc;
    doc.Serialize(ar);
  } catch (CException* e) {
    e->Delete();
  }
  const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  const win32::ScopedGdiObject surface(CreateCompatibleBitmap(dc.get(), 64, 64));
  const win32::ScopedSelectObject selected(dc.get(), surface.get());
  CDC wrapper;
  wrapper.Attach(dc.get());
  for (POSITION pos = doc.objects.GetHeadPosition(); pos;) {
    CFaxObj* o = doc.objects.GetNext(pos);
    o->IntersectsRect(RECT{0, 0, 8, 8});
    o->HitTestHandle(POINT{1, 1}, TRUE);
    o->Paint(&wrapper);
  }
  wrapper.Detach();
  return 0;
}
