// The drawing object: a small embeddable server (a filled rectangle with a line of centred text)
// linked into the library and registered on request. In place it edits its text in an edit
// window over the item's rectangle; opened, it shows through its client site.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "com/oleobj.h"
#include "com/ref_counted.h"
#include "ole_pres.h"
#include "win32/byte_order.h"
#include "win32/clipboard.h"
#include "win32/edit.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/global_copy.h"
#include "win32/globalmem.h"
#include "win32/registry.h"
#include "win32/input.h"
#include "win32/scoped_hkey.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/winuser.h"
#include "win32/scoped_gdi.h"

namespace {

// Written as the InprocServer32 value and passed to RegisterLinkedServer and
// UnregisterLinkedServer; these uses have to agree on one name.
constexpr char16_t kDrawObjModule[] = u"veldra_drawobj";
// Save writes it low byte first, so the stream begins with the bytes 56 44 52 57, which read VDRW
// in ASCII.
constexpr std::uint32_t kDrawObjMagic = 0x57524456;  // "VDRW"
// Counted in UTF-16 units, not bytes. SetData, Sync and Parse enforce it.
constexpr std::size_t kDrawObjMaxText = 4096;

std::atomic<long> g_drawObjCount{0};

// Holds a text, two colours and an extent, and derives its pictures from them on demand: Render
// draws an enhanced metafile, which GetData hands out or converts. Edits arrive through SetData,
// or from the edit window through Sync; both end in SetText and Changed, which marks the object
// dirty and tells the advise sinks that the view is out of date. While edit_ is non-null the
// window may hold newer text than text_, until Sync copies it.
class DrawingObject final : public com::RefCounted<IOleObject, IDataObject, IPersistStorage, IOleInPlaceObject> {
 public:
  DrawingObject() { ++g_drawObjCount; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Each base interface has its own address within the object. IUnknown is answered with the
    // IOleObject one each time, because COM compares objects by their IUnknown pointer.
    if (riid == IID_IUnknown || riid == IID_IOleObject)
      *ppv = static_cast<IOleObject*>(this);
    else if (riid == IID_IDataObject)
      *ppv = static_cast<IDataObject*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStorage)
      *ppv = static_cast<IPersistStorage*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
      *ppv = static_cast<IOleInPlaceObject*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // ---- IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference midway.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** pp) override {
    if (!pp) return E_POINTER;
    *pp = site_;
    if (site_) site_->AddRef();
    return S_OK;
  }
  HRESULT Close(DWORD) override {
    InPlaceDeactivate();
    // shown_ is set only by the open branch of DoVerb, so this call answers an earlier
    // OnShowWindow(TRUE). An object that was only edited in place gets none.
    if (shown_ && site_) site_->OnShowWindow(FALSE);
    shown_ = false;
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* active, HWND parent, const RECT* pos) override {
    IOleClientSite* site = active ? active : site_;
    switch (verb) {
      case OLEIVERB_HIDE:
        InPlaceDeactivate();
        if (shown_ && site) site->OnShowWindow(FALSE);
        shown_ = false;
        return S_OK;
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE:
        // In-place editing needs a site, a parent window and a rectangle. When one is missing or
        // the site refuses, the primary and show verbs fall through to opening, while the two
        // in-place verbs report that they cannot run now.
        if (site && parent && pos && ActivateInPlace(site, parent, *pos)) return S_OK;
        if (verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_UIACTIVATE) return OLEOBJ_S_CANNOT_DOVERB_NOW;
        [[fallthrough]];
      case 1:
      case OLEIVERB_OPEN:
        if (site) {
          site->ShowObject();
          site->OnShowWindow(TRUE);
        }
        shown_ = true;
        return S_OK;
      default:
        return verb > 1 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size || size->cx <= 0 || size->cy <= 0) return E_INVALIDARG;
    extent_ = *size;
    Changed();
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return S_OK;
  }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = com::CLSID_DrawingObject;
    return S_OK;
  }
  HRESULT EnumVerbs(IEnumOLEVERB** pp) override {
    // OLE_S_USEREG sends the caller to the Verb keys that RegisterDrawingObjectServer writes;
    // OleHandler::EnumVerbs acts on it.
    if (pp) *pp = nullptr;
    return OLE_S_USEREG;
  }
  HRESULT GetUserType(DWORD form, LPOLESTR* out) override { return OleRegGetUserType(com::CLSID_DrawingObject, form, out); }
  HRESULT Advise(IAdviseSink* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

  // ---- IDataObject
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* medium) override {
    if (!fe || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    // Past this check the format is text or one that IsPictureFormat accepts, so whatever is
    // neither text nor a metafile ends in RenderDib.
    if (HRESULT hr = QueryGetData(fe); FAILED(hr)) return hr;
    if (fe->cfFormat == CF_UNICODETEXT) {
      HGLOBAL h = win32::GlobalCopyOf(text_.c_str(), (text_.size() + 1) * sizeof(char16_t));
      if (!h) return E_OUTOFMEMORY;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = h;
      return S_OK;
    }
    HENHMETAFILE emf = Render();
    if (!emf) return E_OUTOFMEMORY;
    STGMEDIUM m{};
    m.tymed = TYMED_ENHMF;
    m.hEnhMetaFile = emf;
    // The metafile handle goes to the caller with the medium, so it is not released on this path;
    // the other paths release m below.
    if (fe->cfFormat == CF_ENHMETAFILE) {
      *medium = m;
      return S_OK;
    }
    com::pres::Presentation p;
    bool ok = com::pres::FromMedium(CF_ENHMETAFILE, m, &p);
    ReleaseStgMedium(&m);
    if (!ok) return E_OUTOFMEMORY;
    if (fe->cfFormat == CF_METAFILEPICT) {
      // p.data holds enhanced metafile bytes at this point. GetWinMetaFileBits is called twice on
      // the rebuilt metafile, first for the size and then for the data.
      HENHMETAFILE again = SetEnhMetaFileBits(static_cast<UINT>(p.data.size()), p.data.data());
      UINT n = GetWinMetaFileBits(again, 0, nullptr, MM_ANISOTROPIC, nullptr);
      p.data.assign(n, 0);
      GetWinMetaFileBits(again, n, p.data.data(), MM_ANISOTROPIC, nullptr);
      DeleteEnhMetaFile(again);
      p.format = CF_METAFILEPICT;
      return com::pres::ToMedium(p, medium);
    }
    return RenderDib(medium);
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!fe) return E_INVALIDARG;
    if (fe->dwAspect && fe->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    DWORD tymed = fe->cfFormat == CF_UNICODETEXT ? TYMED_HGLOBAL : com::pres::TymedOf(fe->cfFormat);
    if (fe->cfFormat != CF_UNICODETEXT && !com::pres::IsPictureFormat(fe->cfFormat)) return DV_E_FORMATETC;
    // tymed is a bit set: the caller may accept several media, and one match is enough.
    return (fe->tymed & tymed) ? S_OK : DV_E_TYMED;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL release) override {
    if (!fe || !medium) return E_INVALIDARG;
    if (fe->cfFormat != CF_UNICODETEXT || medium->tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
    // GlobalSize can be larger than the size once asked for, so n is only an upper bound. The text
    // ends at the first null or, without one, after n units.
    const SIZE_T n = GlobalSize(medium->hGlobal) / 2;
    const auto* p = static_cast<const char16_t*>(GlobalLock(medium->hGlobal));
    if (!p) return E_INVALIDARG;
    std::u16string text(p, std::find(p, p + n, u'\0'));
    GlobalUnlock(medium->hGlobal);
    if (release) ReleaseStgMedium(medium);
    if (text.size() > kDrawObjMaxText) return E_INVALIDARG;
    SetText(std::move(text));
    return S_OK;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** pp) override {
    if (!pp) return E_POINTER;
    FORMATETC formats[] = {{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF},
                           {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT},
                           {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                           {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    // Text is the only format SetData takes, so the other direction gets just the last element.
    // formats + 3 depends on CF_UNICODETEXT staying there.
    return direction == DATADIR_GET ? com::CreateFormatEnumerator(4, formats, pp)
                                    : com::CreateFormatEnumerator(1, formats + 3, pp);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  // ---- IPersistStorage: one "Contents" stream.
  HRESULT GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT InitNew(IStorage* stg) override {
    if (!stg) return E_INVALIDARG;
    Hold(stg);
    dirty_ = true;
    return S_OK;
  }
  HRESULT Load(IStorage* stg) override {
    if (!stg) return E_INVALIDARG;
    IStream* stm = nullptr;
    HRESULT hr = stg->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stm);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> bytes;
    // The limit is the longest stream Parse accepts: 28 header bytes and 4096 two-byte units, 8220
    // in all.
    bool ok = com::pres::ReadStream(stm, &bytes, 28 + kDrawObjMaxText * 2);
    stm->Release();
    // Parse assigns members only after its checks, so a bad stream leaves the object with its
    // former content and storage.
    if (!ok || !Parse(bytes)) return STG_E_DOCFILECORRUPT;
    Hold(stg);
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(IStorage* stg, BOOL) override {
    if (!stg) return E_INVALIDARG;
    // Text typed in place may still be only in the edit window; it is taken over before anything
    // is written.
    Sync();
    std::vector<BYTE> out;
    // Writes 32 bits low byte first, whatever the machine's byte order. The calls below fix the
    // offsets Parse reads: magic at 0, the constant 1 at 4, fill at 8, ink at 12, width at 16,
    // height at 20, text length at 24, and the text from 28.
    auto put = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    put(kDrawObjMagic);
    put(1);
    put(fill_);
    put(ink_);
    put(static_cast<std::uint32_t>(extent_.cx));
    put(static_cast<std::uint32_t>(extent_.cy));
    put(static_cast<std::uint32_t>(text_.size()));
    for (char16_t c : text_) out.push_back(static_cast<BYTE>(c)), out.push_back(static_cast<BYTE>(c >> 8));
    return com::pres::WriteStream(stg, u"Contents", out);
  }
  HRESULT SaveCompleted(IStorage* stg) override {
    if (stg) Hold(stg);
    dirty_ = false;
    return S_OK;
  }
  HRESULT HandsOffStorage() override {
    if (stg_) stg_->Release();
    stg_ = nullptr;
    return S_OK;
  }

  // ---- IOleInPlaceObject
  HRESULT GetWindow(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = edit_;
    return edit_ ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    if (!edit_) return S_OK;
    // The text must be read before DestroyWindow takes it away. edit_ is cleared before the site
    // is told, so a nested call from the site returns at the first test.
    Sync();
    DestroyWindow(edit_);
    edit_ = nullptr;
    if (inPlaceSite_) {
      inPlaceSite_->OnInPlaceDeactivate();
      inPlaceSite_->Release();
      inPlaceSite_ = nullptr;
    }
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* pos, const RECT*) override {
    if (!pos) return E_INVALIDARG;
    if (edit_) MoveWindow(edit_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
  }

 private:
  ~DrawingObject() {
    InPlaceDeactivate();
    if (site_) site_->Release();
    if (stg_) stg_->Release();
    --g_drawObjCount;
  }

  void Hold(IStorage* stg) {
    stg->AddRef();
    if (stg_) stg_->Release();
    stg_ = stg;
  }

  bool Parse(const std::vector<BYTE>& b) {
    auto get = [&b](std::size_t at) { return win32::GetLe32(b.data() + at); };
    // The size test has to stay first, since get reads without checking bounds.
    if (b.size() < 28 || get(0) != kDrawObjMagic || get(4) != 1) return false;
    std::uint32_t n = get(24);
    auto cx = static_cast<LONG>(get(16)), cy = static_cast<LONG>(get(20));
    // n is limited before it enters the size, and the size must match exactly: seven characters
    // need 28 + 7 * 2 = 42 bytes.
    if (n > kDrawObjMaxText || b.size() != 28 + std::size_t{n} * 2 || cx <= 0 || cy <= 0 || cx > 100000 || cy > 100000)
      return false;
    fill_ = get(8);
    ink_ = get(12);
    extent_ = {cx, cy};
    text_.clear();
    for (std::uint32_t i = 0; i < n; ++i) text_.push_back(static_cast<char16_t>(b[28 + 2 * i] | (b[29 + 2 * i] << 8)));
    return true;
  }

  // The picture at 96 dpi: the rectangle filled and framed, the text centred in it.
  HENHMETAFILE Render() {
    // CreateEnhMetaFileW takes its frame in hundredths of a millimetre, the unit of extent_, so
    // nothing is converted here.
    RECT frame{0, 0, extent_.cx, extent_.cy};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!dc) return nullptr;
    // 2540 of these units make an inch, and adding 1270, half of that, rounds to the nearest
    // pixel. The default extent of 5080 by 2540 gives 192 by 96.
    RECT r{0, 0, static_cast<LONG>((extent_.cx * 96 + 1270) / 2540), static_cast<LONG>((extent_.cy * 96 + 1270) / 2540)};
    {
      // The block closes before CloseEnhMetaFile because the destructors need an open dc. They run
      // in reverse order: the old pen and brush are selected back first, and only then are the new
      // ones deleted.
      const win32::ScopedGdiObject brush(CreateSolidBrush(fill_));
      const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 2, ink_));
      const win32::ScopedSelectObject with_brush(dc, brush.get());
      const win32::ScopedSelectObject with_pen(dc, pen.get());
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ink_);
      DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    return CloseEnhMetaFile(dc);
  }

  HRESULT RenderDib(STGMEDIUM* medium) {
    HENHMETAFILE emf = Render();
    if (!emf) return E_OUTOFMEMORY;
    HGLOBAL dib = com::PackedDibOfEnhMetaFile(emf);
    DeleteEnhMetaFile(emf);
    if (!dib) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = dib;
    return S_OK;
  }

  // A false result lets DoVerb fall back to opening or report failure. Activating again only moves
  // the window that is already there.
  bool ActivateInPlace(IOleClientSite* site, HWND parent, const RECT& pos) {
    if (edit_) {
      SetObjectRects(&pos, &pos);
      return true;
    }
    IOleInPlaceSite* ip = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ip)))) return false;
    if (ip->CanInPlaceActivate() != S_OK) {
      ip->Release();
      return false;
    }
    // The site is told before the window exists, so a failed CreateWindowExW has to be balanced
    // with OnInPlaceDeactivate.
    ip->OnInPlaceActivate();
    edit_ = CreateWindowExW(0, u"Edit", text_.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_CENTER, pos.left, pos.top,
                            pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, nullptr, nullptr);
    if (!edit_) {
      ip->OnInPlaceDeactivate();
      ip->Release();
      return false;
    }
    // Keeps the reference that QueryInterface gave; InPlaceDeactivate releases it.
    inPlaceSite_ = ip;
    SetFocus(edit_);
    return true;
  }

  // Takes the text typed in place.
  void Sync() {
    if (!edit_) return;
    int n = GetWindowTextLengthW(edit_);
    std::u16string text(static_cast<std::size_t>(std::max(n, 0)) + 1, u'\0');
    // The count includes the terminating null, hence a buffer of n + 1 units that is then cut back
    // to n.
    GetWindowTextW(edit_, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    // Equal text is skipped so that a mere save or deactivation does not mark the object dirty.
    // Text over the limit is not taken, and text_ keeps its earlier value.
    if (text != text_ && text.size() <= kDrawObjMaxText) SetText(std::move(text));
  }

  void SetText(std::u16string text) {
    text_ = std::move(text);
    if (edit_) {
      std::u16string shown(GetWindowTextLengthW(edit_) + 1, u'\0');
      GetWindowTextW(edit_, shown.data(), static_cast<int>(shown.size()));
      shown.resize(shown.size() - 1);
      // Text that came from the window through Sync is equal here, and the window is left alone;
      // setting it again would reset the user's caret.
      if (shown != text_) SetWindowTextW(edit_, text_.c_str());
    }
    Changed();
  }

  void Changed() {
    // Set before the sinks are told, so one that asks IsDirty during the call gets the new answer.
    // A handler reacts to the notice by fetching fresh pictures through GetData.
    dirty_ = true;
    sinks_.Tell([](IAdviseSink* sink) { sink->OnViewChange(DVASPECT_CONTENT, -1); });
  }

  COLORREF fill_ = RGB(255, 236, 160);
  COLORREF ink_ = RGB(0, 0, 128);
  SIZEL extent_{5080, 2540};
  std::u16string text_ = u"Drawing";
  IStorage* stg_ = nullptr;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  HWND edit_ = nullptr;
  bool dirty_ = false;
  bool shown_ = false;
  com::pres::AdviseSinkList sinks_;
};

// The one instance is a static in DrawObjGetClassObject, so the reference counts are constants and
// Release deletes nothing.
class DrawingObjectFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return com::AnswerOneInterface<IClassFactory>(this, riid, ppv); }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* obj = new DrawingObject;
    // QueryInterface adds the caller's reference and the Release after it gives up the one from
    // creation. When the interface is not supported, that Release destroys the object.
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

HRESULT DrawObjGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  static DrawingObjectFactory factory;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != com::CLSID_DrawingObject) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

HRESULT DrawObjCanUnload() { return g_drawObjCount == 0 ? S_OK : S_FALSE; }

// A null value name sets the key's default value. RegCreateKeyExW opens a key that already exists,
// so registering again overwrites the old values.
bool DrawObjWrite(const std::u16string& key, const char16_t* value, const std::u16string& text) {
  win32::ScopedHKey h;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  LSTATUS s = RegSetValueExW(h.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  h.reset();
  return s == ERROR_SUCCESS;
}

}  // namespace

namespace com {

HRESULT RegisterDrawingObjectServer() {
  const std::u16string clsid = GuidToString(CLSID_DrawingObject);
  const std::u16string key = u"CLSID\\" + clsid;
  // The chain stops at the first write that fails, and the server is linked only after all keys
  // are in place.
  const bool ok = DrawObjWrite(key, nullptr, u"Veldra Drawing Object") &&
                  DrawObjWrite(key + u"\\InprocServer32", nullptr, kDrawObjModule) &&
                  DrawObjWrite(key + u"\\ProgID", nullptr, u"Veldra.DrawingObject") &&
                  DrawObjWrite(key + u"\\AuxUserType\\2", nullptr, u"Drawing") &&
                  DrawObjWrite(key + u"\\AuxUserType\\3", nullptr, u"Veldra") &&
                  DrawObjWrite(key + u"\\Verb\\0", nullptr, u"&Edit,0,2") &&
                  DrawObjWrite(key + u"\\Verb\\1", nullptr, u"&Open,0,2") &&
                  DrawObjWrite(key + u"\\MiscStatus", nullptr, u"0") && DrawObjWrite(key + u"\\Insertable", nullptr, u"") &&
                  DrawObjWrite(u"Veldra.DrawingObject", nullptr, u"Veldra Drawing Object") &&
                  DrawObjWrite(u"Veldra.DrawingObject\\CLSID", nullptr, clsid) &&
                  DrawObjWrite(u"Veldra.DrawingObject\\Insertable", nullptr, u"");
  if (!ok) return SELFREG_E_CLASS;
  RegisterLinkedServer(kDrawObjModule, DrawObjGetClassObject, DrawObjCanUnload);
  return S_OK;
}

void UnregisterDrawingObjectServer() {
  // The whole tree goes, so a new subkey under either root needs no change here.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidToString(CLSID_DrawingObject)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Veldra.DrawingObject");
  UnregisterLinkedServer(kDrawObjModule);
}

}  // namespace com
