/*
 * Gives an object access to the directory entries kept under its own Id, and adds helpers that
 * walk, search and write the entries of one class. OwnIdCorrelation fetches the database anew for
 * a call, lets ValueFor settle the class value and forwards the rest. While there is no Id, reads
 * answer that no entry exists, walks end at once and a write is refused. The free functions work
 * on whatever database interface they are handed and build on those same answers: S_FALSE for a
 * missing entry and kNoMoreItems for the end of a walk.
 */
#include "configurator/acd_directory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "win32/systime.h"

namespace configurator {

namespace {

// The answer of a read in an object that has no Id yet: no entry.
HRESULT NoEntry(BSTR* out) {
  if (!out) return E_POINTER;
  *out = NewBstr("");
  // S_FALSE passes a FAILED test, so plain readers simply see an empty text, while FindFreeKey
  // takes the same code as the sign of a free key.
  return S_FALSE;
}

}  // namespace

HRESULT OwnIdCorrelation::DeleteObject(BSTR name, BSTR classname, BSTR classvalue) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  return FAILED(hr) ? hr : db->DeleteObject(name, classname, ValueFor(classvalue));
}
HRESULT OwnIdCorrelation::DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  return FAILED(hr) ? hr : db->DeleteEntry(name, classname, ValueFor(classvalue), keyname);
}
HRESULT OwnIdCorrelation::CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  return FAILED(hr) ? hr : db->CreateUniqueValue(name, classname, text, value);
}
HRESULT OwnIdCorrelation::ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) {
  CComPtr<ICorrelationDatabase> db;
  // The database is fetched before the Id is tested, so a missing database is reported even for an
  // object without an Id.
  const HRESULT hr = OwnDatabase(&db);
  if (FAILED(hr)) return hr;
  if (SysStringLen(ValueFor(classvalue)) == 0) return NoEntry(value);
  return db->ReadEntry(name, classname, ValueFor(classvalue), keyname, value);
}
HRESULT OwnIdCorrelation::FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  if (FAILED(hr)) return hr;
  if (SysStringLen(ValueFor(classvalue)) == 0) return NoEntry(keyname);
  return db->FindByValue(name, classname, ValueFor(classvalue), value, keyname);
}
HRESULT OwnIdCorrelation::FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                                         BSTR* nextclassvalue) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  // Unlike its neighbours this call forwards classvalue untouched: it walks from object to object,
  // so the value is a position in the walk and not the owner.
  return FAILED(hr) ? hr : db->FindNextObject(name, classname, classvalue, keyname, value, nextclassvalue);
}
HRESULT OwnIdCorrelation::NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                                    BSTR* value) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  if (FAILED(hr)) return hr;
  // Ending the walk here lets WalkOwnEntries finish with S_OK and no entries for a new object.
  if (SysStringLen(ValueFor(classvalue)) == 0) return kNoMoreItems;
  return db->NextEntry(name, classname, ValueFor(classvalue), keyname, placeholder, value);
}
HRESULT OwnIdCorrelation::NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                                      BSTR placeholder, BSTR* value) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  if (FAILED(hr)) return hr;
  if (SysStringLen(ValueFor(classvalue)) == 0) return kNoMoreItems;
  return db->NextEntryEx(name, classname, ValueFor(classvalue), info, keyname, placeholder, value);
}
HRESULT OwnIdCorrelation::WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  if (FAILED(hr)) return hr;
  // A write without an Id has no object to go to. It must fail, because a success code would let
  // the value vanish unnoticed.
  if (SysStringLen(ValueFor(classvalue)) == 0) return E_UNEXPECTED;
  return db->WriteEntry(name, classname, ValueFor(classvalue), keyname, value);
}
HRESULT OwnIdCorrelation::Sync(BSTR name) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = OwnDatabase(&db);
  return FAILED(hr) ? hr : db->Sync(name);
}

// Asks for candidates until the database knows no entry of that name. The candidates must change
// from call to call or the loop does not end. The key is found but not reserved: write it before
// looking for another.
HRESULT FindFreeKey(ICorrelationDatabase* db, const char* cls, const std::function<std::string()>& candidate,
                    std::string& key) {
  OwnedBstr domain(""), classname(cls), own("");
  for (;;) {
    key = candidate();
    OwnedBstr name(key), value;
    const HRESULT hr = db->ReadEntry(domain, classname, own, name, &value);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
  }
}

// Milliseconds since the system started, wrapping to 0 after about 49.7 days. Uniqueness therefore
// rests on FindFreeKey and not on the number itself.
unsigned long TickNow() { return static_cast<unsigned long>(GetTickCount()); }

HRESULT WriteUnderTickKey(ICorrelationDatabase* db, const char* cls, const std::string& value) {
  std::string key;
  // The tick count is read afresh for each try, so a taken key is asked for again until the clock
  // has moved on.
  HRESULT hr = FindFreeKey(db, cls, [] { return std::to_string(TickNow()); }, key);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), classname(cls), own(""), name(key), text(value);
  return db->WriteEntry(domain, classname, own, name, text);
}

// The key is both input and output of NextEntry and carries the position of the walk, so it
// outlives the rounds while the value is made new in each. A failure from the callback stops the
// walk and becomes the result.
HRESULT WalkOwnEntries(ICorrelationDatabase* db, const char* cls,
                       const std::function<HRESULT(const std::string&, const std::string&)>& each) {
  OwnedBstr domain(""), classname(cls), own(""), key(""), placeholder("");
  for (;;) {
    OwnedBstr value;
    HRESULT hr = db->NextEntry(domain, classname, own, &key, placeholder, &value);
    if (hr == kNoMoreItems) return S_OK;
    if (FAILED(hr)) return hr;
    hr = each(key.Narrow(), value.Narrow());
    if (FAILED(hr)) return hr;
  }
}

HRESULT FillFromEntries(ICorrelationDatabase* db, const char* cls, IStaticCollection* source,
                        const std::function<bool(const std::string& value, std::string& id)>& pick,
                        const std::function<HRESULT(const VARIANT& found)>& append) {
  return WalkOwnEntries(db, cls, [&](const std::string&, const std::string& value) -> HRESULT {
    std::string id;
    if (!pick(value, id)) return S_OK;
    CComVariant found;
    // A value whose Id the source cannot deliver is passed over, so a reference to a deleted
    // object does not stop the fill.
    if (FAILED(source->Item(CComVariant(OwnedBstr(id)), &found))) return S_OK;
    return append(found);
  });
}

HRESULT DeleteEntryByValue(ICorrelationDatabase* db, const char* cls, const std::string& value) {
  OwnedBstr domain(""), classname(cls), own(""), text(value), key;
  HRESULT hr = db->FindByValue(domain, classname, own, text, &key);
  // S_FALSE goes back to the caller as it is, which lets it tell "nothing found" from "deleted".
  // One call removes a single entry, even when several hold the value.
  if (hr != S_OK) return hr;  // no entry holds it: there is no key to delete
  return db->DeleteEntry(domain, classname, own, key);
}

bool IsSkillReference(const std::string& value) {
  if (value.size() < 4) return false;
  // The value alone is put into upper case, so the prefix constant must be upper case itself. The
  // cast is needed because toupper is undefined for negative char values.
  for (int i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(value[i])) != kSkillReferencePrefix[i]) return false;
  return true;
}

// The remainder keeps the tick part to 8 digits at most: tick 1234567890 with level 80 gives
// "34567890,SL=80".
std::string SkillLinkKey(unsigned long tick, long level) {
  char key[48];
  std::snprintf(key, sizeof key, "%lu,SL=%ld", tick % 100000000UL, level);
  return key;
}

// Reverses SkillLinkKey: "34567890,SL=80" gives 80, as the 4 skips the marker. A key without the
// marker counts as level 100, and a marker with no number behind it as 0.
long SkillLinkLevel(const std::string& key) {
  const std::size_t at = key.find(",SL=");
  if (at == std::string::npos) return 100;
  return std::strtol(key.c_str() + at + 4, nullptr, 10);
}

}  // namespace configurator
