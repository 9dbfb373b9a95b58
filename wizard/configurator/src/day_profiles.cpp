/*
 * Implements the directory entry behind a time profile, and the day profiles built on it. An entry
 * is one class value in the time profile class, and its Id is that class value. The collection of
 * its fields uses the entry itself as its database: the entry fills in its own Id where a call
 * names no class value, then forwards the call. Field writes therefore need an Id first, which
 * comes from PutId or from the first PutName. Day profiles add access to their time ranges, and
 * the collection finds profiles by Id or by position.
 */
#include "configurator/day_profiles.h"

#include <string>
#include <vector>

#include "time_profile_items.h"

namespace configurator {

// ---- the entry base ----------------------------------------------------------------------------

TimeProfileEntry::TimeProfileEntry() {
  Offer(correlation_);
  Offer(objects_);
}

TimeProfileEntry::~TimeProfileEntry() = default;

// ATL calls this once the last reference is gone and before the destructor runs, so the entry is
// still whole when it is handed to fields_.
void TimeProfileEntry::FinalRelease() {
  fields_.Release(*this);
  id_.Reset();
}

HRESULT TimeProfileEntry::GetId(BSTR* v) { return id_.Get(v); }

HRESULT TimeProfileEntry::PutId(BSTR v) { return id_.Put(v); }

// Reads through the entry's own ReadEntry, so an entry without an Id gives an empty name and
// S_FALSE rather than an error.
HRESULT TimeProfileEntry::GetName(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), key("NAME");
  return ReadEntry(domain, cls, id_, key, v);
}

// Stores the name and, on first use, creates the Id with `idText` as its source.
HRESULT TimeProfileEntry::PutName(BSTR v, const std::string& idText) {
  // An empty name would delete the "NAME" field: the entry would drop out of every list while
  // its fields stayed stored.
  if (SysStringLen(v) == 0) return E_INVALIDARG;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), key("NAME");
  // An Id that is already there is kept, so renaming writes to the same entry and does not start a
  // second one.
  if (SysStringLen(id_) == 0) {
    OwnedBstr text(idText);
    BSTR id = nullptr;
    hr = db->CreateUniqueValue(domain, cls, text, &id);
    if (FAILED(hr)) return hr;
    // The Id is kept before the name is written. If that write fails, the next attempt reuses this
    // Id.
    id_.Take(id);
  }
  return db->WriteEntry(domain, cls, id_, key, v);
}

// Builds the field collection on the first call and hands out the same one afterwards, so `create`
// and `services` matter only that once. A failure leaves *out null. Each successful call adds a
// reference that the caller must release.
HRESULT TimeProfileEntry::Fields(HRESULT (*create)(IDynamicCollection**), std::vector<const IID*> services,
                                 IDynamicCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!fields_.Get()) {
    IDynamicCollection* collection = nullptr;
    HRESULT hr = create(&collection);
    if (SUCCEEDED(hr)) hr = fields_.Serve(*this, ContainerUnknown(), collection, std::move(services));
    if (FAILED(hr)) return hr;
  }
  *out = fields_.Get();
  (*out)->AddRef();
  return S_OK;
}

// Chooses the class value for a forwarded call: the caller's if it is not empty, else the entry's
// Id. False means that neither is set. `bound` only borrows the string and must not be freed.
bool TimeProfileEntry::Bound(BSTR classvalue, BSTR& bound) const {
  bound = SysStringLen(classvalue) != 0 ? classvalue : id_;
  return SysStringLen(bound) != 0;
}

// The field collection's view of the directory: this entry only. Before the entry has an Id
// nothing of it is stored: reads find nothing and writes are refused rather than going to an
// entry without a class value.
HRESULT TimeProfileEntry::DeleteObject(BSTR name, BSTR classname, BSTR classvalue) {
  BSTR cv = nullptr;
  return Bound(classvalue, cv) ? ICorrelationDatabaseFwd::DeleteObject(name, classname, cv) : S_FALSE;
}
HRESULT TimeProfileEntry::DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) {
  BSTR cv = nullptr;
  return Bound(classvalue, cv) ? ICorrelationDatabaseFwd::DeleteEntry(name, classname, cv, keyname) : S_FALSE;
}
// Without an Id this answers as the directory does on a miss, with an empty string and S_FALSE, so
// the caller frees the result the same way. FindByValue does the same.
HRESULT TimeProfileEntry::ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) {
  BSTR cv = nullptr;
  if (Bound(classvalue, cv)) return ICorrelationDatabaseFwd::ReadEntry(name, classname, cv, keyname, value);
  if (!value) return E_POINTER;
  *value = NewBstr("");
  return S_FALSE;
}
HRESULT TimeProfileEntry::FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) {
  BSTR cv = nullptr;
  if (Bound(classvalue, cv)) return ICorrelationDatabaseFwd::FindByValue(name, classname, cv, value, keyname);
  if (!keyname) return E_POINTER;
  *keyname = NewBstr("");
  return S_FALSE;
}
HRESULT TimeProfileEntry::FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                                         BSTR* nextclassvalue) {
  BSTR cv = nullptr;
  // The result is ignored on purpose: this walk goes from one class value to the next, so it may
  // also start from an empty one.
  Bound(classvalue, cv);
  return ICorrelationDatabaseFwd::FindNextObject(name, classname, cv ? cv : classvalue, keyname, value, nextclassvalue);
}
HRESULT TimeProfileEntry::NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                                    BSTR* value) {
  BSTR cv = nullptr;
  // Ends the walk at once, so a loop over the fields of an entry without an Id simply runs zero
  // times.
  if (!Bound(classvalue, cv)) return kNoMoreItems;
  return ICorrelationDatabaseFwd::NextEntry(name, classname, cv, keyname, placeholder, value);
}
HRESULT TimeProfileEntry::NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                                      BSTR placeholder, BSTR* value) {
  BSTR cv = nullptr;
  if (!Bound(classvalue, cv)) return kNoMoreItems;
  return ICorrelationDatabaseFwd::NextEntryEx(name, classname, cv, info, keyname, placeholder, value);
}
HRESULT TimeProfileEntry::WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) {
  BSTR cv = nullptr;
  // This is a failure code, unlike the S_FALSE of the reads and deletes, because the caller's
  // value would otherwise be lost unnoticed.
  if (!Bound(classvalue, cv)) return E_UNEXPECTED;
  return ICorrelationDatabaseFwd::WriteEntry(name, classname, cv, keyname, value);
}

// Adds the number of fields to `count` and raises `updateId` to the highest update number seen.
// Neither is reset, so the caller sets the start values and can total several entries. Starting
// from updateId 5 and count 0, fields with updates 4, 9 and 7 give 9 and 3.
void CountEntryFields(ICorrelationDatabase* db, const std::string& classvalue, unsigned long& updateId,
                      unsigned int& count) {
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), cv(classvalue);
  // NextEntryEx frees this string and puts the next key in its place, so it has to be a real BSTR
  // of our own; the last one is freed after the loop.
  BSTR key = NewBstr("");
  for (;;) {
    // Declared inside the loop so that each round starts with an empty holder and the previous
    // value is freed.
    OwnedBstr value;
    long update = 0;
    if (db->NextEntryEx(domain, cls, cv, &update, &key, nullptr, &value) != S_OK) break;
    ++count;
    if (static_cast<unsigned long>(update) > updateId) updateId = static_cast<unsigned long>(update);
  }
  SysFreeString(key);
}

// ---- day profile Database part -----------------------------------------------------------------

namespace {

HRESULT DayProfilesNewRanges(IDynamicCollection** out) {
  return CreateConfigObject<TimeRanges>(IID_IDynamicCollection, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT DayProfileDatabase::get_TimeRanges(IDynamicCollection** out) {
  return Fields(&DayProfilesNewRanges, {&IID_ICorrelationDatabase}, out);
}

// Goes through the time ranges by position and hands out the first whose Id is kOtherwiseKey. An
// item that is not an object, or that offers no ITimeRange, ends the search with an error.
HRESULT DayProfileDatabase::get_DefaultTimeRange(ITimeRange** out) {
  if (!out) return E_POINTER;
  CComPtr<IDynamicCollection> ranges;
  HRESULT hr = get_TimeRanges(&ranges);
  if (FAILED(hr)) return hr;
  long count = 0;
  hr = ranges->get_Count(&count);
  // Collection positions start at 1, so the last one is `count` itself.
  for (long i = 1; SUCCEEDED(hr) && i <= count; ++i) {
    CComVariant item;
    hr = ItemAt(ranges, i, &item);
    if (FAILED(hr)) break;
    CComPtr<ITimeRange> range;
    hr = IsObjectItem(item) ? item.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&range))
                            : E_UNEXPECTED;
    if (FAILED(hr)) break;
    OwnedBstr id;
    hr = range->get_Id(&id);
    if (SUCCEEDED(hr) && id.Narrow() == kOtherwiseKey) {
      *out = range.Detach();
      return S_OK;
    }
  }
  return hr;
}

// ---- the collection ----------------------------------------------------------------------------

namespace {

// Day profiles are told from other Ids by a leading '#': "#1" qualifies, "1" and an empty Id do
// not.
bool IsDayProfileId(const std::string& id) { return !id.empty() && id[0] == '#'; }

class ATL_NO_VTABLE DayProfilesDatabase
    : public TimeProfileItems<DayProfile, IDayProfile, ItemServices::Correlation, IsDayProfileId> {
 public:
  HRESULT DoGetEntriesUpdateId(unsigned long* updateId, unsigned int* count) override {
    return CountEntries(updateId, count, false);
  }
};

}  // namespace

HRESULT DayProfiles::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<DayProfilesDatabase>(out); }

HRESULT DayProfiles::FindById(BSTR id, IDayProfile** out) {
  return FindQelObjectById(static_cast<IDynamicCollection*>(this), id, IID_IDayProfile, reinterpret_cast<void**>(out));
}

// A string is taken as an Id, even one made of digits: "3" looks for the Id "3", while the number
// 3 goes to the base class as a position.
HRESULT DayProfiles::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(static_cast<IDynamicCollection*>(this), varPos.bstrVal, pvarItem)
                              : TransactionCollection::Item(varPos, pvarItem);
}

}  // namespace configurator
