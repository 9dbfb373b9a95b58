// Embedded objects of the rich edit control: IRichEditOle over the window, and the presentation
// each object is drawn from (its picture, rendered once through OleDraw as PNG, so the text
// draws and prints without the object's server).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "com/oleobj.h"
#include "com/ref_counted.h"
#include "richedit_model.h"
#include "richedit_window.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/clipboard.h"
#include "win32/menu.h"
#include "win32/paint.h"
#include "win32/windowpos.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"
#include "win32/read_file.h"

namespace win32::richedit {

// Takes its own reference to each pointer that isn't null, so callers still release theirs.
// PasteData and LoadObjects do so right after handing the pointers over.
EmbeddedObject::EmbeddedObject(IOleObject* o, IStorage* s, IOleClientSite* c) : object(o), storage(s), site(c) {
  if (object) object->AddRef();
  if (storage) storage->AddRef();
  if (site) site->AddRef();
}

EmbeddedObject::~EmbeddedObject() {
  // The advise connection goes first. The watcher holds a plain pointer to this EmbeddedObject,
  // and closing the object while still connected could call back into one that is being destroyed.
  // The cookie means something only when a watcher is set.
  if (watcher) {
    if (object) object->Unadvise(watchCookie);
    watcher->Release();
  }
  if (object) {
    // The object is closed without saving and released before its storage, since a running object
    // may still hold streams open in it.
    object->Close(OLECLOSE_NOSAVE);
    object->Release();
  }
  if (storage) storage->Release();
  if (site) site->Release();
}

namespace {

// An inch is 2540 HIMETRIC, 1440 twips or 96 pixels. The product is taken in 64 bits so a large
// extent can't overflow. This one truncates: 1000 gives 566 twips.
LONG HimetricToTwips(LONG v) { return static_cast<LONG>(static_cast<long long>(v) * 1440 / 2540); }
// Adding 1270, half the divisor, rounds to the nearest pixel: 1000 gives 97270 / 2540 = 38.
int HimetricToPixels(LONG v) { return static_cast<int>((static_cast<long long>(v) * 96 + 1270) / 2540); }

// The object drawn at its extent on white, as a PNG picture; null when it cannot be drawn.
std::shared_ptr<const Picture> Presentation(IOleObject* obj, DWORD aspect, LONG hmW, LONG hmH) {
  const int w = HimetricToPixels(hmW), h = HimetricToPixels(hmH);
  // Extents of 13 HIMETRIC or less round to zero pixels and so have no picture. The upper bound
  // keeps the 32-bit bitmap to at most 8192 by 8192 pixels.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return nullptr;
  BITMAPINFO bmi{};
  // The negative height makes the rows run from the top down.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  win32::ScopedGdiObject bmp;
  // Declared outside the block so it survives it: at the closing brace the bitmap is selected out
  // of the DC and the DC is deleted, and only then is the bitmap encoded.
  HRESULT hr = E_FAIL;
  {
    const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    bmp.reset(CreateDIBSection(dc.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bmp) return nullptr;
    const win32::ScopedSelectObject with_bmp(dc.get(), bmp.get());
    // A new DIB section is all zero, which is black, and an object need not paint its whole
    // rectangle, so the white goes down first.
    PatBlt(dc.get(), 0, 0, w, h, WHITENESS);
    RECT r{0, 0, w, h};
    hr = OleDraw(obj, aspect, dc.get(), &r);
  }
  auto pic = std::make_shared<Picture>();
  const bool ok = SUCCEEDED(hr) && EncodeBitmapPng(bmp.get(), &pic->data);
  if (!ok) return nullptr;
  pic->kind = Picture::Kind::Png;
  pic->picW = w;
  pic->picH = h;
  // The goal size comes from the extent and not from the pixel size, so the pixel rounding doesn't
  // carry into the layout.
  pic->goalW = HimetricToTwips(hmW);
  pic->goalH = HimetricToTwips(hmH);
  return pic;
}

// The literal has a terminating zero as a ninth byte, so comparisons give the length 8 explicitly.
constexpr char kCompoundFileMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::uint32_t kOle1Version = 0x00000501, kOle1Embedded = 2;

// A file of its own in the temporary directory, removed when done.
class TempFile {
 public:
  // mkstemp both picks the name and creates the file, so two instances can't get the same one. The
  // descriptor is closed at once because the storage functions and streams reopen the file by
  // path. On failure path_ stays empty, which is what ok() tests.
  TempFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "richole-XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    if (fd >= 0) {
      close(fd);
      path_ = tmpl;
    }
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // A copy would remove the same file a second time, possibly while the other instance still needs
  // it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return !path_.empty(); }
  std::u16string WinPath() const { return win32::Utf8ToUtf16(path_); }
  bool Read(std::string& out) const {
    return win32::ReadWholeFile(path_, out);
  }
  bool Write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out a failed write here, before a storage is opened on a truncated file. A
    // failed open also ends up as false.
    return static_cast<bool>(out.flush());
  }

 private:
  std::string path_;
};

// Writes the lowest byte first whatever the host's byte order: 0x00000501 becomes 01 05 00 00.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads what PutU32 writes and moves the position on by four. On failure neither the position nor
// the value changes.
bool GetU32(std::string_view in, size_t& at, std::uint32_t& v) {
  // If the position were past the end the subtraction would wrap to a huge number and pass the
  // first test; the second test catches that case.
  if (in.size() - at < 4 || at > in.size()) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 4;
  return true;
}

// The compound file inside \objdata bytes: after an embedded-object header (version, format 2,
// class, topic and item names, the native size), or the bytes themselves. Empty when neither.
std::string_view NativeData(std::string_view data) {
  // The view returned here and below points into the caller's bytes, so it lasts only as long as
  // they do.
  if (data.substr(0, 8) == std::string_view(kCompoundFileMagic, 8)) return data;
  size_t at = 0;
  std::uint32_t version, format, n;
  if (!GetU32(data, at, version) || !GetU32(data, at, format) || format != kOle1Embedded) return {};
  for (int name = 0; name < 3; ++name) {
    // The length is compared with what remains instead of being added to the position, so a huge
    // value can't wrap round. With a class name of 8 bytes and empty topic and item, the native
    // data start at 12 + 8 + 4 + 4 + 4 = 32.
    if (!GetU32(data, at, n) || n > data.size() - at) return {};
    at += n;
  }
  if (!GetU32(data, at, n) || n > data.size() - at) return {};
  const std::string_view native = data.substr(at, n);
  return native.substr(0, 8) == std::string_view(kCompoundFileMagic, 8) ? native : std::string_view{};
}

}  // namespace

// Both strings are input as well as output: the caller passes what the object was read from and
// gets it back or replaced. When the result is false neither has been touched, because they are
// written only after the last step that can fail.
bool ObjectDataOf(const EmbeddedObject& o, std::string& progId, std::string& objData) {
  if (!o.object) return false;
  IPersistStorage* ps = nullptr;
  if (FAILED(o.object->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)))) return false;
  // An object unchanged since it was read keeps the data it was read from, byte for byte.
  if (!objData.empty() && ps->IsDirty() == S_FALSE) {
    ps->Release();
    return true;
  }
  TempFile file;
  if (!file.ok()) {
    ps->Release();
    return false;
  }
  IStorage* stg = nullptr;
  // STGM_CREATE lets the storage replace the empty file that TempFile has already made.
  HRESULT hr = StgCreateDocfile(file.WinPath().c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg);
  if (SUCCEEDED(hr)) {
    // FALSE says the storage is not the one the object was loaded from, so this saves a copy.
    // SaveCompleted must follow even a failed save, because until then the object may not write to
    // its own storage; null leaves it with the storage it has.
    hr = OleSave(ps, stg, FALSE);
    ps->SaveCompleted(nullptr);
    if (SUCCEEDED(hr)) hr = stg->Commit(STGC_DEFAULT);
    // The storage has exclusive access and must be committed and released before the file is read
    // back below.
    stg->Release();
  }
  ps->Release();
  std::string native;
  if (FAILED(hr) || !file.Read(native) || native.substr(0, 8) != std::string_view(kCompoundFileMagic, 8)) return false;
  LPOLESTR prog = nullptr;
  // A class with no registered ProgID keeps the name passed in.
  if (SUCCEEDED(ProgIDFromCLSID(o.clsid, &prog)) && prog) {
    progId = win32::Utf16ToUtf8(prog);
    CoTaskMemFree(prog);
  }
  objData.clear();
  PutU32(objData, kOle1Version);
  PutU32(objData, kOle1Embedded);
  // The length counts the terminating zero, so an empty name is written as length 1 and a single
  // zero byte. NativeData skips the name by this count.
  PutU32(objData, static_cast<std::uint32_t>(progId.size() + 1));
  objData += progId;
  objData.push_back('\0');
  PutU32(objData, 0);  // topic
  PutU32(objData, 0);  // item
  PutU32(objData, static_cast<std::uint32_t>(native.size()));
  objData += native;
  PutU32(objData, kOle1Version);
  PutU32(objData, 0);  // no presentation: the \result picture is it
  return true;
}

// Reverses the wrapping done by ObjectDataOf: the native bytes go through a temporary file so they
// can be opened as a storage, then every element is copied into the container's storage. The
// result depends on nothing in the temporary file, which is gone on return.
bool StorageFromObjectData(std::string_view objData, IStorage* into) {
  const std::string_view native = NativeData(objData);
  if (native.empty() || !into) return false;
  TempFile file;
  if (!file.ok() || !file.Write(native)) return false;
  IStorage* src = nullptr;
  if (FAILED(StgOpenStorage(file.WinPath().c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &src)))
    return false;
  // No interface or element is excluded, so the class identifier comes across too, and OleLoad and
  // ReadClassStg can find it.
  const HRESULT hr = src->CopyTo(0, nullptr, nullptr, into);
  src->Release();
  return SUCCEEDED(hr);
}

// The interface handed out by EM_GETOLEINTERFACE. It outlives the window when a caller keeps it;
// then every call fails with CO_E_RELEASED.
class RichEditWindow::OleInterfaceImpl final : public com::SingleInterface<IRichEditOle> {
 public:
  explicit OleInterfaceImpl(RichEditWindow* w) : window_(w) {}
  // After this the methods that need the window see null and no longer reach it, while the COM
  // object itself lives on until its last reference goes.
  void Detach() { window_ = nullptr; }

  HRESULT GetClientSite(IOleClientSite** site) override {
    if (site) *site = nullptr;
    return E_NOTIMPL;
  }
  // A count can't carry an error code, so a detached interface reports no objects.
  LONG GetObjectCount() override { return window_ ? window_->ObjectCount() : 0; }
  LONG GetLinkCount() override { return 0; }
  HRESULT GetObject(LONG iob, REOBJECT* reo, DWORD flags) override {
    return window_ ? window_->GetObject(iob, reo, flags) : kReleased;
  }
  HRESULT InsertObject(REOBJECT* reo) override { return window_ ? window_->InsertObject(reo) : kReleased; }
  HRESULT ConvertObject(LONG, REFCLSID, LPCSTR) override { return E_NOTIMPL; }
  HRESULT ActivateAs(REFCLSID, REFCLSID) override { return E_NOTIMPL; }
  HRESULT SetHostNames(LPCSTR, LPCSTR) override { return window_ ? S_OK : kReleased; }
  HRESULT SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
  HRESULT SetDvaspect(LONG, DWORD) override { return E_NOTIMPL; }
  HRESULT HandsOffStorage(LONG) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(LONG, LPSTORAGE) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override { return window_ ? S_OK : kReleased; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* obj) override {
    if (obj) *obj = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ImportDataObject(LPDATAOBJECT data, CLIPFORMAT cf, HGLOBAL) override {
    return window_ ? window_->ImportDataObject(data, cf) : kReleased;
  }

 private:
  static constexpr HRESULT kReleased = static_cast<HRESULT>(0x800401FDu);  // CO_E_RELEASED
  ~OleInterfaceImpl() = default;
  // Not owned. The window owns this object through ole_ and clears the pointer with DetachOle.
  RichEditWindow* window_;
};

// The window keeps the reference the object is created with and each caller gets one more, which
// the caller must release. Repeated calls return the same interface.
IRichEditOle* RichEditWindow::OleInterface() {
  if (!ole_) ole_ = new OleInterfaceImpl(this);
  ole_->AddRef();
  return ole_;
}

// Detaching comes before the release because callers may still hold references, so the release
// need not destroy the interface.
void RichEditWindow::DetachOle() {
  if (!ole_) return;
  ole_->Detach();
  ole_->Release();
  ole_ = nullptr;
}

// Counts only characters with a live object behind them; one that is just a picture doesn't count.
// GetObject numbers objects by the same test in text order, so valid indexes run from 0 to this
// count less one.
LONG RichEditWindow::ObjectCount() const {
  LONG n = 0;
  const std::u16string& t = model_.Text();
  for (LONG i = 0; i < model_.Length(); ++i)
    if (t[static_cast<size_t>(i)] == kObjectChar && model_.FormatAt(i).object) ++n;
  return n;
}

// Tells the control when an object's picture changed. It outlives neither the control's objects
// nor the window: each object unadvises it when it goes, and the window is asked by handle.
class ObjectWatcher final : public com::SingleInterface<IAdviseSink> {
 public:
  ObjectWatcher(HWND hwnd, const EmbeddedObject* o) : hwnd_(hwnd), object_(o) {}
  void OnDataChange(FORMATETC*, STGMEDIUM*) override { Changed(); }
  void OnViewChange(DWORD, LONG) override { Changed(); }
  void OnRename(IUnknown*) override {}
  void OnSave() override {}
  void OnClose() override {}

 private:
  ~ObjectWatcher() = default;
  // The notification can come after the window is destroyed, so the window is looked up again from
  // its handle each time and never cached.
  void Changed() {
    if (RichEditWindow* w = IsWindow(hwnd_) ? RichEditOf(hwnd_) : nullptr) w->ObjectChanged(object_);
  }
  HWND hwnd_;
  // Not owned, and used only for comparison in the window: the object owns the watcher, so a
  // counted reference back would keep both alive.
  const EmbeddedObject* object_;
};

// Does nothing if the object is already watched. The sink keeps the address of the EmbeddedObject,
// so that must not move; both callers pass one held by a shared_ptr. On success the creation
// reference passes to the watcher field, and the destructor releases it.
void RichEditWindow::WatchObject(EmbeddedObject& o) {
  if (!o.object || o.watcher) return;
  auto* sink = new ObjectWatcher(hwnd_, &o);
  if (SUCCEEDED(o.object->Advise(sink, &o.watchCookie))) o.watcher = sink;
  else sink->Release();
}

// Finds the object by identity, as positions shift with every edit, and redraws its first
// occurrence. If it is no longer in the text nothing happens.
void RichEditWindow::ObjectChanged(const EmbeddedObject* o) {
  const std::u16string& t = model_.Text();
  for (LONG i = 0; i < model_.Length(); ++i) {
    if (t[static_cast<size_t>(i)] != kObjectChar || model_.FormatAt(i).object.get() != o) continue;
    auto pic = Presentation(o->object, o->aspect, o->himetricW, o->himetricH);
    if (!pic) return;  // the old picture stays
    // A copy of the format: the change takes effect only when SetFormat writes it back for this
    // one character.
    CharFormat f = model_.FormatAt(i);
    // What the picture was read with stays: an unchanged object is written back as it was read.
    auto merged = std::make_shared<Picture>(*pic);
    if (f.picture) {
      merged->objClass = f.picture->objClass;
      merged->objData = f.picture->objData;
      merged->objW = f.picture->objW;
      merged->objH = f.picture->objH;
    }
    f.picture = std::move(merged);
    model_.SetFormat(i, i + 1, f);
    layoutDirty_ = true;
    Layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
    return;
  }
}

// Builds the single character that stands for an object, for both InsertObject and PasteData. The
// container is asked first, and the object is wrapped and connected only once its picture has been
// drawn, so a refusal leaves no site or watcher set. The object pointer must not be null; a and b
// are the range to be replaced.
bool RichEditWindow::ObjectFragment(const REOBJECT& reo, LONG a, LONG b, Fragment& frag) {
  if (callback_) {
    CLSID clsid = reo.clsid;
    if (callback_->QueryInsertObject(&clsid, reo.pstg, a) != S_OK) return false;
  }
  SIZEL size = reo.sizel;
  const DWORD aspect = reo.dvaspect ? reo.dvaspect : DVASPECT_CONTENT;
  // A size given by the caller wins; otherwise the object is asked for its extent.
  if (size.cx <= 0 || size.cy <= 0) {
    if (FAILED(reo.poleobj->GetExtent(aspect, &size)) || size.cx <= 0 || size.cy <= 0) return false;
  }
  auto pic = Presentation(reo.poleobj, aspect, size.cx, size.cy);
  if (!pic) return false;
  auto obj = std::make_shared<EmbeddedObject>(reo.poleobj, reo.pstg, reo.polesite);
  obj->clsid = reo.clsid;
  // The class given by the caller is kept, and the object is asked only when that is null.
  if (obj->clsid == CLSID_NULL) reo.poleobj->GetUserClassID(&obj->clsid);
  obj->himetricW = size.cx;
  obj->himetricH = size.cy;
  obj->aspect = aspect;
  // Whether an object is selected changes with the selection, so the flag isn't stored; GetObject
  // works it out on each call.
  obj->flags = reo.dwFlags & ~REO_SELECTED;
  obj->user = reo.dwUser;
  if (reo.polesite) reo.poleobj->SetClientSite(reo.polesite);
  WatchObject(*obj);
  CharFormat f = InsertionFormatFor(a, b);
  f.picture = std::move(pic);
  f.object = std::move(obj);
  frag.Append(std::u16string(1, kObjectChar), f);
  return true;
}

// With REO_CP_SELECTION the object replaces the selection; with a position it is inserted there
// and replaces nothing. The position may equal the text length, which appends.
HRESULT RichEditWindow::InsertObject(REOBJECT* reo) {
  if (!reo || reo->cbStruct != sizeof(REOBJECT) || !reo->poleobj) return E_INVALIDARG;
  LONG a = SelMin(), b = SelMax();
  if (reo->cp != REO_CP_SELECTION) {
    if (reo->cp < 0 || reo->cp > model_.Length()) return E_INVALIDARG;
    a = b = reo->cp;
  }
  // ObjectFragment checks the size again, but its failure would come back as E_FAIL; testing here
  // tells the caller that the argument was at fault.
  if (reo->sizel.cx <= 0 || reo->sizel.cy <= 0) {
    SIZEL size{};
    if (FAILED(reo->poleobj->GetExtent(reo->dvaspect ? reo->dvaspect : DVASPECT_CONTENT, &size)) || size.cx <= 0 ||
        size.cy <= 0)
      return E_INVALIDARG;
  }
  Fragment frag;
  if (!ObjectFragment(*reo, a, b, frag)) return E_FAIL;
  return Edit(a, b, &frag, {}, EditSource::Program, 0, 0, 0) ? S_OK : E_FAIL;
}

namespace {

bool IsPictureFormat(CLIPFORMAT cf) { return cf == CF_ENHMETAFILE || cf == CF_METAFILEPICT || cf == CF_DIB; }

// The medium must match the format, since metafiles are not passed as plain global memory.
// Anything that isn't a metafile, such as CF_DIB, falls to TYMED_HGLOBAL.
DWORD TymedOf(CLIPFORMAT cf) {
  return cf == CF_ENHMETAFILE ? TYMED_ENHMF : cf == CF_METAFILEPICT ? TYMED_MFPICT : TYMED_HGLOBAL;
}

// The bytes of a global-memory format of the data; false when the data do not have it.
bool GlobalBytes(IDataObject* data, CLIPFORMAT cf, std::string& out) {
  FORMATETC fe{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (FAILED(data->GetData(&fe, &m))) return false;
  bool ok = false;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    if (const auto* p = static_cast<const char*>(GlobalLock(m.hGlobal))) {
      // GlobalSize may be larger than the data stored, so the result can have extra bytes at the
      // end; PasteData cuts RTF and text at their terminating zero.
      out.assign(p, GlobalSize(m.hGlobal));
      GlobalUnlock(m.hGlobal);
      ok = true;
    }
  }
  ReleaseStgMedium(&m);
  return ok;
}

}  // namespace

// Tries RTF, then an object, then plain text, and the first that works fills the fragment
// replacing the selection. A format of 0 allows all three. Paste, drop and import all come through
// here.
bool RichEditWindow::PasteData(IDataObject* data, CLIPFORMAT cf, DWORD reco) {
  if (!data) return false;
  // The format is passed by address, so the container can narrow or change it, and the branches
  // below follow its choice.
  if (callback_ && FAILED(callback_->QueryAcceptData(data, &cf, reco, TRUE, nullptr))) return false;
  const CLIPFORMAT rtfFormat = static_cast<CLIPFORMAT>(RtfClipboardFormat());
  const CLIPFORMAT embedSource = com::EmbedSourceFormat(), embeddedObject = com::EmbeddedObjectFormat();
  const LONG a = SelMin(), b = SelMax();
  Fragment frag;
  bool have = false;
  std::string bytes;
  if ((cf == 0 || cf == rtfFormat) && GlobalBytes(data, rtfFormat, bytes)) {
    // RTF ends at its first zero byte. Ten bytes of text in a 16-byte block are cut back to ten,
    // so padding never reaches the reader.
    bytes.resize(strnlen(bytes.data(), bytes.size()));
    have = ReadRtf(bytes, default_, model_.Para(model_.ParaIndex(a)), frag);
    if (have) LoadObjects(frag);
  }
  // An object needs a storage from the container: without one only text is pasted.
  const bool objectAsked = cf == 0 || cf == embedSource || cf == embeddedObject || IsPictureFormat(cf);
  if (!have && callback_ && objectAsked) {
    const HRESULT can = OleQueryCreateFromData(data);
    FORMATETC picture{cf, nullptr, DVASPECT_CONTENT, -1, TymedOf(cf)};
    const bool staticOnly = IsPictureFormat(cf);
    // A picture format needs only to be on offer, as it becomes a static object. Otherwise OLE
    // must say that it can create an object, and one that is merely static is enough.
    const bool possible = staticOnly ? data->QueryGetData(&picture) == S_OK : (can == S_OK || can == OLE_S_STATIC);
    IStorage* stg = nullptr;
    // If the container gives no storage the block is skipped and text may still be pasted; once it
    // gives one, failure ends the paste.
    if (possible && callback_->GetNewStorage(&stg) == S_OK && stg) {
      IOleObject* obj = nullptr;
      const HRESULT hr =
          staticOnly ? OleCreateStaticFromData(data, IID_IOleObject, OLERENDER_DRAW, &picture, nullptr, stg,
                                               reinterpret_cast<void**>(&obj))
                     : OleCreateFromData(data, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, stg,
                                         reinterpret_cast<void**>(&obj));
      if (SUCCEEDED(hr) && obj) {
        REOBJECT reo{};
        reo.cbStruct = sizeof reo;
        reo.cp = a;
        obj->GetUserClassID(&reo.clsid);
        reo.poleobj = obj;
        reo.pstg = stg;
        reo.dvaspect = DVASPECT_CONTENT;
        reo.dwFlags = REO_RESIZABLE;
        have = ObjectFragment(reo, a, b, frag);
        // The fragment's EmbeddedObject holds its own references, so the local ones to the object
        // and the storage are dropped whether or not it was accepted.
        obj->Release();
      }
      stg->Release();
      // A refused or undrawable object is not replaced by its text: the container said no.
      if (!have) return false;
    }
  }
  // The text is fetched as Unicode even when an 8-bit text format was asked for. It is also the
  // fallback for RTF that is missing or can't be read.
  if (!have && (cf == 0 || cf == CF_UNICODETEXT || cf == CF_TEXT || cf == CF_OEMTEXT || cf == rtfFormat) &&
      GlobalBytes(data, CF_UNICODETEXT, bytes)) {
    const auto* p = reinterpret_cast<const char16_t*>(bytes.data());
    // Bounds the search for the terminator in whole characters, so text without one is still read
    // safely to the end of the block and an odd last byte is ignored.
    const size_t cap = bytes.size() / sizeof(char16_t);
    size_t n = 0;
    while (n < cap && p[n]) ++n;
    frag.Append(NormaliseBreaks(std::u16string_view(p, n)), InsertionFormat());
    // Plain text has no paragraph formats, so every pasted paragraph takes that of the paragraph
    // where the paste starts.
    frag.paras.assign(frag.paras.size(), model_.Para(model_.ParaIndex(a)));
    have = true;
  }
  if (!have) return false;
  model_.StopTyping();
  return Edit(a, b, &frag, {}, EditSource::User, WM_PASTE, 0, 0);
}

// Data dragged over the control: asked of the container (RECO_DROP), dropped at the character
// under the pointer.
class RichEditWindow::DropTargetImpl final : public com::SingleInterface<IDropTarget> {
 public:
  explicit DropTargetImpl(HWND hwnd) : hwnd_(hwnd) {}
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    accepted_ = false;
    RichEditWindow* w = Window();
    if (w && data && !w->ReadOnly()) {
      // The container is asked once, on entry, with FALSE because nothing is dropped yet. DragOver
      // reuses the answer, and PasteData asks again with TRUE on the drop.
      CLIPFORMAT cf = 0;
      accepted_ = !w->callback_ || SUCCEEDED(w->callback_->QueryAcceptData(data, &cf, RECO_DROP, FALSE, nullptr));
    }
    *effect = Effect(*effect);
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    *effect = Effect(*effect);
    return S_OK;
  }
  HRESULT DragLeave() override {
    accepted_ = false;
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    RichEditWindow* w = Window();
    // Taken before accepted_ is cleared, because Effect reads that flag.
    const DWORD wanted = Effect(*effect);
    accepted_ = false;
    if (!w || wanted == DROPEFFECT_NONE) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    POINT p{pt.x, pt.y};
    ScreenToClient(hwnd_, &p);
    const LONG cp = w->CharFromPos(p, nullptr);
    // The empty selection at the drop point makes PasteData insert there instead of replacing what
    // was selected before.
    w->SetSelection(cp, cp, true);
    *effect = w->PasteData(data, 0, RECO_DROP) ? wanted : DROPEFFECT_NONE;
    return S_OK;
  }

 private:
  ~DropTargetImpl() = default;
  RichEditWindow* Window() const { return IsWindow(hwnd_) ? RichEditOf(hwnd_) : nullptr; }
  // Copy is preferred when the source allows it, so copy and move together give copy. A source
  // that allows only links gets 0, which is DROPEFFECT_NONE.
  DWORD Effect(DWORD allowed) const {
    if (!accepted_) return DROPEFFECT_NONE;
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    return allowed & DROPEFFECT_MOVE;
  }
  HWND hwnd_;
  bool accepted_ = false;
};

void RichEditWindow::SetCallback(IRichEditOleCallback* cb) {
  // The new callback is referenced before the old one is released, so setting the same one again
  // can't destroy it in between.
  if (cb) cb->AddRef();
  if (callback_) callback_->Release();
  callback_ = cb;
  // The window is a drop target only while it has a callback. Replacing one callback with another
  // keeps the registration, because the target looks up callback_ at the time of each drag.
  if (cb && !dropRegistered_) {
    auto* target = new DropTargetImpl(hwnd_);
    dropRegistered_ = SUCCEEDED(RegisterDragDrop(hwnd_, target));
    // RegisterDragDrop holds its own reference, so the creation reference is dropped whether it
    // succeeded or not.
    target->Release();
  } else if (!cb && dropRegistered_) {
    RevokeDragDrop(hwnd_);
    dropRegistered_ = false;
  }
}

// Makes the same OLE test as PasteData without creating anything. With no callback there is no
// storage to be had, so the answer is false.
bool RichEditWindow::CanPasteObject() const {
  IDataObject* data = nullptr;
  if (!callback_ || FAILED(OleGetClipboard(&data)) || !data) return false;
  const HRESULT can = OleQueryCreateFromData(data);
  data->Release();
  return can == S_OK || can == OLE_S_STATIC;
}

HRESULT RichEditWindow::ImportDataObject(IDataObject* data, CLIPFORMAT cf) {
  if (!data) return E_INVALIDARG;
  return PasteData(data, cf, RECO_PASTE) ? S_OK : E_FAIL;
}

// Objects read from RTF come alive in storages the container gives (GetNewStorage); without a
// container, or when the data does not load, each stays its picture with the data kept.
void RichEditWindow::LoadObjects(Fragment& frag) {
  if (!callback_) return;
  for (CharFormat& f : frag.formats) {
    // Skips runs without object data and those already live, so a second pass creates no
    // duplicates.
    if (!f.picture || f.picture->objData.empty() || f.object) continue;
    IStorage* stg = nullptr;
    if (callback_->GetNewStorage(&stg) != S_OK || !stg) continue;
    IOleObject* obj = nullptr;
    if (StorageFromObjectData(f.picture->objData, stg) &&
        SUCCEEDED(OleLoad(stg, IID_IOleObject, nullptr, reinterpret_cast<void**>(&obj))) && obj) {
      auto o = std::make_shared<EmbeddedObject>(obj, stg, nullptr);
      if (FAILED(ReadClassStg(stg, &o->clsid))) obj->GetUserClassID(&o->clsid);
      SIZEL size{};
      // The size stated in the RTF comes first, then the object's own extent, then the size of its
      // picture. The first and last are in twips and are converted: 1440 becomes 2540.
      if (f.picture->objW > 0 && f.picture->objH > 0)
        size = SIZEL{static_cast<LONG>(static_cast<long long>(f.picture->objW) * 2540 / 1440),
                     static_cast<LONG>(static_cast<long long>(f.picture->objH) * 2540 / 1440)};
      else if (FAILED(obj->GetExtent(DVASPECT_CONTENT, &size)))
        size = SIZEL{static_cast<LONG>(static_cast<long long>(f.picture->WidthTwips()) * 2540 / 1440),
                     static_cast<LONG>(static_cast<long long>(f.picture->HeightTwips()) * 2540 / 1440)};
      o->himetricW = size.cx;
      o->himetricH = size.cy;
      WatchObject(*o);
      f.object = std::move(o);
      obj->Release();
    }
    // Reached on failure as well. A loaded object keeps the storage alive by its own reference;
    // otherwise this gives it up.
    stg->Release();
  }
}

// SEL_EMPTY, or what the selection holds: text, one or more objects, more than one character.
WORD RichEditWindow::SelectionType() const {
  if (SelMin() == SelMax()) return SEL_EMPTY;
  // One object alone yields exactly SEL_OBJECT, which ContextMenu relies on. Two objects side by
  // side yield SEL_MULTICHAR, SEL_OBJECT and SEL_MULTIOBJECT. A picture with no live object counts
  // as text.
  WORD type = SelMax() - SelMin() > 1 ? SEL_MULTICHAR : 0;
  int objects = 0;
  for (LONG i = SelMin(); i < SelMax(); ++i) {
    if (model_.Text()[static_cast<size_t>(i)] == kObjectChar && model_.FormatAt(i).object) ++objects;
    else type |= SEL_TEXT;
  }
  if (objects > 0) type |= SEL_OBJECT;
  if (objects > 1) type |= SEL_MULTIOBJECT;
  return type;
}

// The container's context menu for the selection, tracked for the parent to get its command.
// False when the container gives none.
bool RichEditWindow::ContextMenu(LPARAM screenPoint) {
  // Needs a callback to be set, as it is used here without a test. The object pointer is only lent
  // to the container for the call, with no added reference.
  const WORD type = SelectionType();
  IOleObject* obj = nullptr;
  if (type == SEL_OBJECT) obj = model_.FormatAt(SelMin()).object->object;
  CHARRANGE range{SelMin(), SelMax()};
  HMENU menu = nullptr;
  if (FAILED(callback_->GetContextMenu(type, obj, &range, &menu)) || !menu) return false;
  // The casts to short keep the sign, which screens left of or above the primary one need: 0xFFF6
  // is -10, not 65526.
  POINT p{static_cast<short>(LOWORD(screenPoint)), static_cast<short>(HIWORD(screenPoint))};
  if (screenPoint == -1) {  // from the keyboard: at the caret
    RECT r{};
    GetClientRect(hwnd_, &r);
    p = POINT{r.left, r.top};
    ClientToScreen(hwnd_, &p);
  }
  HWND parent = GetParent(hwnd_);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, parent ? parent : hwnd_, nullptr);
  // The menu belongs to the control once the container has returned it, so it is destroyed here
  // after use.
  DestroyMenu(menu);
  return true;
}

// The object is found by selection, by the position in reo->cp, or by index. Whatever finds none,
// including any other negative index, ends in E_INVALIDARG with the structure unchanged.
HRESULT RichEditWindow::GetObject(LONG iob, REOBJECT* reo, DWORD flags) {
  if (!reo || reo->cbStruct != sizeof(REOBJECT)) return E_INVALIDARG;
  LONG cp = -1;
  const std::u16string& t = model_.Text();
  auto isObject = [&](LONG i) {
    return i >= 0 && i < model_.Length() && t[static_cast<size_t>(i)] == kObjectChar && model_.FormatAt(i).object;
  };
  if (iob == REO_IOB_SELECTION) {
    // The selection must be exactly the one object character; an object selected along with text
    // is not returned.
    if (SelMax() - SelMin() == 1 && isObject(SelMin())) cp = SelMin();
  } else if (iob == REO_IOB_USE_CP) {
    if (isObject(reo->cp)) cp = reo->cp;
  } else if (iob >= 0) {
    // The counter moves on only at objects, since the test before it stops the evaluation
    // elsewhere. With objects at 3 and 9, index 1 passes 3 with n at 0 and stops at 9.
    for (LONG i = 0, n = 0; i < model_.Length(); ++i)
      if (isObject(i) && n++ == iob) {
        cp = i;
        break;
      }
  }
  if (cp < 0) return E_INVALIDARG;
  const EmbeddedObject& o = *model_.FormatAt(cp).object;
  reo->cp = cp;
  reo->clsid = o.clsid;
  reo->sizel = SIZEL{o.himetricW, o.himetricH};
  reo->dvaspect = o.aspect;
  reo->dwFlags = o.flags | (SelMin() <= cp && cp < SelMax() ? REO_SELECTED : 0);
  reo->dwUser = o.user;
  // Each pointer asked for carries a new reference that the caller must release; those not asked
  // for are set to null, so nothing stale stays in the caller's structure.
  auto give = [&](auto* p, bool asked) {
    if (asked && p) p->AddRef();
    return asked ? p : nullptr;
  };
  reo->poleobj = give(o.object, (flags & REO_GETOBJ_POLEOBJ) != 0);
  reo->pstg = give(o.storage, (flags & REO_GETOBJ_PSTG) != 0);
  reo->polesite = give(o.site, (flags & REO_GETOBJ_POLESITE) != 0);
  return S_OK;
}

}  // namespace win32::richedit
