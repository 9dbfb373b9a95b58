#include "configurator/calendar_profiles.h"

#include <string>

namespace configurator {

std::string CalendarProfileIdText(const std::string& name) {
  const std::size_t first = name.find_first_not_of('#');
  return first == std::string::npos ? std::string() : name.substr(first);
}

namespace {

HRESULT CalendarProfilesNewRules(IDynamicCollection** out) {
  return CreateConfigObject<CalendarRules>(IID_IDynamicCollection, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT CalendarProfileDatabase::get_CalendarRules(IDynamicCollection** out) {
  return Fields(&CalendarProfilesNewRules, {&IID_ICorrelationDatabase, &IID_IqelObjects}, out);
}

namespace {

bool IsCalendarProfileId(const std::string& id) { return !id.empty() && id[0] != '#'; }

class ATL_NO_VTABLE CalendarProfilesDatabase : public CollectionDatabase {
 public:
  HRESULT OnSinkUnadvised(const IID& iid) override { return UnadviseAllItems(iid); }
  HRESULT DoRefresh() override;
  HRESULT DoGetEntriesUpdateId(unsigned long* updateId, unsigned int* count) override;
  HRESULT CreateItem(VARIANT* newItem) override;
  HRESULT CreateItemInDatabase(VARIANT* newItem) override { return CreateItem(newItem); }
  HRESULT OnRemove(VARIANT item) override { return Drop(item, true); }
  HRESULT OnClearItem(VARIANT item) override { return Drop(item, false); }
  HRESULT OnDiscardNewItem(VARIANT item) override { return UnadviseItemVariant(item); }

 private:
  HRESULT NewProfile(const std::string* id, CComObject<CalendarProfile>** out);
  HRESULT Drop(VARIANT item, bool deleteStored);
};

HRESULT CalendarProfilesDatabase::NewProfile(const std::string* id, CComObject<CalendarProfile>** out) {
  CComObject<CalendarProfile>* profile = nullptr;
  HRESULT hr = CComObject<CalendarProfile>::CreateInstance(&profile);
  if (FAILED(hr)) return hr;
  profile->AddRef();
  if (id) {
    OwnedBstr text(*id);
    hr = profile->put_Id(text);
  }
  if (SUCCEEDED(hr)) hr = AdviseItemServices(profile->GetUnknown());
  if (FAILED(hr)) {
    profile->Release();
    return hr;
  }
  *out = profile;
  return S_OK;
}

HRESULT CalendarProfilesDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  return WalkTimeProfiles(db, [&](const std::string& id) -> HRESULT {
    if (!IsCalendarProfileId(id)) return S_OK;  // a day profile
    CComObject<CalendarProfile>* profile = nullptr;
    const HRESULT made = NewProfile(&id, &profile);
    if (FAILED(made)) return made;
    Append(profile->GetUnknown());
    profile->Release();
    return S_OK;
  });
}

HRESULT CalendarProfilesDatabase::DoGetEntriesUpdateId(unsigned long* updateId, unsigned int* count) {
  if (!updateId || !count) return E_POINTER;
  *updateId = 0;
  *count = 0;
  CComPtr<ICorrelationDatabase> db;
  if (FAILED(FirstSink(&db))) return S_OK;
  OwnedBstr domain(kTimeProfileDomain);
  db->Sync(domain);
  WalkTimeProfiles(db, [&](const std::string& id) -> HRESULT {
    if (IsCalendarProfileId(id)) CountEntryFields(db, id, *updateId, *count);
    return S_OK;
  });
  return S_OK;
}

HRESULT CalendarProfilesDatabase::CreateItem(VARIANT* newItem) {
  if (!newItem) return E_POINTER;
  VariantInit(newItem);
  CComObject<CalendarProfile>* profile = nullptr;
  const HRESULT hr = NewProfile(nullptr, &profile);
  if (FAILED(hr)) return hr;
  newItem->vt = VT_DISPATCH;
  newItem->pdispVal = static_cast<IDispatch*>(static_cast<IDispatchImpl<ICalendarProfile>*>(profile));
  return S_OK;
}

HRESULT CalendarProfilesDatabase::Drop(VARIANT item, bool deleteStored) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<ICalendarProfile> profile;
  HRESULT hr = item.punkVal->QueryInterface(IID_ICalendarProfile, reinterpret_cast<void**>(&profile));
  if (FAILED(hr)) return hr;
  if (deleteStored) {
    CComPtr<ICorrelationDatabase> db;
    hr = FirstSink(&db);
    if (FAILED(hr)) return hr;
    OwnedBstr id;
    hr = profile->get_Id(&id);
    if (FAILED(hr)) return hr;
    if (SysStringLen(id) != 0) {  // the name and every rule go at once
      OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass);
      hr = db->DeleteObject(domain, cls, id);
      if (FAILED(hr)) return hr;
    }
  }
  return UnadviseItemServices(profile);
}

}  // namespace

HRESULT CalendarProfiles::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<CalendarProfilesDatabase>(out); }

}  // namespace configurator
