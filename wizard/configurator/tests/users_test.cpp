/*
 * Drives users and user groups through their COM interfaces against a fake directory kept in
 * memory. The fixture fills the directory, logs in to reach the collections and then empties the
 * call log, so a test sees only the calls it caused itself. Tests edit objects directly or in
 * nested transactions, then compare stored entries, or the exact list of write, delete and sync
 * calls, with what they expect. References to COM objects must be gone when a test body ends,
 * because the teardown counts live objects before it closes COM.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "configurator/user_groups.h"
#include "configurator/users.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// Makes the VT_I4 form of a collection position, which counts from 1; the other form that Item
// takes here is a BSTR id.
CComVariant UsersPos(long i) { return CComVariant(i); }

// Groups are USER entries too, marked by ISGROUP, and a user's GROUP field holds the id of its
// group. Skill groups are kept apart, as GROUP entries whose values name users, so removing a user
// has to clean up both places.
class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // anna: password; bob: PIN only; carl: both; dora: neither; a skill group lists bob.
    Put("anna", "PASSWORD", "pa");
    Put("anna", "NAME", "Anna");
    Put("anna", "SMTP", "anna@x");
    Put("bob", "PIN", "1234");
    Put("bob", "NAME", "Bob");
    Put("carl", "PASSWORD", "pc");
    Put("carl", "PIN", "99");
    Put("dora", "NAME", "Dora");
    // Makes SMTP a field whose value only one user may hold; the test of refused values depends on
    // this entry.
    directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "SMTP"}] = "UNIQUE";
    // The three ISGROUP values differ in case and meaning: g1 and g2 count as groups, g3 does not.
    Put("g1", "ISGROUP", "yes");
    Put("g1", "NAME", "Group one");
    Put("g2", "ISGROUP", "YES");
    Put("g3", "ISGROUP", "NO");
    Put("anna", "GROUP", "g1");
    Put("carl", "GROUP", "g1");
    directory.entries[{"SRV1", "GROUPATTR", "Sales", "SKILL"}] = "YES";
    directory.entries[{"SRV1", "GROUP", "Sales", "M1"}] = "bob";
    directory.entries[{"SRV1", "GROUP", "Sales", "M2"}] = "anna";

    // The login object is needed only to obtain objects, which goes on working after the release.
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login.Release();
    ASSERT_EQ(objects->GetUsers(&users), S_OK);
    // Drops whatever the login and the first read recorded, so that tests can compare the whole
    // log with an exact list.
    directory.calls.clear();
  }
  // The pointers are released by hand because fixture members are destroyed only after TearDown,
  // which would be too late both for the live counts and for CoUninitialize.
  void TearDown() override {
    users.Release();
    objects.Release();
    EXPECT_EQ(Tpx::LiveObjects(), 0);
    EXPECT_EQ(User::LiveObjects(), 0);
    EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
    CoUninitialize();
  }
  // Goes straight into the entries and so leaves nothing in the call log. An entry is addressed by
  // server, class, object and key.
  void Put(const std::string& user, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", "USER", user, key}] = value;
  }
  std::string Stored(const std::string& user, const std::string& key) {
    auto it = directory.entries.find({"SRV1", "USER", user, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    long count = 0;
    users->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      const CComPtr<IUser> user = At(i);
      CComBSTR id;
      user->get_Id(&id);
      ids.push_back(NarrowText(id));
    }
    return ids;
  }
  // Needs a position from 1 to the count: the check on Item does not stop the test, and
  // item.punkVal is followed right after it.
  CComPtr<IUser> At(long i) {
    CComVariant item;
    EXPECT_EQ(users->Item(UsersPos(i), &item), S_OK);
    CComPtr<IUser> user;
    item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    return user;
  }
  // Gives null for an id that is not in the list, which tests use to show that a user is absent.
  // The variant owns the BSTR and frees it on return.
  CComPtr<IUser> ById(const char* id) {
    CComVariant pos, item;
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(id);
    CComPtr<IUser> user;
    if (users->Item(pos, &item) == S_OK) item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    return user;
  }
  static CComPtr<ITransaction> TransactionOf(IUnknown* object) {
    CComPtr<ITransaction> t;
    object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
    return t;
  }
  // The getter hands over a BSTR that the caller owns, so it is copied to a string first and then
  // freed.
  template <class I, class Getter>
  static std::string Get(I* user, Getter get) {
    BSTR value = nullptr;
    (user->*get)(&value);
    const std::string text = NarrowText(value);
    SysFreeString(value);
    return text;
  }
  // Template deduction does not look through CComPtr's conversion to a raw pointer, hence this
  // overload for smart pointers.
  template <class I, class Getter>
  static std::string Get(const CComPtr<I>& object, Getter get) {
    return Get(object.p, get);
  }

  FakeLibrary library;
  FakeDirectory directory;
  // Declared after the two fakes it is initialised from and before the COM pointers, so it is
  // still in place while those are destroyed.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> users;
};

// anna and carl have a password and lead the list; bob, with only a PIN, follows. carl has both
// and still appears once, and dora has neither, so she is left out although she has an entry.
TEST_F(UsersTest, PasswordUsersComeFirstThenPinOnlyUsersAndIdsFindTheSameObjects) {
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "carl", "bob"}));
  CComPtr<IDynamicCollection> again;
  ASSERT_EQ(objects->GetUsers(&again), S_OK);
  EXPECT_EQ(again, users);  // made once
  again.Release();

  CComPtr<IUser> third = At(3);
  CComPtr<IUser> bob = ById("bob");
  EXPECT_EQ(third, bob);
  EXPECT_EQ(ById("dora"), nullptr);
  IUser* none = nullptr;
  // ById turns every failure into null, so the exact error code is checked on the collection class
  // itself.
  EXPECT_EQ(dynamic_cast<Users*>(users.p)->FindById(Bstr("nobody"), &none), kNotFound);
  EXPECT_EQ(Get(bob, &IUser::get_Name), "Bob");
  third.Release();
  bob.Release();
}

// A refused value must leave no trace: the open layer still shows the empty SMTP, and committing
// it writes nothing.
TEST_F(UsersTest, AUniqueValueHeldByAnotherUserIsRefusedAndWritesNothing) {
  CComPtr<IUser> bob = ById("bob");
  EXPECT_EQ(bob->put_Smtp(Bstr("anna@x")), kAlreadyExists);
  CComPtr<ITransaction> t = TransactionOf(bob);
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(bob->put_Smtp(Bstr("anna@x")), kAlreadyExists);  // checked against the stored users
  EXPECT_EQ(Get(bob, &IUser::get_Smtp), "");
  ASSERT_EQ(t->Commit(), S_OK);
  // Looks only for writes, so other kinds of recorded calls would not fail the test.
  for (const std::string& call : directory.calls) EXPECT_EQ(call.find("write"), std::string::npos) << call;

  CComPtr<IUser> anna = ById("anna");
  EXPECT_EQ(anna->put_Smtp(Bstr("anna@x")), S_OK);  // its own value
  EXPECT_EQ(bob->put_Smtp(Bstr("bob@x")), S_OK);
  EXPECT_EQ(Stored("bob", "SMTP"), "bob@x");
  t.Release();
  anna.Release();
  bob.Release();
}

// Covers two ways out of a layer. A commit into an outer layer that is then rolled back never
// reaches the directory, while a commit of the only layer writes each changed field, followed by
// its own sync.
TEST_F(UsersTest, LayersHoldEditsUntilCommitAndWriteThemInFieldOrder) {
  CComPtr<IUser> carl = ById("carl");
  CComPtr<ITransaction> t = TransactionOf(carl);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(carl->put_Sms(Bstr("555")), S_OK);
  ASSERT_EQ(carl->put_Name(Bstr("Carl")), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);  // into the first layer only
  EXPECT_EQ(Get(carl, &IUser::get_Name), "Carl");
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Get(carl, &IUser::get_Name), "");
  EXPECT_TRUE(directory.calls.empty());

  ASSERT_EQ(t->Begin(), S_OK);
  // The edits are made as SMS, NAME, PASSWORD, MAILBOX but written as NAME, PASSWORD, SMS,
  // MAILBOX, so the order of the calls does not come from the order of the edits.
  ASSERT_EQ(carl->put_Sms(Bstr("555")), S_OK);
  ASSERT_EQ(carl->put_Name(Bstr("Carl")), S_OK);
  ASSERT_EQ(carl->put_PasswordNumber(4711), S_OK);
  // The given text is not what gets stored: the expected write puts the user's own id, carl, into
  // MAILBOX.
  ASSERT_EQ(carl->put_Field(Bstr("MAILBOX"), Bstr("ignored")), S_OK);
  ULONG number = 0;
  ASSERT_EQ(carl->get_PasswordNumber(&number), S_OK);
  EXPECT_EQ(number, 4711u);
  EXPECT_TRUE(directory.calls.empty());
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"write SRV1 USER carl NAME Carl", "sync SRV1",
                                                       "write SRV1 USER carl PASSWORD 4711", "sync SRV1",
                                                       "write SRV1 USER carl SMS 555", "sync SRV1",
                                                       "write SRV1 USER carl MAILBOX carl", "sync SRV1"}));
  EXPECT_EQ(Stored("carl", "PIN"), "99");  // unchanged fields write nothing
  t.Release();
  carl.Release();
}

// Random edits of a user in nested layers against a model: layers as maps that open with a copy
// of the layer below at their first change; the directory sees only what reaches the bottom.
TEST_F(UsersTest, RandomLayerEditsMatchTheModelAndReachTheDirectoryInFieldOrder) {
  // Ties a directory key to its setter and getter, so that a random index can pick a field to edit
  // and a loop can read all of them back.
  struct Field {
    const char* key;
    HRESULT (IUser::*put)(BSTR);
    HRESULT (IUser::*get)(BSTR*);
  };
  const Field fields[] = {{"PIPE", &IUser::put_Pipe, &IUser::get_Pipe},
                          {"PRINTER", &IUser::put_Printer, &IUser::get_Printer},
                          {"SMS", &IUser::put_Sms, &IUser::get_Sms}};  // in the order of a commit
  // Empty text stands for a deletion. With so few values, edits often repeat the current one,
  // which exercises the rule that an unchanged field writes nothing.
  const char* values[] = {"", "a", "b"};
  // A layer without edits stays unopened and holds no fields; reads then fall through to the layer
  // below.
  struct Layer {
    std::map<std::string, std::string> fields;
    bool opened = false, modified = false;
  };
  std::vector<Layer> layers(1);  // layer 0: the stored user
  for (const Field& f : fields) layers[0].fields[f.key] = "";
  std::vector<std::string> expected;
  std::function<void(std::size_t, const std::string&, const std::string&)> put =
      [&](std::size_t at, const std::string& key, const std::string& value) {
        Layer& layer = layers[at];
        // The bottom layer predicts the calls. With "a" stored, putting "b" expects a write and a
        // sync, putting "" then expects a delete and a sync, and putting "" again expects nothing.
        if (at == 0) {
          std::string& stored = layer.fields[key];
          if (stored != value) {
            expected.push_back(value.empty() ? "delete SRV1 USER carl " + key : "write SRV1 USER carl " + key + " " + value);
            expected.push_back("sync SRV1");
          }
          stored = value;
          return;
        }
        // The first edit copies the nearest opened layer below, or the stored user at index 0.
        // With layers 1 and 2 unopened, an edit in layer 2 steps over layer 1 and copies layer 0.
        if (!layer.opened) {
          std::size_t below = at - 1;
          while (below > 0 && !layers[below].opened) --below;
          layer.fields = layers[below].fields;
          layer.opened = true;
        }
        layer.fields[key] = value;
        layer.modified = true;
      };
  // What a getter should return: the value in the topmost opened layer, or the stored one if no
  // layer is open.
  auto visible = [&](const std::string& key) {
    std::size_t at = layers.size() - 1;
    while (at > 0 && !layers[at].opened) --at;
    return layers[at].fields[key];
  };

  CComPtr<IUser> carl = ById("carl");
  CComPtr<ITransaction> t = TransactionOf(carl);
  // The fixed seed gives the same sequence on each run, so a step number in a failure message can
  // be reproduced.
  std::mt19937 random(150);
  for (int step = 0; step < 1500; ++step) {
    const int op = static_cast<int>(random() % 4);
    const Field& f = fields[random() % 3];
    const std::string value = values[random() % 3];
    // At most three transactions are open at once. When all three are, this draw falls through to
    // the last branch and edits a field instead.
    if (op == 0 && layers.size() < 4) {
      ASSERT_EQ(t->Begin(), S_OK);
      layers.emplace_back();
    } else if (op == 1 || op == 2) {
      // With no transaction open, both Commit and Rollback must fail, and nothing is left to
      // compare in this step.
      if (layers.size() == 1) {
        ASSERT_EQ(op == 1 ? t->Commit() : t->Rollback(), E_UNEXPECTED);
        continue;
      }
      ASSERT_TRUE(SUCCEEDED(op == 1 ? t->Commit() : t->Rollback())) << step;
      Layer top = layers.back();
      layers.pop_back();
      // A changed layer hands down all its fields, not just the edited ones. After edits of PIPE
      // and SMS in a single layer, PRINTER is handed down too, but it equals the stored value at
      // the bottom and so adds no call.
      if (op == 1 && top.modified)
        for (const Field& each : fields) put(layers.size() - 1, each.key, top.fields[each.key]);
    } else {
      ASSERT_TRUE(SUCCEEDED((carl->*f.put)(Bstr(value)))) << step;
      put(layers.size() - 1, f.key, value);
    }
    for (const Field& each : fields) ASSERT_EQ(Get(carl, each.get), visible(each.key)) << step << " " << each.key;
    // The log is not cleared between steps, so both lists hold everything since the start. A call
    // missing, repeated or out of order fails at the step that caused it.
    std::vector<std::string> changes;
    for (const std::string& call : directory.calls)
      if (call.find("USER carl") != std::string::npos || call.rfind("sync", 0) == 0) changes.push_back(call);
    ASSERT_EQ(changes, expected) << step;
  }
  t.Release();
  carl.Release();
}

// Choosing a preferred service also fills the field named after that service with the user's id;
// clearing the choice deletes PREFERRED alone.
TEST_F(UsersTest, PreferredServiceAndEncodedSecrets) {
  struct Case {
    const char* preferred;
    std::vector<std::string> calls;
  } cases[] = {
      {"ACD", {"write SRV1 USER anna PREFERRED ACD", "sync SRV1", "write SRV1 USER anna ACD anna", "sync SRV1"}},
      {"MAILBOX",
       {"write SRV1 USER anna PREFERRED MAILBOX", "sync SRV1", "write SRV1 USER anna MAILBOX anna", "sync SRV1"}},
      {"", {"delete SRV1 USER anna PREFERRED", "sync SRV1"}},
  };
  CComPtr<IUser> anna = ById("anna");
  // The cases build on each other: the last one deletes the PREFERRED that the one before it
  // stored.
  for (const Case& c : cases) {
    directory.calls.clear();
    EXPECT_EQ(anna->put_Preferred(Bstr(c.preferred)), S_OK) << c.preferred;
    EXPECT_EQ(directory.calls, c.calls) << c.preferred;
  }
  ASSERT_EQ(anna->put_PasswordText(Bstr("secret")), S_OK);
  // The expected text carries the user's NAME, Anna, and not the id, anna.
  EXPECT_EQ(Stored("anna", "PASSWORD"), "{PASSWORD:Anna}secret");
  ASSERT_EQ(anna->put_PinText(Bstr("ab12")), S_OK);
  EXPECT_EQ(directory.calls.back(), "sync SRV1");
  // The PIN reaches the directory in capitals, ab12 as AB12. Its call is the last but one because
  // a sync follows it.
  EXPECT_EQ(directory.calls[directory.calls.size() - 2], "encoded SRV1 USER anna PIN AB12");
  anna.Release();
}

TEST_F(UsersTest, FieldDescriptionsAreTextKeyPairsOfTheDefinedFieldsInKeyOrder) {
  // Descriptions are stored per language, so they are entered under the name of this machine's UI
  // language and the test passes whatever that is.
  const std::string language = LanguageName(GetUserUILanguage());
  directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "ACD"}] = "";
  directory.entries[{"SRV1/$SYSTEM", "FIELDDESC", "ACD", language}] = "ACD agent";
  directory.entries[{"SRV1/$SYSTEM", "MASK", "PROFILE", "SAPR3A"}] = "";
  directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "SAPR3B"}] = "";  // not a profile field: left out
  directory.entries[{"SRV1/$SYSTEM", "FIELDDESC", "SAPR3A", language}] = "SAP A";
  CComPtr<IUser> anna = ById("anna");
  SAFEARRAY* table = nullptr;
  ASSERT_EQ(anna->get_FieldDescriptions(&table), S_OK);
  ASSERT_EQ(SafeArrayGetDim(table), 2u);
  LONG upper1 = 0, upper2 = 0;
  SafeArrayGetUBound(table, 1, &upper1);
  SafeArrayGetUBound(table, 2, &upper2);
  EXPECT_EQ(upper1, 1);
  std::vector<std::string> pairs;
  for (LONG i = 0; i <= upper2; ++i)
    for (LONG row = 0; row < 2; ++row) {
      // The first index picks the row, 0 for the text and 1 for the key; the second picks the
      // field.
      LONG at[2] = {row, i};
      CComVariant v;
      ASSERT_EQ(SafeArrayGetElement(table, at, &v), S_OK);
      ASSERT_EQ(v.vt, VT_BSTR);
      pairs.push_back(NarrowText(v.bstrVal));
    }
  SafeArrayDestroy(table);
  // The order follows the keys, not the texts. This test enters no description for MAILBOX and
  // SMTP, and the text expected for them is the key with only its first letter in capitals.
  EXPECT_EQ(pairs, (std::vector<std::string>{"ACD agent", "ACD", "Mailbox", "MAILBOX", "SAP A", "SAPR3A", "Smtp",
                                             "SMTP"}));
  // A language without a name of its own comes back as its decimal number.
  EXPECT_EQ(LanguageName(1031), "GERMAN");
  EXPECT_EQ(LanguageName(1049), "1049");
  anna.Release();
}

// The transaction is on the collection, so the removal shows in the list at once but reaches the
// directory only with the commit.
TEST_F(UsersTest, RemovingAUserDeletesItsEntryAndSkillMembershipsOnlyWhenCommitted) {
  CComPtr<IUser> bob = ById("bob");
  CComPtr<ITransaction> t = TransactionOf(users);
  ASSERT_EQ(t->Begin(), S_OK);
  // The variant holds its own reference to bob, so the same item can be removed again after the
  // rollback.
  const CComVariant item(static_cast<IDispatch*>(bob));
  ASSERT_EQ(users->Remove(item), S_OK);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "carl"}));
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "carl", "bob"}));
  EXPECT_TRUE(directory.calls.empty());

  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(users->Remove(item), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("bob", "PIN"), "<none>");
  EXPECT_EQ(Stored("bob", "NAME"), "<none>");
  // Of the Sales entries only the one naming bob goes; the one naming anna stays.
  EXPECT_EQ(directory.entries.count({"SRV1", "GROUP", "Sales", "M1"}), 0u);
  EXPECT_EQ(directory.entries.count({"SRV1", "GROUP", "Sales", "M2"}), 1u);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "carl"}));
  // The removed user lost its service: it reaches the server no more.
  EXPECT_EQ(bob->put_Sms(Bstr("1")), E_UNEXPECTED);
  t.Release();
  bob.Release();
}

// The transaction covers the list, not the new user's fields: the name is stored as soon as it is
// set, before the commit, and becomes the id.
TEST_F(UsersTest, ANewUserGetsItsIdFromItsNameAndADiscardedOneLeavesTheList) {
  CComPtr<ITransaction> t = TransactionOf(users);
  ASSERT_EQ(t->Begin(), S_OK);
  CComVariant fresh;
  ASSERT_EQ(users->AddNew(&fresh), S_OK);
  CComPtr<IUser> eve;
  ASSERT_EQ(fresh.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&eve)), S_OK);
  ASSERT_EQ(eve->put_Name(Bstr("Eve")), S_OK);
  EXPECT_EQ(Get(eve, &IUser::get_Id), "Eve");
  EXPECT_EQ(Stored("Eve", "NAME"), "Eve");

  CComVariant second;
  ASSERT_EQ(users->AddNew(&second), S_OK);
  ASSERT_EQ(users->Remove(second), S_OK);  // discarded before it reached the list below
  // Drops the test's reference to the discarded user before the commit, which then has only Eve to
  // add.
  second.Clear();
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "carl", "bob", "Eve"}));
  fresh.Clear();
  eve.Release();
  t.Release();
}

// Holding a user must not keep the server connection objects alive, so their count falls to 0
// while anna is still referenced. Her setter then fails with an error code.
TEST_F(UsersTest, AUserKeptByTheHostOutlivesItsCollectionSafely) {
  CComPtr<IUser> anna = ById("anna");
  // TearDown releases both pointers again, which does nothing on an empty CComPtr.
  users.Release();
  objects.Release();
  EXPECT_EQ(Tpx::LiveObjects(), 0);
  EXPECT_EQ(anna->put_Sms(Bstr("1")), E_UNEXPECTED);  // its service went with the collection
  anna.Release();
}

// Adds the group list to the logged-in fixture. It has to be released before the base teardown,
// which counts the live objects.
class UserGroupsTest : public UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    ASSERT_EQ(objects->GetUserGroups(&groups), S_OK);
    directory.calls.clear();
  }
  void TearDown() override {
    groups.Release();
    UsersTest::TearDown();
  }
  CComPtr<IUserGroup> Group(const char* id) {
    CComVariant pos, item;
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(id);
    CComPtr<IUserGroup> group;
    if (groups->Item(pos, &item) == S_OK) item.punkVal->QueryInterface(IID_IUserGroup, reinterpret_cast<void**>(&group));
    return group;
  }
  // The Ids of a group's members.
  std::vector<std::string> Members(const char* id) {
    const CComPtr<IUserGroup> group = Group(id);
    CComPtr<IDynamicCollection> members;
    EXPECT_EQ(group->get_Members(&members), S_OK);
    std::vector<std::string> ids;
    long count = 0;
    members->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      members->Item(UsersPos(i), &item);
      CComPtr<IUser> user;
      item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
      ids.push_back(Get(user.p, &IUser::get_Id));
    }
    return ids;
  }
  static CComVariant UserItem(IUser* user) { return CComVariant(static_cast<IDispatch*>(user)); }

  CComPtr<IStaticCollection> groups;
};

TEST_F(UserGroupsTest, GroupsAreMarkedYesInAnyCaseAndMembersAreTheUsersThemselves) {
  long count = 0;
  ASSERT_EQ(groups->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Group("g3"), nullptr);
  CComPtr<IUserGroup> g1 = Group("g1");
  EXPECT_EQ(Get(g1, &IUserGroup::get_Name), "Group one");
  CComPtr<IDynamicCollection> members;
  ASSERT_EQ(g1->get_Members(&members), S_OK);
  CComVariant pos, item;
  pos.vt = VT_BSTR;
  pos.bstrVal = NewBstr("carl");
  ASSERT_EQ(members->Item(pos, &item), S_OK);
  CComPtr<IUser> carl = ById("carl");
  CComPtr<IUser> member;
  item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&member));
  EXPECT_EQ(member, carl);  // identity, not a copy
  member.Release();
  carl.Release();
  pos.Clear();
  item.Clear();
  members.Release();
  g1.Release();
  EXPECT_EQ(Members("g1"), (std::vector<std::string>{"anna", "carl"}));
  EXPECT_TRUE(Members("g2").empty());
}

// Only g2 has a transaction, yet the commit also takes anna out of g1, since a user's single GROUP
// field can name just one group.
TEST_F(UserGroupsTest, MovingAUserRewritesItsGroupOnCommitOnlyAndLeavesTheOldGroup) {
  CComPtr<IUserGroup> g2 = Group("g2");
  CComPtr<ITransaction> t = TransactionOf(g2);
  CComPtr<IUser> anna = ById("anna");
  ASSERT_EQ(t->Begin(), S_OK);
  CComPtr<IDynamicCollection> members;
  ASSERT_EQ(g2->get_Members(&members), S_OK);
  ASSERT_EQ(members->Add(UserItem(anna)), S_OK);
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Stored("anna", "GROUP"), "g1");
  EXPECT_TRUE(Members("g2").empty());

  ASSERT_EQ(t->Begin(), S_OK);
  // The member collection fetched in the first transaction is used again in the second, so it must
  // survive a rollback.
  ASSERT_EQ(members->Add(UserItem(anna)), S_OK);
  EXPECT_EQ(Stored("anna", "GROUP"), "g1");
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("anna", "GROUP"), "g2");
  EXPECT_EQ(Members("g2"), (std::vector<std::string>{"anna"}));
  EXPECT_EQ(Members("g1"), (std::vector<std::string>{"carl"}));
  members.Release();
  anna.Release();
  t.Release();
  g2.Release();
}

TEST_F(UserGroupsTest, ATransactionOnTheGroupsBeginsOneOnEveryGroupAndItsMembers) {
  CComPtr<ITransaction> all = TransactionOf(groups);
  CComPtr<IUser> bob = ById("bob");
  // The rollback round comes first and leaves nothing stored, so the commit round starts from the
  // same state.
  for (const bool commit : {false, true}) {
    ASSERT_EQ(all->Begin(), S_OK);
    CComPtr<IUserGroup> g2 = Group("g2");
    CComPtr<IDynamicCollection> members;
    ASSERT_EQ(g2->get_Members(&members), S_OK);
    ASSERT_EQ(members->Add(UserItem(bob)), S_OK);  // recorded in the member collection's layer
    ASSERT_EQ(g2->put_Name(Bstr("Second")), S_OK);
    EXPECT_EQ(Stored("bob", "GROUP"), "<none>");
    EXPECT_EQ(Stored("g2", "NAME"), "<none>");
    ASSERT_EQ(commit ? all->Commit() : all->Rollback(), S_OK);
    EXPECT_EQ(Stored("bob", "GROUP"), commit ? "g2" : "<none>");
    EXPECT_EQ(Stored("g2", "NAME"), commit ? "Second" : "<none>");
    members.Release();
    g2.Release();
  }
  EXPECT_EQ(Members("g2"), (std::vector<std::string>{"bob"}));
  bob.Release();
  all.Release();
}

// Without a transaction each change is stored at once. Add returns S_FALSE for a user who had no
// group and S_OK for one already in this group.
TEST_F(UserGroupsTest, AddingAndRemovingMembersWithoutTransaction) {
  CComPtr<IUserGroup> g1 = Group("g1");
  CComPtr<IDynamicCollection> members;
  ASSERT_EQ(g1->get_Members(&members), S_OK);
  CComPtr<IUser> bob = ById("bob");
  CComPtr<IUser> carl = ById("carl");
  EXPECT_EQ(members->Add(UserItem(bob)), S_FALSE);  // bob had no group
  EXPECT_EQ(Stored("bob", "GROUP"), "g1");
  directory.calls.clear();
  EXPECT_EQ(members->Add(UserItem(carl)), S_OK);  // already a member: stays one
  EXPECT_TRUE(directory.calls.empty());
  // Adding carl again writes nothing but lists him twice, and the test removes him twice before it
  // expects him gone.
  EXPECT_EQ(Members("g1"), (std::vector<std::string>{"anna", "carl", "bob", "carl"}));
  ASSERT_EQ(members->Remove(UserItem(carl)), S_OK);
  ASSERT_EQ(members->Remove(UserItem(carl)), S_OK);
  EXPECT_EQ(Stored("carl", "GROUP"), "<none>");  // a removal clears the field
  EXPECT_EQ(Members("g1"), (std::vector<std::string>{"anna", "bob"}));
  bob.Release();
  carl.Release();
  members.Release();
  g1.Release();
}

}  // namespace
}  // namespace configurator
