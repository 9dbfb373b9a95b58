// The OLE clipboard over the window system's clipboard. A thread that puts a data object on the
// clipboard gets a hidden clipboard window; that window owns the clipboard, promises the object's
// global-memory formats and renders them from the object when a reader asks (WM_RENDERFORMAT).
// Readers get a data object that reads the window system's clipboard, so OLE and plain clipboard
// users see the same data.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/objbase.h"
#include "com/ole2.h"
#include "com/ref_counted.h"
#include "ole_internal.h"
#include "win32/clipboard.h"
#include "win32/window.h"

namespace {

struct OleThreadState {
  int initCount = 0;
  HWND clipWindow = nullptr;
};
thread_local OleThreadState t_oleThread;

struct OleClipState {
  std::mutex lock;
  IDataObject* current = nullptr;  // counted; the object OleSetClipboard put there
  HWND window = nullptr;           // the clipboard window that promised its formats
  std::vector<UINT> promised;      // formats not rendered yet
};

OleClipState& OleClip() {
  static auto* s = new OleClipState;
  return *s;
}

// The current object, counted for the caller, when `window` (or anyone, for null) put it there.
IDataObject* OleClipCurrent(HWND window) {
  auto& s = OleClip();
  std::lock_guard g(s.lock);
  if (!s.current || (window && s.window != window)) return nullptr;
  s.current->AddRef();
  return s.current;
}

// Forgets the current object when `window` put it there; the caller releases what comes back.
IDataObject* OleClipForget(HWND window) {
  auto& s = OleClip();
  std::lock_guard g(s.lock);
  if (!s.current || s.window != window) return nullptr;
  IDataObject* old = s.current;
  s.current = nullptr;
  s.window = nullptr;
  s.promised.clear();
  return old;
}

bool OleClipIsBitmapFormat(UINT format) { return format == CF_BITMAP || format == CF_PALETTE; }

// Puts one format of the object on the (open) clipboard; false when the object cannot give it.
bool OleClipRender(IDataObject* obj, UINT format) {
  {
    auto& s = OleClip();
    std::lock_guard g(s.lock);
    std::erase(s.promised, format);
  }
  FORMATETC fe{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (FAILED(obj->GetData(&fe, &m))) return false;
  bool ok = false;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // A medium with an owner stays the owner's: the clipboard gets a copy.
    HGLOBAL h = m.pUnkForRelease ? OleDuplicateData(m.hGlobal, fe.cfFormat, GMEM_MOVEABLE) : m.hGlobal;
    if (h && SetClipboardData(format, h)) {
      ok = true;
      if (h == m.hGlobal) m.hGlobal = nullptr;
    } else if (h && h != m.hGlobal) {
      GlobalFree(h);
    }
  }
  ReleaseStgMedium(&m);
  return ok;
}

void OleClipRenderPromised(IDataObject* obj) {
  std::vector<UINT> formats;
  {
    auto& s = OleClip();
    std::lock_guard g(s.lock);
    formats = s.promised;
  }
  for (UINT f : formats) OleClipRender(obj, f);
}

LRESULT CALLBACK OleClipWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_RENDERFORMAT:
      if (IDataObject* obj = OleClipCurrent(hwnd)) {
        OleClipRender(obj, static_cast<UINT>(wParam));
        obj->Release();
      }
      return 0;
    case WM_RENDERALLFORMATS:
      if (IDataObject* obj = OleClipCurrent(hwnd)) {
        if (OpenClipboard(hwnd)) {
          OleClipRenderPromised(obj);
          CloseClipboard();
        }
        obj->Release();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      // Someone else emptied the clipboard: the object is no longer on it.
      if (IDataObject* old = OleClipForget(hwnd)) old->Release();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND OleClipWindow() {
  if (t_oleThread.clipWindow && IsWindow(t_oleThread.clipWindow)) return t_oleThread.clipWindow;
  t_oleThread.clipWindow = com::ole_detail::CreateHiddenWindow(u"VeldraOleClipboard", OleClipWndProc);
  return t_oleThread.clipWindow;
}

// Reads the window system's clipboard; other media than global memory come from the object that
// OleSetClipboard put there, while it is there.
class OleClipboardReader final : public com::SingleInterface<IDataObject> {
 public:
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* medium) override {
    if (!fe || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    if (fe->ptd || (fe->dwAspect && fe->dwAspect != DVASPECT_CONTENT)) return DV_E_FORMATETC;
    if (!(fe->tymed & TYMED_HGLOBAL)) {
      IDataObject* source = OleClipCurrent(nullptr);
      if (!source) return DV_E_TYMED;
      const HRESULT hr = source->GetData(fe, medium);
      source->Release();
      return hr;
    }
    if (OleClipIsBitmapFormat(fe->cfFormat)) return DV_E_FORMATETC;
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    HRESULT hr = DV_E_FORMATETC;
    if (HANDLE h = GetClipboardData(fe->cfFormat)) {
      HGLOBAL copy = OleDuplicateData(h, fe->cfFormat, GMEM_MOVEABLE);
      if (copy) {
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        hr = S_OK;
      } else {
        hr = E_OUTOFMEMORY;
      }
    }
    CloseClipboard();
    return hr;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!fe) return E_INVALIDARG;
    if (fe->ptd || (fe->dwAspect && fe->dwAspect != DVASPECT_CONTENT)) return DV_E_FORMATETC;
    if (OleClipIsBitmapFormat(fe->cfFormat) || !IsClipboardFormatAvailable(fe->cfFormat)) return DV_E_FORMATETC;
    return (fe->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    std::vector<FORMATETC> formats;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
      if (!OleClipIsBitmapFormat(f))
        formats.push_back({static_cast<CLIPFORMAT>(f), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    CloseClipboard();
    return com::CreateFormatEnumerator(static_cast<UINT>(formats.size()), formats.data(), out);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~OleClipboardReader() = default;
};

}  // namespace

namespace com::ole_detail {

bool ThreadInitialized() { return t_oleThread.initCount > 0; }

HWND CreateHiddenWindow(const char16_t* className, WNDPROC proc) {
  static std::mutex lock;
  static std::set<std::u16string> registered;
  {
    std::lock_guard g(lock);
    if (registered.insert(className).second) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = className;
      RegisterClassW(&wc);
    }
  }
  return CreateWindowExW(0, className, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace com::ole_detail

HRESULT OleInitialize(LPVOID) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  ++t_oleThread.initCount;
  return hr;
}

void OleUninitialize() {
  if (t_oleThread.initCount == 0) return;
  if (--t_oleThread.initCount == 0) {
    if (HWND w = t_oleThread.clipWindow) {
      if (IDataObject* mine = OleClipCurrent(w)) {
        mine->Release();
        OleFlushClipboard();
      }
      DestroyWindow(w);
      t_oleThread.clipWindow = nullptr;
    }
  }
  CoUninitialize();
}

HRESULT OleSetClipboard(IDataObject* pDataObj) {
  if (t_oleThread.initCount == 0) return CO_E_NOTINITIALIZED;
  HWND window = OleClipWindow();
  if (!window) return E_OUTOFMEMORY;

  // The formats first, so that a failing object leaves the clipboard as it was.
  std::vector<UINT> formats;
  if (pDataObj) {
    IEnumFORMATETC* e = nullptr;
    HRESULT hr = pDataObj->EnumFormatEtc(DATADIR_GET, &e);
    if (FAILED(hr)) return hr;
    if (!e) return E_UNEXPECTED;
    FORMATETC fe{};
    while (e->Next(1, &fe, nullptr) == S_OK) {
      if ((fe.tymed & TYMED_HGLOBAL) && fe.cfFormat &&
          std::find(formats.begin(), formats.end(), fe.cfFormat) == formats.end())
        formats.push_back(fe.cfFormat);
    }
    e->Release();
  }

  if (!OpenClipboard(window)) return CLIPBRD_E_CANT_OPEN;
  // Emptying tells the previous owner (perhaps this window, releasing its object) that it lost it.
  if (!EmptyClipboard()) {
    CloseClipboard();
    return CLIPBRD_E_CANT_EMPTY;
  }
  HRESULT hr = S_OK;
  if (pDataObj) {
    pDataObj->AddRef();
    {
      auto& s = OleClip();
      std::lock_guard g(s.lock);
      s.current = pDataObj;
      s.window = window;
      s.promised = formats;
    }
    // A promise gives back its null handle: only the error code tells a failure.
    for (UINT f : formats) {
      SetLastError(ERROR_SUCCESS);
      if (!SetClipboardData(f, nullptr) && GetLastError() != ERROR_SUCCESS) hr = CLIPBRD_E_CANT_SET;
    }
  }
  if (!CloseClipboard() && SUCCEEDED(hr)) hr = CLIPBRD_E_CANT_CLOSE;
  return hr;
}

HRESULT OleGetClipboard(IDataObject** ppDataObj) {
  if (!ppDataObj) return E_INVALIDARG;
  *ppDataObj = nullptr;
  if (t_oleThread.initCount == 0) return CO_E_NOTINITIALIZED;
  *ppDataObj = new OleClipboardReader;
  return S_OK;
}

HRESULT OleFlushClipboard() {
  HWND window = t_oleThread.clipWindow;
  if (!window) return S_OK;
  IDataObject* obj = OleClipCurrent(window);
  if (!obj) return S_OK;
  HRESULT hr = S_OK;
  if (OpenClipboard(window)) {
    OleClipRenderPromised(obj);
    if (!CloseClipboard()) hr = CLIPBRD_E_CANT_CLOSE;
  } else {
    hr = CLIPBRD_E_CANT_OPEN;
  }
  obj->Release();
  if (SUCCEEDED(hr))
    if (IDataObject* old = OleClipForget(window)) old->Release();
  return hr;
}

HRESULT OleIsCurrentClipboard(IDataObject* pDataObj) {
  if (!pDataObj) return S_FALSE;
  auto& s = OleClip();
  std::lock_guard g(s.lock);
  return s.current == pDataObj ? S_OK : S_FALSE;
}
