// The Database part shared by the day profiles and the calendar profiles: the entries of class
// "TIMEPROFILE" whose class value `Wanted` takes.
#pragma once

#include <string>

#include "configurator/day_profiles.h"
#include "item_database.h"

namespace configurator {

template <class T, class I, ItemServices S, bool (*Wanted)(const std::string&)>
class ATL_NO_VTABLE TimeProfileItems : public ItemDatabase<T, I, S> {
 public:
  HRESULT DoRefresh() override {
    if (!this->Items().empty()) return S_OK;
    CComPtr<ICorrelationDatabase> db;
    const HRESULT hr = this->FirstSink(&db);
    if (FAILED(hr)) return hr;
    return WalkTimeProfiles(db, [&](const std::string& id) { return Wanted(id) ? this->AppendStored(id) : S_OK; });
  }
  HRESULT OnRemove(VARIANT item) override { return Drop(item, true); }
  HRESULT OnClearItem(VARIANT item) override { return Drop(item, false); }

 protected:
  // The update pair of the wanted entries, after a refresh of the domain; walks end early at an
  // error, which is not reported. Without a correlation database: E_UNEXPECTED, or S_OK when
  // `emptyWithoutDatabase`; both values 0.
  HRESULT CountEntries(unsigned long* updateId, unsigned int* count, bool emptyWithoutDatabase) {
    if (!updateId || !count) return E_POINTER;
    *updateId = 0;
    *count = 0;
    CComPtr<ICorrelationDatabase> db;
    const HRESULT hr = this->FirstSink(&db);
    if (FAILED(hr)) return emptyWithoutDatabase ? S_OK : hr;
    OwnedBstr domain(kTimeProfileDomain);
    db->Sync(domain);
    WalkTimeProfiles(db, [&](const std::string& id) -> HRESULT {
      if (Wanted(id)) CountEntryFields(db, id, *updateId, *count);
      return S_OK;
    });
    return S_OK;
  }

 private:
  HRESULT Drop(VARIANT item, bool deleteStored) {
    return this->DropItem(item, deleteStored, [](ICorrelationDatabase* db, BSTR id) {
      OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass);
      return db->DeleteObject(domain, cls, id);  // the name and every field go at once
    });
  }
};

}  // namespace configurator
