// A logged-in connection object over a recording directory, with helpers for the "TIMEPROFILE"
// entries of calendar and day profiles.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "configurator/day_profiles.h"
#include "configurator_fakes.h"

namespace configurator {

// A recording directory whose writes and deletes of chosen keys fail.
class FailingDirectory : public FakeDirectory {
 public:
  std::set<std::string> failWrites, failDeletes;
  bool Write(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
             const std::string& value) override {
    if (failWrites.count(k)) return false;
    return FakeDirectory::Write(d, c, v, k, value);
  }
  bool Delete(const std::string& d, const std::string& c, const std::string& v, const std::string& k) override {
    if (failDeletes.count(k)) return false;
    return FakeDirectory::Delete(d, c, v, k);
  }
};

class TimeProfilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kDomain = "SRV1/$SYSTEM";
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    held.clear();
    objects.Release();
    EXPECT_EQ(Tpx::LiveObjects(), 0);
    EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
    CoUninitialize();
  }
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }
  IDynamicCollection* DayProfilesOf() {
    IDynamicCollection* c = nullptr;
    EXPECT_EQ(objects->GetDayProfiles(&c), S_OK);
    return Hold(c);
  }
  void Put(const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{kDomain, "TIMEPROFILE", cv, key}] = value;
  }
  std::string Stored(const std::string& cv, const std::string& key) {
    auto it = directory.entries.find({kDomain, "TIMEPROFILE", cv, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  // Every stored (class value, key) of the class, in order.
  std::vector<std::string> StoredKeys() {
    std::vector<std::string> keys;
    for (const auto& [k, v] : directory.entries)
      if (std::get<1>(k) == "TIMEPROFILE") keys.push_back(std::get<2>(k) + " " + std::get<3>(k));
    return keys;
  }
  // The changes the directory saw (syncs left out).
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const std::string& c : directory.calls)
      if (c.rfind("sync", 0) != 0) out.push_back(c);
    directory.calls.clear();
    return out;
  }
  static CComVariant Pos(long i) { return CComVariant(i); }
  // Item i (or the item at a VT_BSTR position) as interface T; null when there is none.
  template <class T>
  T* At(IStaticCollection* c, VARIANT pos, const IID& iid, HRESULT* result = nullptr) {
    CComVariant item;
    const HRESULT hr = c->Item(pos, &item);
    if (result) *result = hr;
    T* out = nullptr;
    if (SUCCEEDED(hr) && IsObjectItem(item)) item.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return Hold(out);
  }
  template <class T>
  T* At(IStaticCollection* c, long i, const IID& iid) {
    return At<T>(c, Pos(i), iid);
  }
  template <class T>
  T* New(IDynamicCollection* c, const IID& iid) {
    CComVariant item;
    EXPECT_EQ(c->AddNew(&item), S_OK);
    T* out = nullptr;
    if (IsObjectItem(item)) item.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return Hold(out);
  }
  // The Ids of a collection's items, in order.
  std::vector<std::string> Ids(IStaticCollection* c) {
    std::vector<std::string> ids;
    long count = 0;
    c->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      IqelObject* o = At<IqelObject>(c, i, IID_IqelObject);
      OwnedBstr id;
      if (o) o->get_Id(&id);
      ids.push_back(id.Narrow());
    }
    return ids;
  }
  template <class I, class Getter>
  static std::string Text(I* object, Getter get) {
    OwnedBstr value;
    (object->*get)(&value);
    return value.Narrow();
  }
  // Removes (or only clears) an item of a collection, found by the pointer the list holds.
  static HRESULT Drop(IDynamicCollection* c, IUnknown* object, bool clearOnly = false) {
    CComVariant item;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&item.pdispVal)))) return E_NOINTERFACE;
    item.vt = VT_DISPATCH;
    return clearOnly ? c->ClearItem(item) : c->Remove(item);
  }
  static ITransaction* TransactionOf(IUnknown* object) {
    ITransaction* t = nullptr;
    object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
    return t;
  }

  FakeLibrary library;
  FailingDirectory directory;
  UseFakes fakes{library, directory};
  // Takes over the caller's reference to `object` until the test ends.
  template <class T>
  T* Hold(T* object) {
    if (object) {
      held.emplace_back();
      held.back().Attach(object);
    }
    return object;
  }

  CComPtr<IqelObjects> objects;
  std::vector<CComPtr<IUnknown>> held;  // released before the connection object
};

}  // namespace configurator
