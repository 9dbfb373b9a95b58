// Test objects of OLE data transfer: a data object over byte strings, a drop source with the
// usual rules and a drop target that records what it is told. Each counts its live instances.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "com/ole2.h"
#include "win32/clipboard.h"

namespace ole_test {

// Carries byte strings through global memory blocks and plays both ends of a drag with them. The
// data object checks a request through its own format query and then hands out a fresh block, the
// source decides when the drag ends, and the target asks for its format on entry and reads the
// bytes at the drop. All three take reference counting and a live count from one base template. A
// target needs DragEnter before DragOver or Drop, because the entry call decides what it accepts
// and puts the first text in the call record.
inline HGLOBAL GlobalFromBytes(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (h && !bytes.empty()) {
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// The length comes from the block and not from a terminator, so zero bytes inside the data
// survive. A block that cannot be locked gives an empty string, and the caller still owns the
// block.
inline std::string BytesOfGlobal(HGLOBAL h) {
  const SIZE_T n = GlobalSize(h);
  const char* p = static_cast<const char*>(GlobalLock(h));
  std::string s = p ? std::string(p, n) : std::string();
  if (p) GlobalUnlock(h);
  return s;
}

// A CF_HDROP block of wide names.
inline HGLOBAL MakeFileDrop(const std::vector<std::u16string>& names) {
  // Each name ends in a zero and one more closes the list: "a" and "bc" give a, 0, b, c, 0, 0,
  // which is six units or 12 bytes after the header.
  std::u16string list;
  for (const auto& n : names) list += n + u'\0';
  list += u'\0';
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(char16_t);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  DROPFILES df{};
  // pFiles is the offset from the start of the block to the names, so it equals the header size.
  df.pFiles = sizeof(DROPFILES);
  df.fWide = TRUE;
  std::memcpy(p, &df, sizeof df);
  std::memcpy(p + sizeof df, list.data(), list.size() * sizeof(char16_t));
  GlobalUnlock(h);
  return h;
}

// The count starts at 1, so whoever creates an object owns one reference and must release it. Live
// is kept per interface type: classes built on the same Counted<Itf> share one number.
template <class Itf>
class Counted : public Itf {
 public:
  static int& Live() {
    static int live = 0;
    return live;
  }
  Counted() { ++Live(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return com::AnswerOneInterface<Itf>(this, riid, ppv); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is copied first because refs_ no longer exists after the delete.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  ULONG Refs() const { return refs_; }

 protected:
  virtual ~Counted() { --Live(); }

 private:
  ULONG refs_ = 1;
};

// Formats kept as bytes, handed out as new global blocks.
class BytesData final : public Counted<IDataObject> {
 public:
  std::map<CLIPFORMAT, std::string> formats;
  bool failEnum = false;
  int gets = 0;

  // Counts the call before any check, so refused requests show up in gets too. The medium is
  // filled in only on success.
  HRESULT GetData(FORMATETC* fe, STGMEDIUM* m) override {
    ++gets;
    if (!fe || !m) return E_INVALIDARG;
    const HRESULT q = QueryGetData(fe);
    if (q != S_OK) return q;
    m->tymed = TYMED_HGLOBAL;
    // The query above has found the key, so the lookup cannot add an empty entry to the map.
    m->hGlobal = GlobalFromBytes(formats[fe->cfFormat]);
    // With no release object, ReleaseStgMedium frees the block itself, so the receiver owns it.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // The format is tested before the medium, and tymed is a bit mask: a request for HGLOBAL or
  // ISTREAM together still passes.
  HRESULT QueryGetData(FORMATETC* fe) override {
    if (!formats.count(fe->cfFormat)) return DV_E_FORMATETC;
    return (fe->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD dir, IEnumFORMATETC** out) override {
    if (failEnum) return E_OUTOFMEMORY;
    if (dir != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> v;
    // The map is sorted, so formats are listed by ascending number and not in the order they were
    // added.
    for (const auto& [cf, bytes] : formats) v.push_back({cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return com::CreateFormatEnumerator(static_cast<UINT>(v.size()), v.data(), out);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// Esc cancels, releasing the left button drops.
class Source final : public Counted<IDropSource> {
 public:
  std::vector<DWORD> feedback;
  HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Escape is tested first, so pressing it while the button is already up cancels instead of
    // dropping.
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT GiveFeedback(DWORD effect) override {
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
};

// Takes data offering `accepts`: copy with Ctrl, move otherwise. Records calls as text and the
// bytes it was given at the drop.
class Target final : public Counted<IDropTarget> {
 public:
  explicit Target(CLIPFORMAT accepts) : accepts_(accepts) {}
  std::vector<std::string> calls;
  std::string dropped;
  DWORD dropKeys = 0;
  POINTL dropPoint{};

  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) override {
    calls.push_back("enter");
    FORMATETC fe{accepts_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // The answer is kept for later DragOver and Drop calls, which do not ask the data again.
    offered_ = data->QueryGetData(&fe) == S_OK;
    *effect = Answer(keys, *effect);
    return S_OK;
  }
  HRESULT DragOver(DWORD keys, POINTL, DWORD* effect) override {
    // Repeated overs collapse into one entry, so the record does not depend on how often the drag
    // loop calls: enter, over, over, leave is stored as three texts.
    if (calls.back() != "over") calls.push_back("over");
    *effect = Answer(keys, *effect);
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    calls.push_back("drop");
    dropKeys = keys;
    dropPoint = pt;
    FORMATETC fe{accepts_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (SUCCEEDED(data->GetData(&fe, &m))) {
      // The bytes must be copied out before the medium is released, since that frees the block.
      dropped = BytesOfGlobal(m.hGlobal);
      ReleaseStgMedium(&m);
    }
    *effect = Answer(keys, *effect);
    return S_OK;
  }

 private:
  // Only the keys and the stored offer decide; the effects allowed by the source are passed in but
  // not consulted.
  DWORD Answer(DWORD keys, DWORD) const {
    if (!offered_) return DROPEFFECT_NONE;
    return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  }
  CLIPFORMAT accepts_;
  bool offered_ = false;
};

}  // namespace ole_test
