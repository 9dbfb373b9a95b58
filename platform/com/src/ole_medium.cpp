// Storage media of data transfer (global blocks, files, streams, storages, metafiles and GDI
// objects): releasing and copying them, and the choice of one drop effect.
#include <cstring>
#include <vector>

#include "com/ole2.h"
#include "com/taskmem.h"
#include "win32/gdi_metafile.h"
#include "win32/gdi_objects.h"

namespace {

std::size_t MediumNameLength(const OLECHAR* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

// With pUnkForRelease set, handles and file names belong to that owner and are left for its
// Release. Streams and storages are released either way, because the medium holds its own
// reference to them. The fields are cleared at the end, so a second call on the same medium does
// nothing.
void ReleaseStgMedium(STGMEDIUM* pmedium) {
  if (!pmedium) return;
  IUnknown* owner = pmedium->pUnkForRelease;
  switch (pmedium->tymed) {
    case TYMED_HGLOBAL:
      if (!owner && pmedium->hGlobal) GlobalFree(pmedium->hGlobal);
      break;
    case TYMED_FILE:
      // The file itself stays; only the name is the medium's.
      if (!owner && pmedium->lpszFileName) CoTaskMemFree(pmedium->lpszFileName);
      break;
    case TYMED_ISTREAM:
      if (pmedium->pstm) pmedium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (pmedium->pstg) pmedium->pstg->Release();
      break;
    case TYMED_ENHMF:
      if (!owner && pmedium->hEnhMetaFile) DeleteEnhMetaFile(static_cast<HENHMETAFILE>(pmedium->hEnhMetaFile));
      break;
    case TYMED_MFPICT:
      if (!owner && pmedium->hMetaFilePict) {
        // The metafile handle is stored only inside the block, so it must be deleted before the
        // block is freed.
        if (auto* mfp = static_cast<METAFILEPICT*>(GlobalLock(pmedium->hMetaFilePict))) {
          if (mfp->hMF) DeleteMetaFile(mfp->hMF);
          GlobalUnlock(pmedium->hMetaFilePict);
        }
        GlobalFree(pmedium->hMetaFilePict);
      }
      break;
    case TYMED_GDI:
      if (!owner && pmedium->hBitmap) DeleteObject(static_cast<HGDIOBJ>(pmedium->hBitmap));
      break;
    default:
      break;
  }
  if (owner) owner->Release();
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}

// Copies the block byte for byte and ignores the format. Handles stored inside the block would
// still name the source's objects, which is why CopyStgMedium treats TYMED_MFPICT separately. Zero
// flags mean GMEM_MOVEABLE.
HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT, UINT uiFlags) {
  if (!hSrc) return nullptr;
  const SIZE_T size = GlobalSize(hSrc);
  const void* src = GlobalLock(hSrc);
  // A null lock is a failure only when the block has bytes; an empty block goes on to a zero-size
  // allocation.
  if (!src && size) return nullptr;
  HGLOBAL copy = GlobalAlloc(uiFlags ? uiFlags : GMEM_MOVEABLE, size);
  if (copy && size) {
    std::memcpy(GlobalLock(copy), src, size);
    GlobalUnlock(copy);
  }
  if (src) GlobalUnlock(hSrc);
  return copy;
}

namespace com {

// Builds the copy in a local, so a failure leaves *to untouched. On success *to is overwritten
// without being released first. The copy's pUnkForRelease stays null, so ReleaseStgMedium frees
// its payload directly.
HRESULT CopyStgMedium(const STGMEDIUM& from, STGMEDIUM* to) {
  if (!to) return E_POINTER;
  STGMEDIUM out{};
  out.tymed = from.tymed;
  switch (from.tymed) {
    case TYMED_NULL:
      break;
    case TYMED_HGLOBAL:
      out.hGlobal = OleDuplicateData(from.hGlobal, 0, GMEM_MOVEABLE);
      if (!out.hGlobal && from.hGlobal) return E_OUTOFMEMORY;
      break;
    case TYMED_FILE: {
      if (!from.lpszFileName) return E_INVALIDARG;
      // The count includes the terminator: "ab" gives 2 + 1 = 3 characters to copy.
      const std::size_t n = MediumNameLength(from.lpszFileName) + 1;
      out.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(OLECHAR)));
      if (!out.lpszFileName) return E_OUTOFMEMORY;
      std::memcpy(out.lpszFileName, from.lpszFileName, n * sizeof(OLECHAR));
      break;
    }
    case TYMED_ISTREAM:
      // The stream is shared, not duplicated; the added reference balances the Release in
      // ReleaseStgMedium.
      out.pstm = from.pstm;
      if (out.pstm) out.pstm->AddRef();
      break;
    case TYMED_ISTORAGE:
      out.pstg = from.pstg;
      if (out.pstg) out.pstg->AddRef();
      break;
    case TYMED_ENHMF:
      out.hEnhMetaFile = CopyEnhMetaFileW(static_cast<HENHMETAFILE>(from.hEnhMetaFile), nullptr);
      if (!out.hEnhMetaFile) return E_INVALIDARG;
      break;
    case TYMED_MFPICT: {
      const auto* mfp = static_cast<const METAFILEPICT*>(from.hMetaFilePict ? GlobalLock(from.hMetaFilePict) : nullptr);
      if (!mfp) return E_INVALIDARG;
      METAFILEPICT pict = *mfp;
      GlobalUnlock(from.hMetaFilePict);
      // The call with a null buffer returns the size needed; zero means the metafile can't be
      // read.
      std::vector<BYTE> bits(GetMetaFileBitsEx(pict.hMF, 0, nullptr));
      if (bits.empty() || !GetMetaFileBitsEx(pict.hMF, static_cast<UINT>(bits.size()), bits.data())) return E_INVALIDARG;
      pict.hMF = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
      HGLOBAL h = pict.hMF ? GlobalAlloc(GMEM_MOVEABLE, sizeof pict) : nullptr;
      void* p = h ? GlobalLock(h) : nullptr;
      // A null p covers a failed metafile, allocation or lock, so only what was created is undone.
      if (!p) {
        if (h) GlobalFree(h);
        if (pict.hMF) DeleteMetaFile(pict.hMF);
        return E_OUTOFMEMORY;
      }
      std::memcpy(p, &pict, sizeof pict);
      GlobalUnlock(h);
      out.hMetaFilePict = h;
      break;
    }
    default:
      return E_INVALIDARG;
  }
  *to = out;
  return S_OK;
}

DROPEFFECT FilterDropEffect(DROPEFFECT effect, DROPEFFECT allowed, DWORD keyState) {
  // Saved first, because the mask below drops the scroll bit; it is returned whatever `allowed`
  // says.
  const DROPEFFECT scroll = effect & DROPEFFECT_SCROLL;
  effect &= allowed & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  const bool ctrl = (keyState & MK_CONTROL) != 0, shift = (keyState & MK_SHIFT) != 0;
  DROPEFFECT wanted = DROPEFFECT_MOVE;
  if (ctrl && shift) wanted = DROPEFFECT_LINK;
  else if (ctrl) wanted = DROPEFFECT_COPY;
  // The keys' choice comes first, then move, copy, link. With no keys, copy|move offered and
  // copy|link allowed, only copy survives the mask, so move is passed over and copy is returned.
  for (DROPEFFECT e : {wanted, DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_LINK})
    if (effect & e) return e | scroll;
  return scroll;
}

}  // namespace com
