// What the registry says of embeddable classes (user types, status bits, verbs), the verb menu of
// an object, class ids of storages, and streams over global memory.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classes_key.h"
#include "com/oleobj.h"
#include "com/ref_counted.h"
#include "com/taskmem.h"
#include "ole_pres.h"
#include "win32/globalmem.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

std::u16string RegClassKey(REFCLSID clsid) { return u"CLSID\\" + com::GuidToString(clsid); }

// One verb, read from the registry or from an object's own enumerator. The fields follow the order
// of OLEVERB: number, name, MF_ menu flags and OLEVERBATTRIB_ bits.
struct RegVerb {
  LONG verb = 0;
  std::u16string name;
  DWORD menuFlags = 0;
  DWORD attribs = 0;
};

// Enumerates its own copy of the verbs, so registry changes made after OleRegEnumVerbs do not show
// up in it.
class RegVerbEnum final : public com::SingleInterface<IEnumOLEVERB> {
 public:
  explicit RegVerbEnum(std::vector<RegVerb> verbs) : verbs_(std::move(verbs)) {}
  // Each name is a fresh task memory copy that the caller frees. When fewer than celt verbs are
  // left, those are still delivered, with S_FALSE and their count in fetched.
  HRESULT Next(ULONG celt, OLEVERB* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    for (; n < celt && pos_ < verbs_.size(); ++n, ++pos_) {
      const RegVerb& v = verbs_[pos_];
      out[n] = OLEVERB{v.verb, com::pres::TaskString(v.name), v.menuFlags, v.attribs};
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    pos_ = std::min(verbs_.size(), pos_ + celt);
    return pos_ < verbs_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumOLEVERB** pp) override {
    if (!pp) return E_POINTER;
    auto* e = new RegVerbEnum(verbs_);
    // The clone goes on from the current position, not from the first verb.
    e->pos_ = pos_;
    *pp = e;
    return S_OK;
  }

 private:
  ~RegVerbEnum() = default;
  std::vector<RegVerb> verbs_;
  std::size_t pos_ = 0;
};

// "name,menu flags,attributes" (the numbers may be missing).
RegVerb RegParseVerb(LONG number, const std::u16string& text) {
  RegVerb v;
  v.verb = number;
  std::size_t comma = text.find(u',');
  // Without a comma, find returns npos and the whole text becomes the name.
  v.name = text.substr(0, comma);
  // From "&Edit,0,2" the rest is "0,2": the first strtoul stops at the comma with 0, and the
  // second starts behind it and gives 2. A number that is missing stays 0.
  if (comma != std::u16string::npos) {
    std::string rest(text.begin() + static_cast<std::ptrdiff_t>(comma) + 1, text.end());
    char* end = nullptr;
    v.menuFlags = static_cast<DWORD>(std::strtoul(rest.c_str(), &end, 10));
    if (end && *end == ',') v.attribs = static_cast<DWORD>(std::strtoul(end + 1, nullptr, 10));
  }
  return v;
}

// A missing Verb key gives an empty list, just like a key without usable verbs; OleRegEnumVerbs
// reports both as OLEOBJ_E_NOVERBS.
std::vector<RegVerb> RegReadVerbs(REFCLSID clsid) {
  std::vector<RegVerb> verbs;
  const std::u16string key = RegClassKey(clsid) + u"\\Verb";
  win32::ScopedHKey h;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return verbs;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    // Set again on every pass, because the call replaces the capacity with the length of the name
    // it returned.
    DWORD cch = 64;
    if (RegEnumKeyExW(h.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string sub(name, cch);
    std::string digits(sub.begin(), sub.end());
    char* end = nullptr;
    long number = std::strtol(digits.c_str(), &end, 10);
    // Only subkeys that are a number to their last character count as verbs: "0" and "-1" pass,
    // "1x" is skipped.
    if (digits.empty() || !end || *end) continue;
    std::u16string text;
    if (com::detail::ReadClassesText(key + u"\\" + sub, nullptr, &text))
      verbs.push_back(RegParseVerb(static_cast<LONG>(number), text));
  }
  h.reset();
  // The registry does not list the keys by numeric value, so they are sorted here: 2 comes before
  // 10, and negative verbs come first.
  std::sort(verbs.begin(), verbs.end(), [](const RegVerb& a, const RegVerb& b) { return a.verb < b.verb; });
  return verbs;
}

// Drops the ampersand that marks a mnemonic and reduces a doubled one to a single: "&Edit" becomes
// "Edit" and "R&&D" becomes "R&D". An ampersand at the very end is kept.
std::u16string RegStripMnemonic(const std::u16string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size() && s[i + 1] != u'&') continue;
    out.push_back(s[i]);
  }
  return out;
}

// A stream over a global block; the block grows as the stream is written.
class HGlobalStream final : public com::RefCounted<IStream> {
 public:
  // Takes over an existing block, whose first size bytes are the stream's content. The block is
  // freed with the stream only if deleteOnRelease is set.
  HGlobalStream(HGLOBAL block, std::size_t size, bool deleteOnRelease)
      : block_(block), size_(size), deleteOnRelease_(deleteOnRelease) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IStream derives from the other two interfaces, so one pointer serves all three.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // At or past the end nothing is read and the call still succeeds, so callers must look at the
    // count. With size 10 and position 8, a request for 5 bytes gives 2.
    ULONG n = pos_ >= size_ ? 0 : static_cast<ULONG>(std::min<std::size_t>(cb, size_ - pos_));
    if (n) {
      // The block is locked only for the copy, because a later Resize may have to move it.
      auto* p = static_cast<BYTE*>(GlobalLock(block_));
      if (!p) return E_OUTOFMEMORY;
      std::memcpy(pv, p + pos_, n);
      GlobalUnlock(block_);
    }
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (written) *written = 0;
    if (!cb) return S_OK;
    // The block has to grow before it is locked, since growing can change its address and its
    // handle. A write that stays within the present size leaves the size alone.
    if (pos_ + cb > size_) {
      if (HRESULT hr = Resize(pos_ + cb); FAILED(hr)) return hr;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(block_));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p + pos_, pv, cb);
    GlobalUnlock(block_);
    pos_ += cb;
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    // -1 stands for an unknown origin and is refused below. With size 10, STREAM_SEEK_END and a
    // move of -4 lead to position 6.
    long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<long long>(pos_)
                     : origin == STREAM_SEEK_END ? static_cast<long long>(size_) : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    long long target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    // A position past the end is allowed and does not change the size by itself.
    pos_ = static_cast<std::size_t>(target);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  // The position stays where it is, even if the stream becomes shorter than that.
  HRESULT SetSize(ULARGE_INTEGER size) override { return Resize(static_cast<std::size_t>(size.QuadPart)); }
  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!dest) return STG_E_INVALIDPOINTER;
    // The count is cut to what remains after the position, so a very large cb means the rest of
    // the stream.
    std::size_t n = pos_ >= size_ ? 0 : std::min<std::size_t>(static_cast<std::size_t>(cb.QuadPart), size_ - pos_);
    std::vector<BYTE> buf(n);
    ULONG got = 0, put = 0;
    // Read moves this stream's position forward. With n of 0 the buffer pointer may be null, which
    // Read accepts for an empty request.
    Read(buf.data(), static_cast<ULONG>(n), &got);
    HRESULT hr = got ? dest->Write(buf.data(), got, &put) : S_OK;
    if (read) read->QuadPart = got;
    if (written) written->QuadPart = put;
    return hr;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  // Reports only the type and the size; the name stays null whatever the flag asks for.
  HRESULT Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    *st = STATSTG{};
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = size_;
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
  // A write or SetSize that grows the stream can replace the handle, so ask again afterwards
  // instead of keeping it.
  HGLOBAL Block() const { return block_; }

 private:
  ~HGlobalStream() {
    if (deleteOnRelease_) GlobalFree(block_);
  }
  HRESULT Resize(std::size_t size) {
    // Capacity at least doubles, which keeps many small writes from reallocating each time: a
    // 256-byte block that needs 300 grows to 512, one that needs 1000 to 1000. If growing fails,
    // the old block and size stay valid. Shrinking only lowers size_.
    if (size > GlobalSize(block_)) {
      HGLOBAL grown = GlobalReAlloc(block_, std::max(size, GlobalSize(block_) * 2), GMEM_MOVEABLE);
      if (!grown) return E_OUTOFMEMORY;
      block_ = grown;
    }
    size_ = size;
    return S_OK;
  }
  HGLOBAL block_;
  // Length of the stream in bytes; the block itself may be larger.
  std::size_t size_;
  std::size_t pos_ = 0;
  bool deleteOnRelease_;
};

}  // namespace

HRESULT OleRegGetUserType(REFCLSID clsid, DWORD dwFormOfType, LPOLESTR* pszUserType) {
  if (!pszUserType) return E_INVALIDARG;
  *pszUserType = nullptr;
  std::u16string text;
  const std::u16string key = RegClassKey(clsid);
  // The short and application names are under AuxUserType\2 and AuxUserType\3. The empty branch
  // keeps the text found there; a missing or empty one falls back to the full name on the class
  // key.
  if (dwFormOfType != USERCLASSTYPE_FULL &&
      com::detail::ReadClassesText(key + u"\\AuxUserType\\" + std::u16string(1, static_cast<char16_t>(u'0' + dwFormOfType)),
                                   nullptr, &text) &&
      !text.empty()) {
  } else if (!com::detail::ReadClassesText(key, nullptr, &text) || text.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  *pszUserType = com::pres::TaskString(text);
  return *pszUserType ? S_OK : E_OUTOFMEMORY;
}

// A class without any MiscStatus entry is not an error: the result is S_OK with a status of 0.
HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD dwAspect, DWORD* pdwStatus) {
  if (!pdwStatus) return E_INVALIDARG;
  *pdwStatus = 0;
  const std::u16string key = RegClassKey(clsid) + u"\\MiscStatus";
  std::u16string text;
  // The subkey for the aspect, such as MiscStatus\1 for DVASPECT_CONTENT, comes before the general
  // value of MiscStatus itself.
  if (!com::detail::ReadClassesText(key + u"\\" + std::u16string(1, static_cast<char16_t>(u'0' + dwAspect % 10)), nullptr,
                                    &text) &&
      !com::detail::ReadClassesText(key, nullptr, &text))
    return S_OK;
  *pdwStatus = static_cast<DWORD>(std::strtoul(std::string(text.begin(), text.end()).c_str(), nullptr, 10));
  return S_OK;
}

HRESULT OleRegEnumVerbs(REFCLSID clsid, IEnumOLEVERB** ppenum) {
  if (!ppenum) return E_INVALIDARG;
  *ppenum = nullptr;
  std::vector<RegVerb> verbs = RegReadVerbs(clsid);
  if (verbs.empty()) return OLEOBJ_E_NOVERBS;
  *ppenum = new RegVerbEnum(std::move(verbs));
  return S_OK;
}

// Puts one item at uPos: a grayed placeholder without verbs, a direct command for one verb, a
// popup for several. A command's id is uIDVerbMin plus the verb number, so the container gets the
// verb back by subtracting. The result is FALSE for the placeholder.
BOOL OleUIAddVerbMenuW(IOleObject* lpOleObj, LPCWSTR lpszShortType, HMENU hMenu, UINT uPos, UINT uIDVerbMin,
                       UINT uIDVerbMax, BOOL, UINT, HMENU* lphMenu) {
  if (lphMenu) *lphMenu = nullptr;
  if (!hMenu) return FALSE;
  // The item from an earlier call is removed first, so repeated calls at one position do not pile
  // up. DeleteMenu also destroys a popup attached to it.
  if (uPos < static_cast<UINT>(GetMenuItemCount(hMenu))) DeleteMenu(hMenu, uPos, MF_BYPOSITION);
  std::vector<RegVerb> verbs;
  std::u16string shortType = lpszShortType ? lpszShortType : u"";
  if (lpOleObj) {
    IEnumOLEVERB* e = nullptr;
    if (SUCCEEDED(lpOleObj->EnumVerbs(&e)) && e) {
      OLEVERB v{};
      while (e->Next(1, &v, nullptr) == S_OK) {
        // Negative verbs would get ids below uIDVerbMin, and verbs whose id passes uIDVerbMax are
        // dropped too: from 100 to 101 there is room for verbs 0 and 1 only.
        if (v.lVerb >= 0 && (v.grfAttribs & OLEVERBATTRIB_ONCONTAINERMENU) &&
            uIDVerbMin + static_cast<UINT>(v.lVerb) <= uIDVerbMax)
          verbs.push_back({v.lVerb, v.lpszVerbName ? v.lpszVerbName : u"", v.fuFlags, v.grfAttribs});
        // The enumerator hands over each name, so it is freed for skipped verbs as well; the list
        // holds its own copy.
        CoTaskMemFree(v.lpszVerbName);
      }
      e->Release();
    }
    if (shortType.empty()) {
      LPOLESTR type = nullptr;
      if (SUCCEEDED(lpOleObj->GetUserType(USERCLASSTYPE_SHORT, &type)) && type) shortType = type;
      CoTaskMemFree(type);
    }
  }
  if (verbs.empty()) {
    InsertMenuW(hMenu, uPos, MF_BYPOSITION | MF_STRING | MF_GRAYED, uIDVerbMin, u"&Object");
    return FALSE;
  }
  if (verbs.size() == 1) {
    // "&Edit" and "Chart" give "Edit Chart &Object". The verb's own mnemonic is removed so that it
    // does not compete with the O.
    std::u16string text = RegStripMnemonic(verbs[0].name) + u" " + shortType + u" &Object";
    return InsertMenuW(hMenu, uPos, MF_BYPOSITION | MF_STRING | (verbs[0].menuFlags & (MF_GRAYED | MF_DISABLED)),
                       uIDVerbMin + static_cast<UINT>(verbs[0].verb), text.c_str());
  }
  HMENU popup = CreatePopupMenu();
  if (!popup) return FALSE;
  // Inside the popup the verbs keep their mnemonics, and a check mark is carried over as well.
  for (const RegVerb& v : verbs)
    AppendMenuW(popup, MF_STRING | (v.menuFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                uIDVerbMin + static_cast<UINT>(v.verb), v.name.c_str());
  std::u16string text = shortType + u" &Object";
  // Once inserted, the popup belongs to hMenu and goes with it. Only a failed insertion leaves it
  // to be destroyed here.
  if (!InsertMenuW(hMenu, uPos, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text.c_str())) {
    DestroyMenu(popup);
    return FALSE;
  }
  // Set only in the popup case; the handle stays owned by hMenu.
  if (lphMenu) *lphMenu = popup;
  return TRUE;
}

// A given block counts as full, its GlobalSize being the length of the stream. Without one, an
// empty stream starts on a new 256-byte block. fDeleteOnRelease governs that block too, so with
// FALSE the caller has to fetch it with GetHGlobalFromStream and free it.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  std::size_t size = 0;
  if (hGlobal) {
    size = GlobalSize(hGlobal);
  } else {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 256);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  *ppstm = new HGlobalStream(hGlobal, hGlobal ? size : 0, fDeleteOnRelease != FALSE);
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (!pstm || !phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // Only streams made by CreateStreamOnHGlobal have a block to return; another IStream is refused.
  auto* s = dynamic_cast<HGlobalStream*>(pstm);
  if (!s) return E_INVALIDARG;
  *phglobal = s->Block();
  return S_OK;
}
