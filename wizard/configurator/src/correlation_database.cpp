/*
 * Serves a directory of text entries, addressed by domain, class, class value and key, through COM
 * methods that take BSTRs. A call narrows its strings to the ANSI code page, puts the server name
 * in front of the database name to form the domain, and works on the directory from there. Writing
 * and deleting single entries go through Write and Erase, which sync the domain after a change and
 * then repeat the step for a twin key. Walks pass the last key or class value back in to get the
 * next one, so the caller's strings carry the position.
 */
#include "configurator/correlation_database.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "win32/codepage.h"
#include "win32/systime.h"

namespace configurator {

namespace {

// Longest value and class value the directory stores.
constexpr std::size_t kCorrelValueMax = 63;

bool EndsWithHash(const std::string& key) { return !key.empty() && key.back() == '#'; }

}  // namespace

// A null BSTR and an empty one both give an empty string, so callers cannot tell them apart
// afterwards. The length comes from SysStringLen, not from a terminator, so embedded zero
// characters reach the conversion.
std::string NarrowText(BSTR text) {
  if (!text) return {};
  return win32::WideToMultiByte(std::u16string_view(text, SysStringLen(text)), CP_ACP);
}

// The caller owns the result and frees it with SysFreeString.
BSTR NewBstr(const std::string& text) {
  const std::u16string wide = win32::MultiByteToWide(text, CP_ACP);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

CorrelationDatabase::CorrelationDatabase(IUnknown* owner, Directory& directory, std::function<std::string()> server)
    : owner_(owner), directory_(directory), server_(std::move(server)) {}

// Just the one interface is answered here. Other requests, IUnknown included, go to the owner, so
// a client sees the owner's identity and both share one reference count.
HRESULT CorrelationDatabase::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ICorrelationDatabase) {
    *ppv = static_cast<ICorrelationDatabase*>(this);
    AddRef();
    return S_OK;
  }
  if (!owner_) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return owner_->QueryInterface(riid, ppv);
}

// Without an owner the part lives as long as the object that holds it: it is not counted.
ULONG CorrelationDatabase::AddRef() { return owner_ ? owner_->AddRef() : 1; }
ULONG CorrelationDatabase::Release() { return owner_ ? owner_->Release() : 1; }

// Asks for the server name on each call, so a change of server applies from the next call on.
// Server "srv" with name "db" gives "srv/db"; an empty name gives plain "srv".
std::string CorrelationDatabase::Domain(BSTR name) const {
  const std::string db = NarrowText(name);
  std::string domain = server_();
  if (!db.empty()) domain += "/" + db;
  return domain;
}

// A failed sync gives S_FALSE, which still passes SUCCEEDED: Write and Erase therefore go on to
// the twin key after it.
HRESULT CorrelationDatabase::SyncDomain(const std::string& domain) {
  return directory_.Sync(domain, true) ? S_OK : S_FALSE;
}

HRESULT CorrelationDatabase::Sync(BSTR name) { return SyncDomain(Domain(name)); }

HRESULT CorrelationDatabase::DeleteObject(BSTR name, BSTR classname, BSTR classvalue) {
  const std::string cv = NarrowText(classvalue);
  // No class value means no object to delete, and that counts as success.
  if (cv.empty()) return S_OK;
  const std::string domain = Domain(name), cls = NarrowText(classname);
  // Walk the keys first: deleting while stepping would move the walk's position.
  std::vector<std::string> keys;
  std::string key, value;
  std::uint32_t update = 0;
  // `key` is both input and output: it starts empty and each round hands back the key found last.
  while (directory_.NextEntry(domain, cls, cv, key, value, update)) {
    if (!keys.empty() && keys.back() == key) break;  // a directory that does not advance
    keys.push_back(key);
  }
  bool all = true;
  // Delete stands before `&& all` so that it runs for each key even after one has failed. The
  // other order would stop deleting at the first failure.
  for (const std::string& k : keys) all = directory_.Delete(domain, cls, cv, k) && all;
  return all ? SyncDomain(domain) : E_FAIL;
}

// Gives S_FALSE when the entry is not there. For a twin key ending in '#', the key without it goes
// too: erasing "A#" then erases "A". Each step drops one character, so the recursion ends, and the
// result is that of the last step.
HRESULT CorrelationDatabase::Erase(const std::string& domain, const std::string& cls, const std::string& cv,
                                   const std::string& key) {
  std::string old;
  if (cv.empty() || !directory_.Read(domain, cls, cv, key, old)) return S_FALSE;
  if (!directory_.Delete(domain, cls, cv, key)) return E_FAIL;
  const HRESULT hr = SyncDomain(domain);
  if (SUCCEEDED(hr) && (directory_.KeyProperties(key, cls) & kKeyTwin) && EndsWithHash(key))
    return Erase(domain, cls, cv, key.substr(0, key.size() - 1));
  return hr;
}

HRESULT CorrelationDatabase::DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) {
  return Erase(Domain(name), NarrowText(classname), NarrowText(classvalue), NarrowText(keyname));
}

HRESULT CorrelationDatabase::CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) {
  if (!value) return E_POINTER;
  std::string source = NarrowText(text);
  // With no text to start from, the tick count serves as the source, for example "81234".
  if (source.empty()) source = std::to_string(static_cast<unsigned long>(GetTickCount()));
  std::string made;
  if (!directory_.CreateUniqueValue(Domain(name), NarrowText(classname), source, made)) return E_FAIL;
  *value = NewBstr(made);
  return S_OK;
}

// Sets *value to a fresh string on a miss too, so the caller frees it in both cases and tells them
// apart by S_OK or S_FALSE.
HRESULT CorrelationDatabase::ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) {
  if (!value) return E_POINTER;
  std::string text;
  const bool found = classvalue && directory_.Read(Domain(name), NarrowText(classname), NarrowText(classvalue),
                                                   NarrowText(keyname), text);
  *value = NewBstr(found ? text : std::string());
  return found ? S_OK : S_FALSE;
}

HRESULT CorrelationDatabase::FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) {
  if (!keyname) return E_POINTER;
  std::string key;
  // The directory takes the value before the class value, the reverse of this method's own
  // parameters.
  const bool found = classvalue && directory_.FindByValue(Domain(name), NarrowText(classname), NarrowText(value),
                                                          NarrowText(classvalue), key);
  *keyname = NewBstr(found ? key : std::string());
  return found ? S_OK : S_FALSE;
}

HRESULT CorrelationDatabase::FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                                            BSTR* nextclassvalue) {
  if (!value || !nextclassvalue) return E_POINTER;
  const std::string start = NarrowText(classvalue);
  // *value is read here and freed further down, so it must be null or a valid BSTR on entry.
  std::string cv = start, text = NarrowText(*value);
  // A class value equal to the starting one means the walk has not moved on. It is reported as the
  // end, and both outputs stay as they were.
  if (!directory_.FindNextObject(Domain(name), NarrowText(classname), cv, NarrowText(keyname), text) || cv == start)
    return kNoMoreItems;
  SysFreeString(*value);
  *value = NewBstr(text);
  *nextclassvalue = NewBstr(cv);
  return S_OK;
}

HRESULT CorrelationDatabase::NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                                         BSTR, BSTR* value) {
  if (!keyname || !value) return E_POINTER;
  std::string key = NarrowText(*keyname), text;
  std::uint32_t update = 0;
  if (!directory_.NextEntry(Domain(name), NarrowText(classname), NarrowText(classvalue), key, text, update))
    return kNoMoreItems;
  // The old key is freed only after a successful step, so at the end of the walk the caller still
  // owns the key it passed in. *value is output only and is not freed here.
  SysFreeString(*keyname);
  *keyname = NewBstr(key);
  *value = NewBstr(text);
  if (info) *info = static_cast<long>(update);
  return S_OK;
}

HRESULT CorrelationDatabase::NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                                       BSTR* value) {
  return NextEntryEx(name, classname, classvalue, nullptr, keyname, placeholder, value);
}

// Stores one value, skipping both the write and the sync if the directory already holds the same
// text. An empty value erases the entry instead.
HRESULT CorrelationDatabase::Write(const std::string& domain, const std::string& cls, const std::string& cv,
                                   const std::string& key, const std::string& given) {
  std::string old;
  if (directory_.Read(domain, cls, cv, key, old) && old == given) return S_OK;
  if (given.empty()) return Erase(domain, cls, cv, key);
  // The cut comes before localizing: a text of 70 bytes is localized from its first 63.
  std::string value = given.substr(0, kCorrelValueMax);
  const std::uint32_t flags = directory_.KeyProperties(key, cls);
  if (flags & kKeyLocalized) value = directory_.Localize(value);
  const bool written = key == "PIN" ? directory_.WriteEncoded(domain, cls, cv, key, value)
                                    : directory_.Write(domain, cls, cv, key, value);
  if (!written) return E_FAIL;
  const HRESULT hr = SyncDomain(domain);
  // The twin gets `given`, not `value`, so it is cut and localized under the flags of its own key.
  // Passing `value` on could localize the text twice.
  if (SUCCEEDED(hr) && (flags & kKeyTwin) && EndsWithHash(key))
    return Write(domain, cls, cv, key.substr(0, key.size() - 1), given);
  return hr;
}

HRESULT CorrelationDatabase::WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) {
  return Write(Domain(name), NarrowText(classname), NarrowText(classvalue), NarrowText(keyname), NarrowText(value));
}

}  // namespace configurator
