// The groups collection over the recording directory: which groups it lists for which rights,
// look-up by Id, and deleting a group's objects class by class.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "configurator/acd_groups.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// A directory whose deletes in one class fail.
class ClassRefusingDirectory : public FakeDirectory {
 public:
  // The refusal is chosen by class alone, so one name stops the deletes for all class values and
  // keys in that class.
  std::string refusedClass;
  // Returns before the base class is reached, so a refused entry stays in the directory and the
  // code under test sees a plain failed delete.
  bool Delete(const std::string& d, const std::string& c, const std::string& v, const std::string& k) override {
    if (c == refusedClass) return false;
    return FakeDirectory::Delete(d, c, v, k);
  }
};

class AcdGroupsTest : public ::testing::Test {
 protected:
  // Three records share the class, but "old" has an empty CEA value. It stays absent from all
  // lists below, even for a supervisor, so the marker needs a value and not just an entry.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Put("GROUPATTR", "sales", "CEA", "cea");
    Put("GROUPATTR", "sales", "NAME", "Sales");
    Put("GROUPATTR", "support", "CEA", "cea");
    Put("GROUPATTR", "support", "NAME", "Support");
    Put("GROUPATTR", "old", "CEA", "");  // no longer a group
    Put("GROUPATTR", "old", "NAME", "Old");
    directory.privileges = {"SYS_SUPERVISOR"};
  }
  // Collections must go before the leak check and before COM is shut down. Pointers local to a
  // test body are gone by now, so a count above zero means that some object still holds a
  // reference to a group.
  void TearDown() override {
    groups.Release();
    objects.Release();
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    CoUninitialize();
  }
  // Starts again from the present directory content, privileges and rights. The old pointers are
  // released first because CComPtr expects to be empty when its address is passed as an out
  // parameter.
  void Login() {
    groups.Release();
    objects.Release();
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
  }
  // Writes straight into the map and so bypasses privileges and refused deletes. The key order is
  // server, class, class value, key.
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }
  bool Has(const std::string& cls, const std::string& cv, const std::string& key) {
    return directory.entries.count({"SRV1", cls, cv, key}) != 0;
  }
  // Reads the names through the collection itself, in its own order, so comparisons with the
  // result check order as well as content. Positions start at 1.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    long count = 0;
    groups->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      EXPECT_EQ(groups->Item(CComVariant(i), &item), S_OK);
      CComPtr<IACDGroup> group;
      // The item holds an IDispatch pointer. Reading it as punkVal works because IDispatch derives
      // from IUnknown and both share the variant's storage.
      item.punkVal->QueryInterface(IID_IACDGroup, reinterpret_cast<void**>(&group));
      BSTR name = nullptr;
      group->get_Name(&name);
      names.push_back(NarrowText(name));
      // The getter hands over the string, so the caller frees it once the narrow copy has been
      // made.
      SysFreeString(name);
    }
    return names;
  }

  FakeLibrary library;
  ClassRefusingDirectory directory;
  // Declared after the two fakes it refers to, so it is destroyed before them.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> groups;
};

// SYS_SUPERVISOR and SYS_ACDSUPER show both groups. SYS_ACDRESTRICT shows a group whose right
// "CEA-" plus Id is held, here "CEA-support". That right without a privilege shows nothing.
TEST_F(AcdGroupsTest, ListsTheGroupsWithAMarkerThatTheUserMaySee) {
  struct Case {
    std::set<std::string> privileges, rights, catalog;
    std::vector<std::string> names;
  };
  const std::set<std::string> all{"SYS_SUPERVISOR", "SYS_ACDSUPER", "SYS_ACDRESTRICT"};
  const Case cases[] = {
      {{"SYS_SUPERVISOR"}, {}, all, {"Sales", "Support"}},
      {{"SYS_ACDSUPER"}, {}, all, {"Sales", "Support"}},
      {{"SYS_ACDRESTRICT"}, {"CEA-support"}, all, {"Support"}},
      {{}, {"CEA-support"}, all, {}},
      // A privilege that the catalog does not know hides every group.
      {{"SYS_ACDSUPER"}, {}, {"SYS_ACDSUPER", "SYS_ACDRESTRICT"}, {}},
  };
  for (const Case& c : cases) {
    directory.privileges = c.privileges;
    directory.objectRights = c.rights;
    directory.catalog = c.catalog;
    // Privileges, rights and catalog are set before this call, because the new collection is built
    // under them.
    Login();
    EXPECT_EQ(Names(), c.names) << (c.privileges.empty() ? "none" : *c.privileges.begin());
  }
}

// Ids are compared with their case. "Sales" is the name of the group "sales" and so finds nothing,
// "SUPPORT" misses "support", and "old" is not found because its marker is empty.
TEST_F(AcdGroupsTest, ATextPositionFindsTheGroupByItsExactId) {
  Login();
  CComVariant item;
  ASSERT_EQ(groups->Item(CComVariant(Bstr("support")), &item), S_OK);
  ASSERT_EQ(item.vt, VT_DISPATCH);
  CComPtr<IACDGroups> own;
  ASSERT_EQ(groups->QueryInterface(IID_IACDGroups, reinterpret_cast<void**>(&own)), S_OK);
  CComPtr<IACDGroup> group;
  ASSERT_EQ(own->FindById(Bstr("sales"), &group), S_OK);
  BSTR name = nullptr;
  group->get_Name(&name);
  EXPECT_EQ(NarrowText(name), "Sales");
  SysFreeString(name);
  CComPtr<IACDGroup> none;
  EXPECT_EQ(own->FindById(Bstr("Sales"), &none), kNotFound);
  EXPECT_EQ(own->FindById(Bstr("old"), &none), kNotFound);
  CComVariant missing;
  EXPECT_EQ(groups->Item(CComVariant(Bstr("SUPPORT")), &missing), kNotFound);
  EXPECT_EQ(own->FindById(Bstr("sales"), nullptr), E_POINTER);
}

// With LOOP refused, GROUP and AIDROUT are already gone while USER and GROUPATTR are untouched.
// The group's own record therefore goes after the refused class, which leaves the group listed and
// its removal repeatable.
TEST_F(AcdGroupsTest, RemovingAGroupDeletesItsObjectsInOrderAndStopsAtTheFirstFailure) {
  for (const char* cls : {"GROUP", "AIDROUT", "LOOP", "USER"}) Put(cls, "sales", "K", "v");
  Put("USER", "mbx7", "NAME", "Other mailbox");  // a mailbox user of another key stays
  directory.refusedClass = "LOOP";
  Login();
  CComVariant sales;
  ASSERT_EQ(groups->Item(CComVariant(Bstr("sales")), &sales), S_OK);
  EXPECT_TRUE(FAILED(groups->Remove(sales)));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sales", "Support"}));  // kept with its record
  EXPECT_FALSE(Has("GROUP", "sales", "K"));
  EXPECT_FALSE(Has("AIDROUT", "sales", "K"));
  EXPECT_TRUE(Has("LOOP", "sales", "K"));
  EXPECT_TRUE(Has("USER", "sales", "K"));
  EXPECT_TRUE(Has("GROUPATTR", "sales", "NAME"));

  directory.refusedClass.clear();
  // The second attempt meets GROUP and AIDROUT already empty and still succeeds, so a class with
  // nothing left to delete does not count as a failure.
  ASSERT_EQ(groups->Remove(sales), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Support"}));
  for (const char* cls : {"LOOP", "USER"}) EXPECT_FALSE(Has(cls, "sales", "K")) << cls;
  EXPECT_FALSE(Has("GROUPATTR", "sales", "CEA"));
  EXPECT_TRUE(Has("USER", "mbx7", "NAME"));
}

TEST_F(AcdGroupsTest, ANewGroupIsStoredByItsFirstWriteAndListedOnTheNextLogin) {
  Login();
  CComVariant made;
  ASSERT_EQ(groups->AddNew(&made), S_OK);
  CComPtr<IACDGroup> group;
  ASSERT_EQ(made.punkVal->QueryInterface(IID_IACDGroup, reinterpret_cast<void**>(&group)), S_OK);
  directory.calls.clear();
  // AddNew alone gives the group no Id. Writing the name "Hotline" outside a transaction stores it
  // at once under the Id "#CEA-Hotline".
  ASSERT_EQ(group->put_Name(Bstr("Hotline")), S_OK);
  EXPECT_TRUE(Has("GROUPATTR", "#CEA-Hotline", "CEA"));
  // The collection offers its items the connection too: the group's sheet gets the login text.
  std::string login;
  // The callback captures a local string by reference, so it has to be unset before this test
  // returns. Its E_ABORT comes back from get_ConfigSheet, which shows that the factory's result is
  // passed on.
  SetACDGroupSheetFactory([&](IACDGroup*, IqelObjects*, const std::string& text, HWND, ConfigurationSheet** out) {
    login = text;
    *out = nullptr;
    return E_ABORT;
  });
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(group->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  EXPECT_EQ(support->get_ConfigSheet(0, &sheet), E_ABORT);
  SetACDGroupSheetFactory(nullptr);
  EXPECT_EQ(login, "Office");
  // Both references to the new group are dropped first, so the list after the next login comes
  // from the stored record and not from the object made here.
  group.Release();
  made.Clear();
  Login();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Hotline", "Sales", "Support"}));
}

}  // namespace
}  // namespace configurator
