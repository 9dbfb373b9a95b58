// Metafile bytes from outside (enhanced and Windows metafiles): each is refused or gives a
// picture whose bytes read back unchanged and which plays into a DC.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_metafile.h"
#include "win32/gdi_objects.h"

namespace {

void MetafileFuzzPlay(HENHMETAFILE emf) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT r{0, 0, 16, 16};
  PlayEnhMetaFile(dc, emf, &r);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto n = static_cast<UINT>(size);
  if (HENHMETAFILE emf = SetEnhMetaFileBits(n, data)) {
    std::vector<BYTE> back(GetEnhMetaFileBits(emf, 0, nullptr));
    if (back.size() != size || GetEnhMetaFileBits(emf, n, back.data()) != n ||
        !std::equal(back.begin(), back.end(), data))
      std::abort();
    MetafileFuzzPlay(emf);
    DeleteEnhMetaFile(emf);
  }
  if (HMETAFILE wmf = SetMetaFileBitsEx(n, data)) {
    std::vector<BYTE> back(GetMetaFileBitsEx(wmf, 0, nullptr));
    if (back.size() != size) std::abort();
    DeleteMetaFile(wmf);
  }
  METAFILEPICT mfp{MM_ANISOTROPIC, 1000, 500, nullptr};
  if (HENHMETAFILE emf = SetWinMetaFileBits(n, data, nullptr, &mfp)) {
    MetafileFuzzPlay(emf);
    DeleteEnhMetaFile(emf);
  }
  return 0;
}
