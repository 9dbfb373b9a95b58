// COleDataObject and COleDataSource.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "afxole.h"

namespace {

// Asked for when the caller gives no FORMATETC and can take whatever medium the provider has.
constexpr DWORD kOleDataAnyMedium = TYMED_HGLOBAL | TYMED_FILE | TYMED_ISTREAM | TYMED_ISTORAGE;

// A given FORMATETC keeps its own aspect, index and media, and only its format is replaced by cf.
// The tymed argument therefore counts only when given is null.
FORMATETC OleDataFormat(CLIPFORMAT cf, LPFORMATETC given, DWORD tymed) {
  if (given) {
    FORMATETC fe = *given;
    fe.cfFormat = cf;
    return fe;
  }
  return FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, tymed};
}

// Everything a stream holds from its current position on.
bool OleDataReadStream(IStream* stm, CFile* into) {
  BYTE buf[4096];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stm->Read(buf, sizeof buf, &got);
    if (FAILED(hr)) return false;
    if (got) into->Write(buf, got);
    // A short read is taken as the end. A stream of 10000 bytes arrives as 4096, 4096 and 1808;
    // one of exactly 8192 needs a third read that returns 0.
    if (got < sizeof buf) return true;
  }
}

// The caller owns the returned handle. With n equal to 0, p may be null because nothing is copied.
HGLOBAL OleDataGlobalFromBytes(const void* p, std::size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  if (h && n) {
    std::memcpy(GlobalLock(h), p, n);
    GlobalUnlock(h);
  }
  return h;
}

HGLOBAL OleDataGlobalFromMemFile(CMemFile& f) {
  // The length has to be read before Detach, which takes the buffer away from the file. The buffer
  // is then this function's to free.
  const auto n = static_cast<std::size_t>(f.GetLength());
  BYTE* bytes = f.Detach();
  HGLOBAL h = OleDataGlobalFromBytes(bytes, n);
  free(bytes);
  return h;
}

// The source SetClipboard put on the clipboard last, while it lives.
COleDataSource* g_oleDataClipboardSource = nullptr;

// An aspect of 0 counts as DVASPECT_CONTENT, so 0 matches 1 but not DVASPECT_ICON.
bool OleDataAspectMatches(DWORD have, DWORD want) {
  return (have ? have : DVASPECT_CONTENT) == (want ? want : DVASPECT_CONTENT);
}

}  // namespace

// ---- COleDataObject

COleDataObject::~COleDataObject() { Release(); }

// The previous object is let go first. With bAutoRelease TRUE the caller's reference passes to
// this object; with FALSE the pointer is only borrowed and must outlive the attachment.
void COleDataObject::Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease) {
  Release();
  m_lpDataObject = lpDataObject;
  m_bAutoRelease = bAutoRelease;
}

LPDATAOBJECT COleDataObject::Detach() {
  // The enumerator belongs to the object being handed over, so it goes as well. The data object's
  // reference is not released but passes to the caller along with the pointer.
  if (m_lpEnumerator) {
    m_lpEnumerator->Release();
    m_lpEnumerator = nullptr;
  }
  LPDATAOBJECT p = m_lpDataObject;
  m_lpDataObject = nullptr;
  return p;
}

void COleDataObject::Release() {
  const BOOL autoRelease = m_bAutoRelease;
  if (LPDATAOBJECT p = Detach(); p && autoRelease) p->Release();
  // Back to the default, so a borrowed attachment does not affect the next one.
  m_bAutoRelease = TRUE;
}

BOOL COleDataObject::AttachClipboard() {
  LPDATAOBJECT p = nullptr;
  if (FAILED(OleGetClipboard(&p)) || !p) return FALSE;
  // OleGetClipboard returns a reference of the caller's own, hence TRUE.
  Attach(p, TRUE);
  return TRUE;
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL bAddRef) {
  if (m_lpDataObject && bAddRef) m_lpDataObject->AddRef();
  return m_lpDataObject;
}

// Each call starts again from the first format. GetNextFormat returns FALSE until this has been
// called with an object attached.
void COleDataObject::BeginEnumFormats() {
  if (m_lpEnumerator) {
    m_lpEnumerator->Release();
    m_lpEnumerator = nullptr;
  }
  if (m_lpDataObject && FAILED(m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator))) m_lpEnumerator = nullptr;
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC lpFormatEtc) {
  if (!m_lpEnumerator || !lpFormatEtc) return FALSE;
  // The end of the list is reported as S_FALSE, which is a success code, so the test is for S_OK.
  return m_lpEnumerator->Next(1, lpFormatEtc, nullptr) == S_OK;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject) return FALSE;
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, kOleDataAnyMedium);
  return m_lpDataObject->QueryGetData(&fe) == S_OK;
}

// On success the medium is the caller's to free with ReleaseStgMedium. It is blanked first so that
// no old contents remain beside a failure.
BOOL COleDataObject::GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject || !lpStgMedium) return FALSE;
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, kOleDataAnyMedium);
  *lpStgMedium = STGMEDIUM{};
  return SUCCEEDED(m_lpDataObject->GetData(&fe, lpStgMedium));
}

// The returned handle is the caller's to free, whichever medium the data came in.
HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject) return nullptr;
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, TYMED_HGLOBAL | TYMED_ISTREAM);
  STGMEDIUM m{};
  if (FAILED(m_lpDataObject->GetData(&fe, &m))) return nullptr;
  HGLOBAL result = nullptr;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // A pUnkForRelease means that the provider still controls the memory, so the caller gets a
    // duplicate.
    if (m.pUnkForRelease) {
      result = OleDuplicateData(m.hGlobal, cfFormat, GMEM_MOVEABLE);
    } else {
      result = m.hGlobal;  // already the reader's
      // Clearing the handle keeps ReleaseStgMedium below from freeing the block just handed out.
      m.hGlobal = nullptr;
    }
  } else if (m.tymed == TYMED_ISTREAM && m.pstm) {
    CMemFile f;
    if (OleDataReadStream(m.pstm, &f)) result = OleDataGlobalFromMemFile(f);
  }
  ReleaseStgMedium(&m);
  return result;
}

// The caller deletes the returned file. Global memory and streams are copied into a memory file
// set to its start, while a file medium is opened read-only on disk.
CFile* COleDataObject::GetFileData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject) return nullptr;
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, TYMED_HGLOBAL | TYMED_ISTREAM | TYMED_FILE);
  STGMEDIUM m{};
  if (FAILED(m_lpDataObject->GetData(&fe, &m))) return nullptr;
  std::unique_ptr<CFile> file;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // GlobalSize may exceed the size first requested, so the file can be longer than the data
    // proper.
    const SIZE_T n = GlobalSize(m.hGlobal);
    const void* p = GlobalLock(m.hGlobal);
    // An empty block gives an empty file; only a block with contents that cannot be locked gives
    // null.
    if (p || !n) {
      auto mem = std::make_unique<CMemFile>();
      if (n) mem->Write(p, static_cast<UINT>(n));
      mem->SeekToBegin();
      file = std::move(mem);
    }
    if (p) GlobalUnlock(m.hGlobal);
  } else if (m.tymed == TYMED_ISTREAM && m.pstm) {
    auto mem = std::make_unique<CMemFile>();
    if (OleDataReadStream(m.pstm, mem.get())) {
      mem->SeekToBegin();
      file = std::move(mem);
    }
  } else if (m.tymed == TYMED_FILE && m.lpszFileName) {
    auto disk = std::make_unique<CFile>();
    if (disk->Open(m.lpszFileName, CFile::modeRead | CFile::shareDenyNone)) file = std::move(disk);
  }
  ReleaseStgMedium(&m);
  return file.release();
}

// ---- COleDataSource

COleDataSource::COleDataSource() = default;

COleDataSource::~COleDataSource() {
  // Without this, GetClipboardOwner would use a pointer to a destroyed source.
  if (g_oleDataClipboardSource == this) g_oleDataClipboardSource = nullptr;
  Empty();
}

DWORD COleDataSource::InternalAddRef() { return ++m_dwRef; }

DWORD COleDataSource::InternalRelease() {
  // The count is kept in a local because OnFinalRelease may delete this object, after which
  // m_dwRef cannot be read.
  const DWORD n = --m_dwRef;
  if (n == 0) OnFinalRelease();
  return n;
}

// The last release deletes the object, so a source whose count can reach zero must have been made
// with new.
void COleDataSource::OnFinalRelease() { delete this; }

void COleDataSource::Empty() {
  for (CacheEntry& e : m_cache) ReleaseStgMedium(&e.medium);
  m_cache.clear();
}

// The medium is copied as a plain struct and belongs to the cache from here on, to be freed by
// Empty or by a replacement. An entry is replaced only if format, media and aspect all match, so
// one format can be held both as global memory and as a stream.
void COleDataSource::Cache(const FORMATETC& fe, const STGMEDIUM& medium) {
  for (CacheEntry& e : m_cache) {
    if (e.formatEtc.cfFormat == fe.cfFormat && e.formatEtc.tymed == fe.tymed &&
        OleDataAspectMatches(e.formatEtc.dwAspect, fe.dwAspect)) {
      ReleaseStgMedium(&e.medium);
      e.formatEtc = fe;
      e.medium = medium;
      return;
    }
  }
  m_cache.push_back({fe, medium});
}

void COleDataSource::CacheGlobalData(CLIPFORMAT cfFormat, HGLOBAL hGlobal, LPFORMATETC lpFormatEtc) {
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, TYMED_HGLOBAL);
  // The medium must describe what is really stored, so it overrides whatever a given FORMATETC
  // says.
  fe.tymed = TYMED_HGLOBAL;
  fe.ptd = nullptr;
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = hGlobal;
  Cache(fe, m);
}

void COleDataSource::CacheData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc) {
  if (!lpStgMedium) return;
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, lpStgMedium->tymed);
  fe.tymed = lpStgMedium->tymed;
  fe.ptd = nullptr;
  Cache(fe, *lpStgMedium);
}

void COleDataSource::DelayRenderData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, TYMED_HGLOBAL);
  fe.ptd = nullptr;
  // An empty medium marks the entry as a promise: XDataObject::GetData sees TYMED_NULL and calls
  // OnRenderData.
  Cache(fe, STGMEDIUM{});
}

void COleDataSource::DelayRenderFileData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  FORMATETC fe = OleDataFormat(cfFormat, lpFormatEtc, TYMED_HGLOBAL | TYMED_ISTREAM);
  fe.ptd = nullptr;
  Cache(fe, STGMEDIUM{});
}

// One shared medium bit is enough for a match. formatSeen lets callers tell a known format in the
// wrong medium (DV_E_TYMED) from an unknown one (DV_E_FORMATETC). The result points into m_cache,
// so it must not be used after the cache changes.
COleDataSource::CacheEntry* COleDataSource::Lookup(const FORMATETC& wanted, bool* formatSeen) {
  *formatSeen = false;
  for (CacheEntry& e : m_cache) {
    if (e.formatEtc.cfFormat != wanted.cfFormat || !OleDataAspectMatches(e.formatEtc.dwAspect, wanted.dwAspect)) continue;
    *formatSeen = true;
    if (e.formatEtc.tymed & wanted.tymed) return &e;
  }
  return nullptr;
}

// Global memory is tried first through OnRenderGlobalData, then by letting OnRenderFileData write
// a memory file that is turned into a block. The reader owns the result, since pUnkForRelease is
// null.
BOOL COleDataSource::OnRenderData(LPFORMATETC lpFormatEtc, LPSTGMEDIUM lpStgMedium) {
  if (lpFormatEtc->tymed & TYMED_HGLOBAL) {
    HGLOBAL h = nullptr;
    if (OnRenderGlobalData(lpFormatEtc, &h) && h) {
      lpStgMedium->tymed = TYMED_HGLOBAL;
      lpStgMedium->hGlobal = h;
      lpStgMedium->pUnkForRelease = nullptr;
      return TRUE;
    }
    // A handler may have set a handle and still returned FALSE; that block is freed before the
    // second attempt.
    if (h) GlobalFree(h);
    CMemFile f;
    if (OnRenderFileData(lpFormatEtc, &f)) {
      h = OleDataGlobalFromMemFile(f);
      if (!h) return FALSE;
      lpStgMedium->tymed = TYMED_HGLOBAL;
      lpStgMedium->hGlobal = h;
      lpStgMedium->pUnkForRelease = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL COleDataSource::OnRenderGlobalData(LPFORMATETC, HGLOBAL*) { return FALSE; }

BOOL COleDataSource::OnRenderFileData(LPFORMATETC, CFile*) { return FALSE; }

void COleDataSource::SetClipboard() {
  // The clipboard takes a reference of its own; the creator's goes to it.
  if (SUCCEEDED(OleSetClipboard(&m_xDataObject))) {
    g_oleDataClipboardSource = this;
    // The pointer is recorded before this release, so if the release destroys the source, the
    // destructor can still clear it. When OleSetClipboard fails, the creator keeps its reference.
    InternalRelease();
  }
}

void COleDataSource::FlushClipboard() { OleFlushClipboard(); }

COleDataSource* COleDataSource::GetClipboardOwner() {
  // A source that goes forgets itself here; one still alive may have been replaced.
  COleDataSource* last = g_oleDataClipboardSource;
  // OleIsCurrentClipboard answers S_FALSE for a source that has been replaced, so only S_OK
  // counts.
  return last && OleIsCurrentClipboard(last->GetDataObject()) == S_OK ? last : nullptr;
}

HRESULT COleDataSource::XDataObject::QueryInterface(REFIID riid, void** ppv) {
  return com::AnswerOneInterface<IDataObject>(this, riid, ppv);
}

// Cached data is handed out as a clone or copy, so the cache keeps its own medium, while a
// promised entry is rendered anew at each request.
HRESULT COleDataSource::XDataObject::GetData(FORMATETC* fe, STGMEDIUM* medium) {
  if (!fe || !medium) return E_INVALIDARG;
  *medium = STGMEDIUM{};
  if (fe->lindex != -1) return DV_E_LINDEX;
  bool formatSeen = false;
  CacheEntry* e = m_pOwner->Lookup(*fe, &formatSeen);
  if (!e) return formatSeen ? DV_E_TYMED : DV_E_FORMATETC;
  if (e->medium.tymed == TYMED_ISTREAM && e->medium.pstm) {
    // Every reader gets its own position, at the start of the stream.
    IStream* clone = nullptr;
    if (SUCCEEDED(e->medium.pstm->Clone(&clone)) && clone) {
      clone->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      medium->tymed = TYMED_ISTREAM;
      medium->pstm = clone;
      return S_OK;
    }
  }
  if (e->medium.tymed != TYMED_NULL) return com::CopyStgMedium(e->medium, medium);
  FORMATETC asked = *fe;
  // The renderer sees only media that both sides accept: a request for global memory or a file
  // against an entry offering global memory or a stream leaves global memory. The entry is not
  // used after the rendering call, whose handler could change the cache.
  asked.tymed &= e->formatEtc.tymed;
  if (!m_pOwner->OnRenderData(&asked, medium)) {
    *medium = STGMEDIUM{};
    return DV_E_FORMATETC;
  }
  return S_OK;
}

// Fills a block that the reader allocated. The data is fetched as a copy through GetData, moved
// over and released. With 12 bytes of data, an 8-byte block gets STG_E_MEDIUMFULL and stays
// untouched, while in a 16-byte block the last 4 bytes keep their contents.
HRESULT COleDataSource::XDataObject::GetDataHere(FORMATETC* fe, STGMEDIUM* medium) {
  if (!fe || !medium) return E_INVALIDARG;
  if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return DV_E_TYMED;
  FORMATETC asked = *fe;
  asked.tymed = TYMED_HGLOBAL;
  STGMEDIUM got{};
  HRESULT hr = GetData(&asked, &got);
  if (FAILED(hr)) return hr;
  const SIZE_T n = GlobalSize(got.hGlobal);
  if (GlobalSize(medium->hGlobal) < n) {
    hr = STG_E_MEDIUMFULL;
  } else if (n) {
    void* dst = GlobalLock(medium->hGlobal);
    const void* src = GlobalLock(got.hGlobal);
    if (dst && src) std::memcpy(dst, src, n);
    else hr = E_OUTOFMEMORY;
    if (src) GlobalUnlock(got.hGlobal);
    if (dst) GlobalUnlock(medium->hGlobal);
  }
  ReleaseStgMedium(&got);
  return hr;
}

// Gives the same codes as GetData for a missing entry but renders nothing, so a promised format
// counts as available.
HRESULT COleDataSource::XDataObject::QueryGetData(FORMATETC* fe) {
  if (!fe) return E_INVALIDARG;
  if (fe->lindex != -1) return DV_E_LINDEX;
  bool formatSeen = false;
  if (m_pOwner->Lookup(*fe, &formatSeen)) return S_OK;
  return formatSeen ? DV_E_TYMED : DV_E_FORMATETC;
}

HRESULT COleDataSource::XDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  if (!in || !out) return E_INVALIDARG;
  *out = *in;
  out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT COleDataSource::XDataObject::SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL fRelease) {
  if (!fe || !medium) return E_INVALIDARG;
  return m_pOwner->OnSetData(fe, medium, fRelease) ? S_OK : E_NOTIMPL;
}

HRESULT COleDataSource::XDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (dwDirection != DATADIR_GET) return E_NOTIMPL;
  // The list is taken from the cache as it stands now. A format cached in two media appears twice.
  std::vector<FORMATETC> formats;
  formats.reserve(m_pOwner->m_cache.size());
  for (const CacheEntry& e : m_pOwner->m_cache) formats.push_back(e.formatEtc);
  return com::CreateFormatEnumerator(static_cast<UINT>(formats.size()), formats.data(), out);
}
