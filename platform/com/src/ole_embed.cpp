// The handler of embedded objects (see com/oleobj.h): presentation cache, storage, the server
// when it runs, and the creation, loading, saving, running and drawing functions over it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "com/oleobj.h"
#include "com/ref_counted.h"
#include "com/taskmem.h"
#include "ole_pres.h"
#include "win32/clipboard.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/global_copy.h"
#include "win32/globalmem.h"
#include "win32/path_map.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"
#include "win32/read_file.h"

namespace com {

// The number behind a format name is assigned at run time, so it is registered on first use and
// kept in a function static. The two functions below work the same way.
CLIPFORMAT EmbedSourceFormat() {
  static const auto cf = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Embed Source"));
  return cf;
}
CLIPFORMAT EmbeddedObjectFormat() {
  static const auto cf = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Embedded Object"));
  return cf;
}
CLIPFORMAT ObjectDescriptorFormat() {
  static const auto cf = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Object Descriptor"));
  return cf;
}

}  // namespace com

namespace {

using com::pres::Presentation;

constexpr int kEmbedMaxPresentations = 64;
// 256 << 20 is 268435456 bytes, the limit Load sets for reading one presentation stream.
constexpr std::size_t kEmbedMaxPresBytes = std::size_t{256} << 20;
// The preference order for choosing a picture. BestPicture, EmbedPictureOf, OleCreate and
// OleQueryCreateFromData walk it from the front and stop at the first match, so reordering it
// changes which picture is drawn, cached or imported.
constexpr CLIPFORMAT kEmbedPictureOrder[] = {CF_ENHMETAFILE, CF_METAFILEPICT, CF_DIB};

// Objects of these classes are a picture without a server. The constructor and Load of OleHandler
// store the answer in static_, which makes Run do nothing and makes verbs and SetData fail with
// OLE_E_STATIC.
bool IsStaticClass(REFCLSID c) {
  return c == CLSID_StaticDib || c == CLSID_StaticMetafile || c == CLSID_Picture_EnhMetafile;
}

// A fresh temporary file name (the file exists, empty); empty when none could be made.
std::string EmbedTempFile() {
  std::string path = (std::filesystem::temp_directory_path() / "veldra-embed-XXXXXX").string();
  // mkstemp replaces the six X characters in place, so path holds the real name after the call.
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  return path;
}

// The bytes of a storage written as a compound file of its own.
HRESULT EmbedStorageBytes(IStorage* stg, std::vector<BYTE>* out) {
  const std::string path = EmbedTempFile();
  if (path.empty()) return STG_E_INSUFFICIENTMEMORY;
  IStorage* file = nullptr;
  // The temporary file already exists, so STGM_CREATE is needed to replace it.
  HRESULT hr = StgCreateDocfile(win32::Utf8ToUtf16(path).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                &file);
  if (SUCCEEDED(hr)) hr = stg->CopyTo(0, nullptr, nullptr, file);
  if (SUCCEEDED(hr)) hr = file->Commit(STGC_DEFAULT);
  // The storage was opened for exclusive use and has to be closed before the file is read back as
  // plain bytes.
  if (file) file->Release();
  if (SUCCEEDED(hr)) {
    if (!win32::ReadWholeFile(path, *out)) hr = STG_E_READFAULT;
  }
  std::remove(path.c_str());
  return hr;
}

// A storage (read only) over compound-file bytes.
HRESULT EmbedStorageFromBytes(const BYTE* data, std::size_t size, IStorage** out) {
  const std::string path = EmbedTempFile();
  if (path.empty()) return STG_E_INSUFFICIENTMEMORY;
  {
    // The inner block closes the stream, and so flushes it, before StgOpenStorage reads the file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  HRESULT hr = StgOpenStorage(win32::Utf8ToUtf16(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, out);
  std::remove(path.c_str());  // the storage holds the file's contents
  return hr;
}

// Each class returned here is one IsStaticClass accepts, so a handler built with it is static.
// Anything but the two metafile formats maps to the DIB class.
CLSID StaticClassOf(CLIPFORMAT cf) {
  if (cf == CF_ENHMETAFILE) return CLSID_Picture_EnhMetafile;
  if (cf == CF_METAFILEPICT) return CLSID_StaticMetafile;
  return CLSID_StaticDib;
}

// The index -1 asks for the whole picture, and the medium follows from the format.
FORMATETC PictureFormatEtc(CLIPFORMAT cf, DWORD aspect) {
  return FORMATETC{cf, nullptr, aspect, -1, com::pres::TymedOf(cf)};
}

class OleHandler;

// What a running server tells its handler.
class HandlerServerSink final : public IAdviseSink {
 public:
  explicit HandlerServerSink(OleHandler* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return com::AnswerOneInterface<IAdviseSink>(this, riid, ppv); }
  ULONG AddRef() override;
  ULONG Release() override;
  void OnDataChange(FORMATETC*, STGMEDIUM*) override;
  void OnViewChange(DWORD aspect, LONG lindex) override;
  void OnRename(IUnknown*) override {}
  void OnSave() override;
  void OnClose() override;

 private:
  OleHandler* owner_;
};

// The IOleCache face of an OleHandler, which holds it as its member cacheFace_. Reference counting
// and QueryInterface go to the owner, so the face shares the handler's lifetime and needs no count
// of its own.
class HandlerCache final : public IOleCache {
 public:
  explicit HandlerCache(OleHandler* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Cache(FORMATETC* pformatetc, DWORD advf, DWORD* pdwConnection) override;
  HRESULT Uncache(DWORD dwConnection) override;
  HRESULT EnumCache(IEnumSTATDATA** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitCache(IDataObject* pDataObject) override;
  HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;

 private:
  OleHandler* owner_;
};

// Stands between a container and the server of an embedded object. The cache holds pictures that
// can be drawn with no server; Run creates the server, and from then on data requests go to it.
// srvOle_, srvPersist_ and srvData_ are set together in Run and cleared together in StopServer, so
// code may test whichever it needs; srvView_ can stay null. The server's notices come back through
// serverSink_ and refill the cache, so the pictures outlast the server.
class OleHandler final
    : public com::RefCounted<IOleObject, IDataObject, IPersistStorage, IViewObject2, IRunnableObject> {
 public:
  // CacheFormat adds an entry without a picture; filled turns true once FillFrom or SetCacheData
  // supplies one. Load and AddFilled add entries that are filled from the start. GetData, Draw and
  // SaveInto pass over the unfilled ones.
  struct Entry {
    Presentation p;
    DWORD connection = 0;
    int streamIndex = -1;  // the "\2OlePresNNN" it was read from or last written to
    bool filled = false;
    bool dirty = false;
  };

  explicit OleHandler(REFCLSID clsid) : clsid_(clsid), static_(IsStaticClass(clsid)) {}

  // ---- IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOleObject)
      *ppv = static_cast<IOleObject*>(this);
    else if (riid == IID_IDataObject)
      *ppv = static_cast<IDataObject*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStorage)
      *ppv = static_cast<IPersistStorage*>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2)
      *ppv = static_cast<IViewObject2*>(this);
    else if (riid == IID_IRunnableObject)
      *ppv = static_cast<IRunnableObject*>(this);
    else if (riid == IID_IOleCache)
      *ppv = static_cast<IOleCache*>(&cacheFace_);
    else if ((riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) && srvOle_)
      return srvOle_->QueryInterface(riid, ppv);  // in place, the server's own window answers
    else
      return E_NOINTERFACE;
    // The count is the handler's own for each interface that gets here, cacheFace_ included. The
    // in-place branch has already returned with a reference counted by the server.
    AddRef();
    return S_OK;
  }

  // ---- IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    site_ = site;
    // Without a server the site is only stored, and Run hands it to the server it creates later.
    if (srvOle_) srvOle_->SetClientSite(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** pp) override {
    return site_.CopyTo(pp);
  }
  HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR obj) override { return srvOle_ ? srvOle_->SetHostNames(app, obj) : S_OK; }
  HRESULT Close(DWORD saveOption) override {
    if (!srvOle_) return S_OK;
    // The cache is refreshed while the server can still be asked. After StopServer these pictures
    // are what Draw and GetData have left.
    UpdateCacheFromServer();
    // SaveObject asks the container to save this object, which leads back to Save. The server must
    // still be running then, to write its own data.
    if (saveOption == OLECLOSE_SAVEIFDIRTY && site_ && srvPersist_->IsDirty() == S_OK) site_->SaveObject();
    {
      // The extra reference keeps the server alive through both calls, even if a callback during
      // Close makes the handler drop srvOle_.
      const CComPtr<IOleObject> server = srvOle_;
      server->Close(OLECLOSE_NOSAVE);
      StopServer();
    }
    sinks_.Tell([](IAdviseSink* sink) { sink->OnClose(); });
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite, HWND hwndParent, const RECT* pos) override {
    if (static_) return OLE_E_STATIC;
    // Run returns at once when a server is already there. After it succeeds srvOle_ is set, since
    // static objects were turned away above.
    if (HRESULT hr = Run(nullptr); FAILED(hr)) return hr;
    return srvOle_->DoVerb(verb, activeSite ? activeSite : site_.p, hwndParent, pos);
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (static_) return OLE_E_STATIC;
    return srvOle_ ? srvOle_->SetExtent(aspect, size) : OLE_E_NOTRUNNING;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override { return GetExtent(aspect, -1, nullptr, size); }
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override {
    if (!status) return E_POINTER;
    if (static_) {
      *status = OLEMISC_STATIC;
      return S_OK;
    }
    // With no server, or one that does not answer S_OK, the status comes from the registry entry
    // of the class.
    if (srvOle_ && srvOle_->GetMiscStatus(aspect, status) == S_OK) return S_OK;
    return OleRegGetMiscStatus(clsid_, aspect, status);
  }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
  }
  HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override {
    return srvOle_ ? srvOle_->InitFromData(data, creation, reserved) : OLE_E_NOTRUNNING;
  }
  HRESULT GetClipboardData(DWORD, IDataObject** pp) override;
  HRESULT EnumVerbs(IEnumOLEVERB** pp) override {
    if (static_) {
      if (pp) *pp = nullptr;
      return OLEOBJ_E_NOVERBS;
    }
    if (srvOle_) {
      HRESULT hr = srvOle_->EnumVerbs(pp);
      // OLE_S_USEREG is a success code, so it has to be compared by value. It leads to the
      // registry's verb list, as does a server without the method.
      if (hr != OLE_S_USEREG && hr != E_NOTIMPL) return hr;
    }
    return OleRegEnumVerbs(clsid_, pp);
  }
  HRESULT Update() override {
    if (!srvOle_) return static_ ? S_OK : OLE_E_NOTRUNNING;
    srvOle_->Update();
    UpdateCacheFromServer();
    return S_OK;
  }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserType(DWORD form, LPOLESTR* out) override {
    if (!out) return E_POINTER;
    if (static_) {
      *out = com::pres::TaskString(u"Picture");
      return *out ? S_OK : E_OUTOFMEMORY;
    }
    return OleRegGetUserType(clsid_, form, out);
  }
  HRESULT Advise(IAdviseSink* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }

  // ---- IDataObject
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* medium) override {
    if (!fe || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    // A running server answers even for formats the cache holds, because its data are current.
    if (srvData_) return srvData_->GetData(fe, medium);
    const Entry* e = Find(fe->cfFormat, fe->dwAspect ? fe->dwAspect : DVASPECT_CONTENT);
    // OLE_E_NOTRUNNING tells the caller that the format may become available once the object runs.
    // A static object has no server to run, so it reports the format as unsupported.
    if (!e || !e->filled) return static_ ? DV_E_FORMATETC : OLE_E_NOTRUNNING;
    if (!(fe->tymed & com::pres::TymedOf(fe->cfFormat))) return DV_E_TYMED;
    return com::pres::ToMedium(e->p, medium);
  }
  HRESULT GetDataHere(FORMATETC* fe, STGMEDIUM* medium) override {
    return srvData_ ? srvData_->GetDataHere(fe, medium) : E_NOTIMPL;
  }
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!fe) return E_INVALIDARG;
    if (srvData_) return srvData_->QueryGetData(fe);
    const Entry* e = Find(fe->cfFormat, fe->dwAspect ? fe->dwAspect : DVASPECT_CONTENT);
    if (!e || !e->filled) return DV_E_FORMATETC;
    return (fe->tymed & com::pres::TymedOf(fe->cfFormat)) ? S_OK : DV_E_TYMED;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL release) override {
    if (static_) return OLE_E_STATIC;
    return srvData_ ? srvData_->SetData(fe, medium, release) : OLE_E_NOTRUNNING;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** pp) override {
    if (srvData_) return srvData_->EnumFormatEtc(direction, pp);
    if (!pp) return E_POINTER;
    std::vector<FORMATETC> formats;
    // Only filled entries can be read, and nothing can be set without a server, so the other
    // direction gets an empty enumeration.
    if (direction == DATADIR_GET)
      for (const Entry& e : cache_)
        if (e.filled) formats.push_back(PictureFormatEtc(e.p.format, e.p.aspect));
    return com::CreateFormatEnumerator(static_cast<UINT>(formats.size()), formats.data(), pp);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  // ---- IPersistStorage
  HRESULT GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
  HRESULT IsDirty() override {
    // Three places can hold unsaved changes: the handler's own flag, pictures not yet written, and
    // the running server. One of them is enough.
    if (dirty_) return S_OK;
    for (const Entry& e : cache_)
      if (e.dirty) return S_OK;
    if (srvPersist_ && srvPersist_->IsDirty() == S_OK) return S_OK;
    return S_FALSE;
  }
  HRESULT InitNew(IStorage* stg) override {
    if (!stg) return E_INVALIDARG;
    // InitNew and Load bind a storage only to a handler that has none. Later changes of storage go
    // through HandsOffStorage and SaveCompleted.
    if (storage_) return CO_E_ALREADYINITIALIZED;
    storage_ = stg;
    loaded_ = false;
    dirty_ = true;
    return S_OK;
  }
  HRESULT Load(IStorage* stg) override {
    if (!stg) return E_INVALIDARG;
    if (storage_) return CO_E_ALREADYINITIALIZED;
    // The class in the storage replaces the one given to the constructor, so static_ has to be
    // worked out again.
    ReadClassStg(stg, &clsid_);
    static_ = IsStaticClass(clsid_);
    for (int i = 0; i < kEmbedMaxPresentations; ++i) {
      IStream* stm = nullptr;
      // Streams are numbered from 0, and the first number that cannot be opened ends the search.
      if (FAILED(stg->OpenStream(com::pres::StreamName(i).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stm)))
        break;
      std::vector<BYTE> bytes;
      Entry e;
      // A presentation this library cannot read stays in the storage but is not drawn.
      if (com::pres::ReadStream(stm, &bytes, kEmbedMaxPresBytes) && com::pres::Parse(bytes.data(), bytes.size(), &e.p)) {
        e.filled = true;
        // With the number remembered, a later save rewrites this stream and does not add another.
        e.streamIndex = i;
        e.connection = nextConnection_++;
        cache_.push_back(std::move(e));
      }
      // The stream was opened for exclusive use, so it is released even when its content could not
      // be read.
      stm->Release();
    }
    storage_ = stg;
    loaded_ = true;
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(IStorage* stg, BOOL sameAsLoad) override {
    if (!stg) return E_INVALIDARG;
    HRESULT hr = SaveInto(stg, sameAsLoad);
    // Kept for SaveCompleted(nullptr): only a save into the object's own storage may clear the
    // dirty flags there.
    lastSaveSame_ = sameAsLoad && stg == storage_;
    return hr;
  }
  // Ends a save. With a new storage the object moves there and is clean. With null it is clean
  // only if the last Save went into its own storage; after a copy to somewhere else, the own
  // storage is still behind.
  HRESULT SaveCompleted(IStorage* newStg) override {
    if (newStg) {
      storage_ = newStg;
      loaded_ = true;
    }
    if (srvPersist_) srvPersist_->SaveCompleted(newStg);
    if (newStg || lastSaveSame_) {
      dirty_ = false;
      for (Entry& e : cache_) e.dirty = false;
    }
    sinks_.Tell([](IAdviseSink* sink) { sink->OnSave(); });
    return S_OK;
  }
  HRESULT HandsOffStorage() override {
    // The server lets go of the storage first, then the handler. SaveCompleted brings both the
    // next one.
    if (srvPersist_) srvPersist_->HandsOffStorage();
    storage_.Release();
    return S_OK;
  }

  // ---- IViewObject2
  HRESULT Draw(DWORD aspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTarget, HDC hdc,
               const RECTL* bounds, const RECTL* wbounds, BOOL (*cont)(ULONG_PTR), ULONG_PTR contArg) override {
    if (!bounds || !hdc) return E_INVALIDARG;
    // DrawingObject offers no view interface, so its picture is drawn from the cache below even
    // while it runs.
    if (srvView_) return srvView_->Draw(aspect, lindex, pvAspect, ptd, hdcTarget, hdc, bounds, wbounds, cont, contArg);
    const Entry* e = BestPicture(aspect);
    if (!e) return OLE_E_BLANK;
    RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
    return com::pres::Draw(e->p, hdc, r) ? S_OK : VIEW_E_DRAW;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, void** pp) override {
    if (pp) *pp = nullptr;
    return S_FALSE;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD* cookie) override {
    if (cookie) *cookie = 1;
    return S_OK;
  }
  HRESULT Unfreeze(DWORD) override { return S_OK; }
  HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override {
    // There is one view sink at a time: a new one replaces the old, and null removes it.
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewAdvf_ = advf;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override {
    if (aspects) *aspects = viewAspects_;
    if (advf) *advf = viewAdvf_;
    if (sink) viewSink_.CopyTo(sink);
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
    if (!size) return E_POINTER;
    // A running server's size wins over the one stored with the cached picture.
    if (srvOle_ && srvOle_->GetExtent(aspect, size) == S_OK) return S_OK;
    const Entry* e = BestPicture(aspect);
    if (!e) return OLE_E_BLANK;
    *size = e->p.size;
    return S_OK;
  }

  // ---- IRunnableObject
  HRESULT GetRunningClass(LPCLSID clsid) override { return GetUserClassID(clsid); }
  // Builds the server in local pointers and moves them to the members only after it was created,
  // queried and given its storage. On a failure the locals release themselves and the handler
  // stays not running, so Run can be tried again.
  HRESULT Run(void*) override {
    if (static_ || srvOle_) return S_OK;
    CComPtr<IOleObject> ole;
    HRESULT hr = CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&ole));
    if (FAILED(hr)) return hr;
    CComPtr<IPersistStorage> persist;
    CComPtr<IDataObject> data;
    hr = ole->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) hr = ole->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data));
    if (SUCCEEDED(hr) && storage_) hr = loaded_ ? persist->Load(storage_) : persist->InitNew(storage_);
    if (FAILED(hr)) return hr;
    srvOle_ = std::move(ole);
    srvPersist_ = std::move(persist);
    srvData_ = std::move(data);
    // This interface is optional: without it Draw falls back to the cached pictures.
    if (FAILED(srvOle_->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&srvView_)))) srvView_.p = nullptr;
    if (site_) srvOle_->SetClientSite(site_);
    // A failed Advise does not stop the object from running. The cookie 0 then tells StopServer
    // that there is nothing to unadvise.
    if (FAILED(srvOle_->Advise(&serverSink_, &serverCookie_))) serverCookie_ = 0;
    return S_OK;
  }
  // A static object needs no server and counts as running, in line with Run, which returns S_OK
  // for it.
  BOOL IsRunning() override { return srvOle_ || static_ ? TRUE : FALSE; }
  HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT SetContainedObject(BOOL) override { return S_OK; }

  // ---- the cache (through HandlerCache)
  HRESULT CacheFormat(const FORMATETC* fe, DWORD advf, DWORD* connection) {
    if (!fe) return E_INVALIDARG;
    if (connection) *connection = 0;
    if (!com::pres::IsPictureFormat(fe->cfFormat)) return DV_E_FORMATETC;
    const DWORD aspect = fe->dwAspect ? fe->dwAspect : DVASPECT_CONTENT;
    // Each pair of format and aspect has one entry. Asking for it again returns the existing
    // connection, with a success code that differs from S_OK.
    if (Entry* e = Find(fe->cfFormat, aspect)) {
      if (connection) *connection = e->connection;
      return CACHE_S_SAMECACHE;
    }
    Entry e;
    e.p.format = fe->cfFormat;
    e.p.aspect = aspect;
    e.p.advf = advf;
    e.connection = nextConnection_++;
    e.dirty = true;
    if (connection) *connection = e.connection;
    cache_.push_back(std::move(e));
    // The new entry is filled at once from a running server, so there is a picture to draw after
    // the server closes.
    if (srvData_) UpdateCacheFromServer();
    return S_OK;
  }
  HRESULT UncacheConnection(DWORD connection) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (it->connection == connection) {
        // The stream is removed too, or the next Load would bring the picture back.
        if (it->streamIndex >= 0 && storage_) storage_->DestroyElement(com::pres::StreamName(it->streamIndex).c_str());
        cache_.erase(it);
        return S_OK;
      }
    return OLE_E_NOCONNECTION;
  }
  HRESULT FillFrom(IDataObject* data) {
    if (!data) return E_INVALIDARG;
    bool any = false;
    for (Entry& e : cache_) {
      FORMATETC fe = PictureFormatEtc(e.p.format, e.p.aspect);
      STGMEDIUM m{};
      // A format the data object does not supply is skipped, and its entry keeps the picture it
      // had.
      if (FAILED(data->GetData(&fe, &m))) continue;
      // FromMedium works on a copy that starts with the entry's format, aspect and flags. When the
      // medium cannot be read, the old picture stays untouched.
      Presentation p = e.p;
      if (com::pres::FromMedium(e.p.format, m, &p)) {
        e.p = std::move(p);
        e.filled = e.dirty = true;
        any = true;
      }
      ReleaseStgMedium(&m);
    }
    // One notice covers the whole round, however many pictures were replaced.
    if (any) NotifyViewChange();
    return any ? S_OK : CACHE_E_NOCACHE_UPDATED;
  }
  HRESULT SetCacheData(const FORMATETC* fe, STGMEDIUM* medium, BOOL release) {
    if (!fe || !medium) return E_INVALIDARG;
    Entry* e = Find(fe->cfFormat, fe->dwAspect ? fe->dwAspect : DVASPECT_CONTENT);
    // Only formats that CacheFormat has added can be set. For others the function returns here and
    // leaves the medium to the caller.
    if (!e) return OLE_E_BLANK;
    Presentation p = e->p;
    const bool ok = com::pres::FromMedium(fe->cfFormat, *medium, &p);
    if (ok) {
      e->p = std::move(p);
      e->filled = e->dirty = true;
    }
    if (release) ReleaseStgMedium(medium);
    if (ok) NotifyViewChange();
    return ok ? S_OK : DV_E_FORMATETC;
  }

  // ---- what the server tells
  void ServerChanged() {
    UpdateCacheFromServer();
    dirty_ = true;
    sinks_.Tell([](IAdviseSink* sink) { sink->OnDataChange(nullptr, nullptr); });
  }
  void ServerSaved() {
    UpdateCacheFromServer();
    sinks_.Tell([](IAdviseSink* sink) { sink->OnSave(); });
  }
  void ServerClosed() {
    sinks_.Tell([](IAdviseSink* sink) { sink->OnClose(); });
  }

  // A static or embedded object made from a presentation (creation helpers).
  void AddFilled(Presentation p) {
    Entry e;
    e.p = std::move(p);
    e.connection = nextConnection_++;
    // Dirty and without a stream number, so the next save writes it to a new stream.
    e.filled = e.dirty = true;
    cache_.push_back(std::move(e));
  }

  // Shared by Save and GetClipboardData. The object's own data come from the server when it runs,
  // otherwise from a copy of the present storage; then the pictures are written and the class
  // last. The dirty flags are left alone, because only SaveCompleted can tell whether the save
  // counts for the object or was a copy.
  HRESULT SaveInto(IStorage* stg, BOOL sameAsLoad) {
    HRESULT hr = S_OK;
    const bool other = stg != storage_;
    if (srvPersist_) {
      UpdateCacheFromServer();
      // The server is told that it saves to its own storage only when stg really is the one held
      // here; the caller's flag alone does not decide it.
      hr = srvPersist_->Save(stg, sameAsLoad && !other);
      if (FAILED(hr)) return hr;
    } else if (storage_ && other) {
      // Not running: the object's storage goes over as it is, presentations included.
      hr = storage_->CopyTo(0, nullptr, nullptr, stg);
      if (FAILED(hr)) return hr;
    }
    // When another storage was filled by the server, or there was none to copy from, it has no
    // pictures yet, so clean entries must be written as well. After CopyTo the clean ones are
    // already there.
    const bool writeAll = other && (srvPersist_ || !storage_);
    int next = 0;
    // New streams are numbered after the highest number in use: entries at 0 and 1 give 2. Entries
    // without a stream count as -1 + 1 = 0.
    for (const Entry& e : cache_) next = std::max(next, e.streamIndex + 1);
    for (Entry& e : cache_) {
      // Passes over entries without a picture, and over clean ones whose stream is already in stg.
      if (!e.filled || (!e.dirty && !writeAll && e.streamIndex >= 0)) continue;
      if (e.streamIndex < 0) e.streamIndex = next++;
      hr = com::pres::WriteStream(stg, com::pres::StreamName(e.streamIndex), com::pres::Serialize(e.p));
      if (FAILED(hr)) return hr;
    }
    // Last: a copied storage brings the class it had.
    return WriteClassStg(stg, clsid_);
  }

  IStorage* Storage() const { return storage_; }

 private:
  ~OleHandler() {
    StopServer();
    viewSink_.Release();
    site_.Release();
    storage_.Release();
  }

  // The pointer goes into cache_ and is good only until an entry is added or removed.
  Entry* Find(CLIPFORMAT cf, DWORD aspect) {
    for (Entry& e : cache_)
      if (e.p.format == cf && e.p.aspect == aspect) return &e;
    return nullptr;
  }
  const Entry* BestPicture(DWORD aspect) {
    for (CLIPFORMAT cf : kEmbedPictureOrder)
      if (const Entry* e = Find(cf, aspect); e && e->filled) return e;
    return nullptr;
  }
  // Refills the cached formats from the running server and does nothing without one, so callers
  // need not check.
  void UpdateCacheFromServer() {
    if (srvData_) FillFrom(srvData_);
  }
  void NotifyViewChange() {
    if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
  }
  void StopServer() {
    if (!srvOle_) return;
    // The server has to forget serverSink_ first: the sink is a member of this handler and is not
    // reference counted, so the server must not keep a pointer to it.
    if (serverCookie_) srvOle_->Unadvise(serverCookie_);
    serverCookie_ = 0;
    // Makes the server drop its reference to the container's site, in case others still hold the
    // server.
    srvOle_->SetClientSite(nullptr);
    srvView_.Release();
    srvData_.Release();
    srvPersist_.Release();
    srvOle_.Release();
  }

  CLSID clsid_;
  bool static_;
  CComPtr<IStorage> storage_;
  bool loaded_ = false;
  bool dirty_ = false;
  bool lastSaveSame_ = false;
  CComPtr<IOleClientSite> site_;
  CComPtr<IOleObject> srvOle_;
  CComPtr<IDataObject> srvData_;
  CComPtr<IPersistStorage> srvPersist_;
  CComPtr<IViewObject2> srvView_;
  DWORD serverCookie_ = 0;
  std::vector<Entry> cache_;
  // Connections start at 1, which leaves 0 to mean that there is none.
  DWORD nextConnection_ = 1;
  CComPtr<IAdviseSink> viewSink_;
  DWORD viewAspects_ = 0;
  DWORD viewAdvf_ = 0;
  com::pres::AdviseSinkList sinks_;
  HandlerServerSink serverSink_{this};
  HandlerCache cacheFace_{this};
};

// The server's reference to the sink does not keep the handler alive (that would be a cycle):
// the handler unadvises before it goes.
ULONG HandlerServerSink::AddRef() { return 2; }
ULONG HandlerServerSink::Release() { return 1; }
void HandlerServerSink::OnDataChange(FORMATETC*, STGMEDIUM*) { owner_->ServerChanged(); }
void HandlerServerSink::OnViewChange(DWORD, LONG) { owner_->ServerChanged(); }
void HandlerServerSink::OnSave() { owner_->ServerSaved(); }
void HandlerServerSink::OnClose() { owner_->ServerClosed(); }

HRESULT HandlerCache::QueryInterface(REFIID riid, void** ppv) {
  // Asks the owner, so that IUnknown requested through this face is the same pointer as through
  // the handler's other interfaces, as COM identity requires.
  return static_cast<IOleObject*>(owner_)->QueryInterface(riid, ppv);
}
ULONG HandlerCache::AddRef() { return static_cast<IOleObject*>(owner_)->AddRef(); }
ULONG HandlerCache::Release() { return static_cast<IOleObject*>(owner_)->Release(); }
HRESULT HandlerCache::Cache(FORMATETC* fe, DWORD advf, DWORD* connection) { return owner_->CacheFormat(fe, advf, connection); }
HRESULT HandlerCache::Uncache(DWORD connection) { return owner_->UncacheConnection(connection); }
HRESULT HandlerCache::InitCache(IDataObject* data) { return owner_->FillFrom(data); }
HRESULT HandlerCache::SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL release) {
  return owner_->SetCacheData(fe, medium, release);
}

// What an object puts on the clipboard: its storage as "Embed Source" (a copy taken now) and its
// pictures.
class EmbedSnapshot final : public com::SingleInterface<IDataObject> {
 public:
  // Takes over the caller's reference to stg without adding one; the destructor releases it.
  EmbedSnapshot(IStorage* stg, std::vector<Presentation> pictures, std::vector<BYTE> descriptor)
      : stg_(stg), pictures_(std::move(pictures)), descriptor_(std::move(descriptor)) {}
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* medium) override {
    if (!fe || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    if (HRESULT hr = QueryGetData(fe); FAILED(hr)) return hr;
    if (fe->cfFormat == com::EmbedSourceFormat()) {
      // A caller that accepts both media gets the storage itself, which spares the detour through
      // a temporary file.
      if (fe->tymed & TYMED_ISTORAGE) {
        medium->tymed = TYMED_ISTORAGE;
        medium->pstg = stg_;
        // Readers share this one storage. The added reference belongs to the medium, and
        // ReleaseStgMedium gives it back.
        stg_->AddRef();
        return S_OK;
      }
      // Another program's reader: the storage as compound-file bytes.
      std::vector<BYTE> bytes;
      if (HRESULT hr = EmbedStorageBytes(stg_, &bytes); FAILED(hr)) return hr;
      HGLOBAL h = win32::GlobalCopyOf(bytes.data(), bytes.size());
      if (!h) return E_OUTOFMEMORY;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = h;
      return S_OK;
    }
    if (fe->cfFormat == com::ObjectDescriptorFormat()) {
      STGMEDIUM m{};
      HGLOBAL h = win32::GlobalCopyOf(descriptor_.data(), descriptor_.size());
      if (!h) return E_OUTOFMEMORY;
      m.tymed = TYMED_HGLOBAL;
      m.hGlobal = h;
      *medium = m;
      return S_OK;
    }
    // The first picture in the requested format wins.
    for (const Presentation& p : pictures_)
      if (p.format == fe->cfFormat) return com::pres::ToMedium(p, medium);
    return DV_E_FORMATETC;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!fe) return E_INVALIDARG;
    // An aspect of 0 is taken as content, as in the drawing object and the handler.
    if (fe->dwAspect && fe->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (fe->cfFormat == com::EmbedSourceFormat())
      return (fe->tymed & (TYMED_ISTORAGE | TYMED_HGLOBAL)) ? S_OK : DV_E_TYMED;
    if (fe->cfFormat == com::ObjectDescriptorFormat()) return (fe->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
    for (const Presentation& p : pictures_)
      if (p.format == fe->cfFormat) return (fe->tymed & com::pres::TymedOf(p.format)) ? S_OK : DV_E_TYMED;
    return DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** pp) override {
    if (!pp) return E_POINTER;
    std::vector<FORMATETC> formats;
    if (direction == DATADIR_GET) {
      formats.push_back({com::EmbedSourceFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE | TYMED_HGLOBAL});
      formats.push_back({com::ObjectDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
      for (const Presentation& p : pictures_) formats.push_back(PictureFormatEtc(p.format, DVASPECT_CONTENT));
    }
    return com::CreateFormatEnumerator(static_cast<UINT>(formats.size()), formats.data(), pp);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~EmbedSnapshot() { stg_->Release(); }
  IStorage* stg_;
  std::vector<Presentation> pictures_;
  std::vector<BYTE> descriptor_;
};

HRESULT OleHandler::GetClipboardData(DWORD, IDataObject** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  IStorage* copy = nullptr;
  // Without a name the storage is a temporary one, deleted when its last reference goes.
  HRESULT hr = StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0, &copy);
  if (FAILED(hr)) return hr;
  // copy differs from storage_, so SaveInto treats it as another storage and puts the pictures in
  // as well.
  hr = SaveInto(copy, FALSE);
  if (srvPersist_) srvPersist_->SaveCompleted(nullptr);
  if (FAILED(hr)) {
    copy->Release();
    return hr;
  }
  std::vector<Presentation> pictures;
  for (const Entry& e : cache_)
    if (e.filled && e.p.aspect == DVASPECT_CONTENT) pictures.push_back(e.p);
  // Readers in other programs get the picture as a bitmap (the clipboard carries global memory).
  const Entry* best = BestPicture(DVASPECT_CONTENT);
  if (best && best->p.format != CF_DIB) {
    Presentation dib;
    STGMEDIUM m{};
    if (SUCCEEDED(com::pres::ToMedium(best->p, &m))) {
      // An enhanced metafile still belongs to m and goes with it. A classic one is converted below
      // into a new metafile, which must be deleted separately.
      HENHMETAFILE emf = m.tymed == TYMED_ENHMF ? static_cast<HENHMETAFILE>(m.hEnhMetaFile) : nullptr;
      if (m.tymed == TYMED_MFPICT) {
        auto* mfp = static_cast<METAFILEPICT*>(GlobalLock(m.hMetaFilePict));
        // The first call only asks for the size of the bits; the second fetches them.
        std::vector<BYTE> bits(GetMetaFileBitsEx(mfp->hMF, 0, nullptr));
        GetMetaFileBitsEx(mfp->hMF, static_cast<UINT>(bits.size()), bits.data());
        // mfp passes on the mapping mode and the intended size, so the converted metafile keeps
        // the proportions of the original.
        emf = SetWinMetaFileBits(static_cast<UINT>(bits.size()), bits.data(), nullptr, mfp);
        GlobalUnlock(m.hMetaFilePict);
      }
      STGMEDIUM global{};
      global.tymed = TYMED_HGLOBAL;
      global.hGlobal = emf ? com::PackedDibOfEnhMetaFile(emf) : nullptr;
      if (global.hGlobal && com::pres::FromMedium(CF_DIB, global, &dib)) {
        // The bitmap stands for the same picture, so it carries the exact size of its source.
        dib.size = best->p.size;
        pictures.push_back(std::move(dib));
      }
      ReleaseStgMedium(&global);
      if (emf && m.tymed == TYMED_MFPICT) DeleteEnhMetaFile(emf);
      ReleaseStgMedium(&m);
    }
  }
  // The descriptor: the class, the size, the status and the type's name.
  OBJECTDESCRIPTOR od{};
  od.cbSize = sizeof od;
  od.clsid = clsid_;
  od.dwDrawAspect = DVASPECT_CONTENT;
  GetExtent(DVASPECT_CONTENT, &od.sizel);
  GetMiscStatus(DVASPECT_CONTENT, &od.dwStatus);
  LPOLESTR type = nullptr;
  std::u16string name;
  if (SUCCEEDED(GetUserType(USERCLASSTYPE_FULL, &type)) && type) name = type;
  CoTaskMemFree(type);
  // The type name follows the structure directly. For "Picture", seven characters, the block is
  // sizeof od + 16 bytes; the zero fill supplies the terminating null, which the copy below leaves
  // alone.
  std::vector<BYTE> descriptor(sizeof od + (name.size() + 1) * 2, 0);
  od.cbSize = static_cast<ULONG>(descriptor.size());
  // An offset from the start of the block, not a pointer, since the block is copied into another
  // program's memory. dwSrcOfCopy stays 0, which means that no such string is present.
  od.dwFullUserTypeName = sizeof od;
  std::memcpy(descriptor.data(), &od, sizeof od);
  std::memcpy(descriptor.data() + sizeof od, name.data(), name.size() * 2);
  *pp = new EmbedSnapshot(copy, std::move(pictures), std::move(descriptor));
  return S_OK;
}

// The last step of creating an object: QueryInterface takes the caller's reference, then the
// creator's is given up. If riid is not supported, that Release deletes the handler and the caller
// gets the error.
HRESULT EmbedAnswer(OleHandler* h, REFIID riid, LPVOID* ppv) {
  HRESULT hr = static_cast<IOleObject*>(h)->QueryInterface(riid, ppv);
  static_cast<IOleObject*>(h)->Release();
  return hr;
}

// A static object of one picture, saved into pStg.
HRESULT EmbedCreateStatic(Presentation pic, REFIID riid, IOleClientSite* site, IStorage* stg, LPVOID* ppv) {
  auto* h = new OleHandler(StaticClassOf(pic.format));
  HRESULT hr = h->InitNew(stg);
  if (SUCCEEDED(hr)) {
    // The picture is only put in the cache here. It reaches the storage, together with the class,
    // when the container saves the object.
    h->AddFilled(std::move(pic));
    h->SetClientSite(site);
  }
  if (FAILED(hr)) {
    static_cast<IOleObject*>(h)->Release();
    return hr;
  }
  return EmbedAnswer(h, riid, ppv);
}

// The storage of a saved object copied into pStg, then loaded from there.
HRESULT EmbedLoadCopy(IStorage* from, REFIID riid, IOleClientSite* site, IStorage* stg, LPVOID* ppv) {
  HRESULT hr = from->CopyTo(0, nullptr, nullptr, stg);
  if (FAILED(hr)) return hr;
  // The object is loaded from the copy and bound to stg, so the caller can release the source at
  // once.
  return OleLoad(stg, riid, site, ppv);
}

// A packed 32-bpp DIB of a picture file (null when the file is not a picture).
bool EmbedPictureFile(LPCOLESTR file, Presentation* out) {
  std::string native;
  if (!win32::MapPath(file, native)) return false;
  const win32::ScopedGdiObject picture(LoadPictureFile(native.c_str()));
  const HBITMAP bmp = picture.get();
  if (!bmp) return false;
  BITMAP info{};
  GetObjectW(bmp, sizeof info, &info);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = info.bmWidth;
  bih.biHeight = info.bmHeight;
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  bih.biCompression = BI_RGB;
  // At 32 bits a row needs no padding and the DIB has no colour table, so the pixels follow the
  // header directly: 10 by 5 pixels take 10 * 5 * 4 = 200 bytes.
  bih.biSizeImage = static_cast<DWORD>(info.bmWidth) * info.bmHeight * 4;
  bih.biXPelsPerMeter = bih.biYPelsPerMeter = 3780;  // 96 dpi
  out->format = CF_DIB;
  out->data.resize(sizeof bih + bih.biSizeImage);
  std::memcpy(out->data.data(), &bih, sizeof bih);
  // The temporary DC lives until the end of this statement, and so through the call. The result is
  // the number of rows copied; fewer than the height counts as failure below.
  const int lines = GetDIBits(win32::ScopedDC(CreateCompatibleDC(nullptr)).get(), bmp, 0,
                              static_cast<UINT>(info.bmHeight), out->data.data() + sizeof bih,
                              reinterpret_cast<BITMAPINFO*>(out->data.data()), DIB_RGB_COLORS);
  std::memcpy(out->data.data(), &bih, sizeof bih);  // GetDIBits may have filled fields in
  // Pixels at 96 per inch become hundredths of a millimetre: 192 pixels give 192 * 2540 / 96 =
  // 5080.
  out->size = {info.bmWidth * 2540 / 96, info.bmHeight * 2540 / 96};
  return lines == info.bmHeight;
}

// The first picture the data offer (or the one fe names).
HRESULT EmbedPictureOf(IDataObject* data, const FORMATETC* fe, Presentation* out) {
  for (CLIPFORMAT cf : kEmbedPictureOrder) {
    // A null fe or a format of 0 accepts any picture. A format outside the list skips every turn,
    // and the function ends with DV_E_FORMATETC.
    if (fe && fe->cfFormat && fe->cfFormat != cf) continue;
    FORMATETC want = PictureFormatEtc(cf, DVASPECT_CONTENT);
    STGMEDIUM m{};
    if (FAILED(data->GetData(&want, &m))) continue;
    bool ok = com::pres::FromMedium(cf, m, out);
    ReleaseStgMedium(&m);
    if (ok) return S_OK;
  }
  return DV_E_FORMATETC;
}

// The storage of an object in the data ("Embed Source", then "Embedded Object"), as a storage or
// as compound-file bytes in global memory; null when there is none.
IStorage* EmbedStorageOf(IDataObject* data) {
  for (CLIPFORMAT cf : {com::EmbedSourceFormat(), com::EmbeddedObjectFormat()}) {
    for (DWORD tymed : {TYMED_ISTORAGE, TYMED_HGLOBAL}) {
      FORMATETC fe{cf, nullptr, DVASPECT_CONTENT, -1, tymed};
      STGMEDIUM m{};
      if (FAILED(data->GetData(&fe, &m))) continue;
      IStorage* stg = nullptr;
      if (m.tymed == TYMED_ISTORAGE && m.pstg) {
        stg = m.pstg;
        // The caller's own reference, which outlasts the ReleaseStgMedium below.
        stg->AddRef();
      } else if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
        const auto* p = static_cast<const BYTE*>(GlobalLock(m.hGlobal));
        // The bytes are valid only while the memory is locked. EmbedStorageFromBytes writes them
        // to a file of its own, so the lock can be dropped right after it.
        if (p && FAILED(EmbedStorageFromBytes(p, GlobalSize(m.hGlobal), &stg))) stg = nullptr;
        if (p) GlobalUnlock(m.hGlobal);
      }
      ReleaseStgMedium(&m);
      if (stg) return stg;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD renderopt, FORMATETC* pFormatEtc, IOleClientSite* pClientSite,
                  IStorage* pStg, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!pStg) return E_INVALIDARG;
  // Checked before anything is created, because the result of CacheFormat below is not looked at.
  if (renderopt == OLERENDER_FORMAT && (!pFormatEtc || !com::pres::IsPictureFormat(pFormatEtc->cfFormat)))
    return DV_E_FORMATETC;
  auto* h = new OleHandler(rclsid);
  HRESULT hr = h->InitNew(pStg);
  if (SUCCEEDED(hr)) hr = h->Run(nullptr);
  if (FAILED(hr)) {
    static_cast<IOleObject*>(h)->Release();
    return hr;
  }
  IDataObject* data = static_cast<IDataObject*>(h);
  if (renderopt == OLERENDER_DRAW) {
    for (CLIPFORMAT cf : kEmbedPictureOrder) {
      FORMATETC fe = PictureFormatEtc(cf, DVASPECT_CONTENT);
      // The object runs by now, so the question goes to its server, and the first format in the
      // preference order that it offers is cached. For DrawingObject that is CF_ENHMETAFILE.
      if (data->QueryGetData(&fe) == S_OK) {
        h->CacheFormat(&fe, 0, nullptr);
        break;
      }
    }
  } else if (renderopt == OLERENDER_FORMAT) {
    h->CacheFormat(pFormatEtc, 0, nullptr);
  }
  // Since the server is running, the handler passes the site on to it at once.
  h->SetClientSite(pClientSite);
  return EmbedAnswer(h, riid, ppvObj);
}

HRESULT OleCreateFromFile(REFCLSID rclsid, LPCOLESTR lpszFileName, REFIID riid, DWORD, FORMATETC*,
                          IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!lpszFileName || !pStg || rclsid != CLSID_NULL) return E_INVALIDARG;
  HRESULT kind = StgIsStorageFile(lpszFileName);
  // Only a missing file ends the call here. Results other than this and S_OK lead to the attempt
  // to read the file as a picture.
  if (kind == STG_E_FILENOTFOUND) return kind;
  if (kind == S_OK) {
    IStorage* file = nullptr;
    HRESULT hr = StgOpenStorage(lpszFileName, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &file);
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    hr = ReadClassStg(file, &clsid);
    // A compound file without a class names no server that could open it.
    if (SUCCEEDED(hr) && clsid == CLSID_NULL) hr = REGDB_E_CLASSNOTREG;
    if (SUCCEEDED(hr)) hr = EmbedLoadCopy(file, riid, pClientSite, pStg, ppvObj);
    file->Release();
    return hr;
  }
  Presentation pic;
  if (!EmbedPictureFile(lpszFileName, &pic)) return REGDB_E_CLASSNOTREG;
  return EmbedCreateStatic(std::move(pic), riid, pClientSite, pStg, ppvObj);
}

HRESULT OleCreateStaticFromData(IDataObject* pSrcDataObj, REFIID iid, DWORD, FORMATETC* pFormatEtc,
                                IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!pSrcDataObj || !pStg) return E_INVALIDARG;
  Presentation pic;
  if (HRESULT hr = EmbedPictureOf(pSrcDataObj, pFormatEtc, &pic); FAILED(hr)) return hr;
  return EmbedCreateStatic(std::move(pic), iid, pClientSite, pStg, ppvObj);
}

HRESULT OleCreateFromData(IDataObject* pSrcDataObj, REFIID riid, DWORD renderopt, FORMATETC* pFormatEtc,
                          IOleClientSite* pClientSite, IStorage* pStg, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!pSrcDataObj || !pStg) return E_INVALIDARG;
  // A stored object goes before a picture, because it stays editable. If loading it fails, the
  // error is returned and no picture is tried in its place.
  if (IStorage* from = EmbedStorageOf(pSrcDataObj)) {
    HRESULT hr = EmbedLoadCopy(from, riid, pClientSite, pStg, ppvObj);
    from->Release();
    return hr;
  }
  return OleCreateStaticFromData(pSrcDataObj, riid, renderopt, pFormatEtc, pClientSite, pStg, ppvObj);
}

// Looks in the same order as OleCreateFromData, but only asks and transfers no data. S_OK stands
// for an embeddable object, OLE_S_STATIC for a picture only, S_FALSE for neither. All three pass
// SUCCEEDED, so callers have to compare the value.
HRESULT OleQueryCreateFromData(IDataObject* pSrcDataObject) {
  if (!pSrcDataObject) return E_INVALIDARG;
  for (CLIPFORMAT cf : {com::EmbedSourceFormat(), com::EmbeddedObjectFormat()})
    for (DWORD tymed : {TYMED_ISTORAGE, TYMED_HGLOBAL}) {
      FORMATETC fe{cf, nullptr, DVASPECT_CONTENT, -1, tymed};
      if (pSrcDataObject->QueryGetData(&fe) == S_OK) return S_OK;
    }
  for (CLIPFORMAT cf : kEmbedPictureOrder) {
    FORMATETC fe = PictureFormatEtc(cf, DVASPECT_CONTENT);
    if (pSrcDataObject->QueryGetData(&fe) == S_OK) return OLE_S_STATIC;
  }
  return S_FALSE;
}

HRESULT OleLoad(IStorage* pStg, REFIID riid, IOleClientSite* pClientSite, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!pStg) return E_INVALIDARG;
  auto* h = new OleHandler(CLSID_NULL);
  // Loading does not start the server. The object draws from its cached pictures until something
  // runs it, such as a verb.
  HRESULT hr = h->Load(pStg);
  if (FAILED(hr)) {
    static_cast<IOleObject*>(h)->Release();
    return hr;
  }
  h->SetClientSite(pClientSite);
  return EmbedAnswer(h, riid, ppvObj);
}

HRESULT OleSave(IPersistStorage* pPS, IStorage* pStg, BOOL fSameAsLoad) {
  if (!pPS || !pStg) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = pPS->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = WriteClassStg(pStg, clsid);
  if (SUCCEEDED(hr)) hr = pPS->Save(pStg, fSameAsLoad);
  // The caller still has to call SaveCompleted on the object; the save is not finished for it
  // before that.
  if (SUCCEEDED(hr)) hr = pStg->Commit(STGC_DEFAULT);
  return hr;
}

HRESULT OleDraw(IUnknown* pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds) {
  if (!pUnknown || !lprcBounds) return E_INVALIDARG;
  IViewObject* view = nullptr;
  // An object that offers no view cannot draw itself, which is reported as blank.
  if (FAILED(pUnknown->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) return OLE_E_BLANK;
  RECTL r{lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
  HRESULT hr = view->Draw(dwAspect, -1, nullptr, nullptr, nullptr, hdcDraw, &r, nullptr, nullptr, 0);
  view->Release();
  return hr;
}

HRESULT OleRun(IUnknown* pUnknown) {
  if (!pUnknown) return E_INVALIDARG;
  IRunnableObject* runnable = nullptr;
  // An object without this interface has no separate running state, so there is nothing to start
  // and the call succeeds. OleIsRunning answers TRUE for the same case.
  if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) return S_OK;
  HRESULT hr = runnable->Run(nullptr);
  runnable->Release();
  return hr;
}

BOOL OleIsRunning(IOleObject* pObject) {
  if (!pObject) return FALSE;
  IRunnableObject* runnable = nullptr;
  if (FAILED(pObject->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) return TRUE;
  BOOL running = runnable->IsRunning();
  runnable->Release();
  return running;
}

HRESULT ReadClassStg(IStorage* pStg, CLSID* pclsid) {
  if (!pStg || !pclsid) return E_INVALIDARG;
  STATSTG st{};
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here. If Stat
  // fails, the caller gets CLSID_NULL along with the error.
  HRESULT hr = pStg->Stat(&st, STATFLAG_NONAME);
  *pclsid = SUCCEEDED(hr) ? st.clsid : CLSID_NULL;
  return hr;
}

HRESULT WriteClassStg(IStorage* pStg, REFCLSID rclsid) {
  if (!pStg) return E_INVALIDARG;
  return pStg->SetClass(rclsid);
}
