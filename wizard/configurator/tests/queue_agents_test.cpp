// ACD agents over the recording directory: who sees which agents, what a transaction writes and
// in which order, the uniqueness of agent numbers and phone devices, the collection's operations
// and the interfaces each layer answers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "configurator/queue_agents.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// Fills the tag and the union by hand. Only VT_I2 uses iVal; other types get the number in lVal,
// so Pos(VT_R8, 1) is not the double 1.0 and serves to show that a type is refused.
CComVariant Pos(VARTYPE vt, long i) {
  CComVariant v;
  v.vt = vt;
  if (vt == VT_I2)
    v.iVal = static_cast<short>(i);
  else
    v.lVal = i;
  return v;
}

// The variant owns the string: its destructor clears VT_BSTR content, so a caller must not free it
// as well.
CComVariant Text(const char* text) {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = NewBstr(text);
  return v;
}

// An object as a VARIANT of the given kind, holding its own reference to the given pointer.
CComVariant Object(IUnknown* object, VARTYPE vt) {
  // AddRef pairs with the Release the variant's destructor makes. punkVal and pdispVal share their
  // storage in the union, so the one assignment serves VT_UNKNOWN and VT_DISPATCH alike.
  CComVariant v;
  v.vt = vt;
  v.punkVal = object;
  object->AddRef();
  return v;
}

// A new outer agent, unattached; one reference.
CComPtr<IQueueAgent> MakeAgent() {
  // CreateInstance hands out an object whose count is still zero; assigning it to the smart
  // pointer takes the first reference. If creation fails the result is null, which callers must
  // test before use.
  CComObject<QueueAgent>* raw = nullptr;
  CComPtr<IQueueAgent> agent;
  if (CComObject<QueueAgent>::CreateInstance(&raw) == S_OK) agent = static_cast<IQueueAgent*>(raw);
  return agent;
}

// Calls a BSTR getter given as a member pointer, copies the text and frees the BSTR, which belongs
// to the caller. The HRESULT is dropped, so a test that is about a failure calls the getter
// itself.
template <class I, class Getter>
std::string Get(I* object, Getter get) {
  BSTR value = nullptr;
  (object->*get)(&value);
  const std::string text = NarrowText(value);
  SysFreeString(value);
  return text;
}

// Entries, privileges and rights are set in the fake directory first, then Login builds the object
// tree over them. From there a test compares two things: directory.calls, the operations in their
// order, and directory.entries, the state they leave.
class QueueAgentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paired with CoUninitialize at the end of TearDown, after the last interface pointer of the
    // test has been released.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // anna and bob are agents; carl is a plain user; dora's agent number is empty; eve is no user
    // of the users collection (neither password nor PIN).
    Put("anna", "PASSWORD", "pa");
    Put("anna", "NAME", "Anna");
    Put("anna", "ACD_ID", "100");
    Put("anna", "ACD_PHONE#", "2001");
    Put("anna", "ACD_BRAFTERCALL", "20");
    Put("anna", "ACD_DISPLAY", "X");
    Put("bob", "PIN", "1234");
    Put("bob", "NAME", "Bob");
    Put("bob", "ACD_ID", "101");
    Put("carl", "PASSWORD", "pc");
    Put("carl", "NAME", "Carl");
    Put("dora", "PASSWORD", "pd");
    Put("dora", "ACD_ID", "");
    Put("eve", "ACD_ID", "103");
    // The default for tests about something else. A test of viewing rights replaces it before it
    // logs in.
    directory.privileges = {"SYS_SUPERVISOR"};
  }
  void TearDown() override {
    // The collections must go before the counts are taken, since they hold agents and users.
    // Pointers local to a test body are gone by now, so a count above zero means a reference was
    // taken and not given back.
    Logout();
    EXPECT_EQ(QueueAgent::LiveObjects(), 0);
    EXPECT_EQ(User::LiveObjects(), 0);
    EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
    CoUninitialize();
  }
  // Sets up the three interface pointers and then empties the recording, so that a test sees only
  // the calls it causes itself. The login object is let go early: the objects it returned must
  // work without it.
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login.Release();
    ASSERT_EQ(objects->GetQueueAgents(&agents), S_OK);
    ASSERT_EQ(objects->GetUsers(&users), S_OK);
    directory.calls.clear();
  }
  // May be called twice, as in the viewing rights test, where TearDown follows the loop's own
  // Logout: releasing an empty CComPtr does nothing.
  void Logout() {
    agents.Release();
    users.Release();
    objects.Release();
  }
  // Writes straight into the entries, past the recording, so prepared data never shows up in
  // directory.calls.
  void Put(const std::string& user, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", "USER", user, key}] = value;
  }
  std::string Stored(const std::string& user, const std::string& key) {
    auto it = directory.entries.find({"SRV1", "USER", user, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  // The Ids in list order, read through the public interface. Positions start at 1, so the loop
  // runs up to and including the count.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    long count = 0;
    agents->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      const CComPtr<IQueueAgent> agent = At(i);
      ids.push_back(Get(agent.p, &IQueueAgent::get_Id));
    }
    return ids;
  }
  // Returns null if the position is refused or the item is no object; the refusal itself is
  // already reported by the expectation.
  CComPtr<IQueueAgent> At(long i) {
    CComVariant item;
    EXPECT_EQ(agents->Item(Pos(VT_I4, i), &item), S_OK);
    CComPtr<IQueueAgent> agent;
    if (IsObjectItem(item)) item.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
    return agent;
  }
  // FindById belongs to IQueueAgents, while the fixture holds the list as IDynamicCollection,
  // hence the query first. Its result is not checked, so a test that relies on the agent asserts
  // the pointer.
  CComPtr<IQueueAgent> ById(const char* id) {
    CComPtr<IQueueAgent> agent;
    CComPtr<IQueueAgents> finder;
    agents->QueryInterface(IID_IQueueAgents, reinterpret_cast<void**>(&finder));
    finder->FindById(Bstr(id), &agent.p);
    return agent;
  }
  CComPtr<IUser> UserById(const char* id) {
    CComVariant item;
    CComPtr<IUser> user;
    if (users->Item(Text(id), &item) == S_OK) item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    return user;
  }
  // Takes IUnknown so that it serves a single agent and the whole collection. Null if the object
  // has no ITransaction.
  static CComPtr<ITransaction> TransactionOf(IUnknown* object) {
    CComPtr<ITransaction> t;
    object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
    return t;
  }
  // A new agent over a new, empty user, both in their collections.
  void NewAgent(CComPtr<IQueueAgent>& agent, CComPtr<IUser>& user) {
    // The user has to exist before put_User can tie the agent to it. None of this reaches the
    // directory: the commit test below finds the recording still empty until its Commit.
    CComVariant u, a;
    ASSERT_EQ(users->AddNew(&u), S_OK);
    ASSERT_EQ(agents->AddNew(&a), S_OK);
    u.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    a.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
    ASSERT_EQ(agent->put_User(user), S_OK);
  }

  // The fakes come before the UseFakes object that is given both of them. Members are destroyed in
  // reverse order, so UseFakes ends while the fakes still exist.
  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> agents;
  CComPtr<IDynamicCollection> users;
};

TEST_F(QueueAgentsTest, ViewingRightsDecideWhichAgentsAreListed) {
  // What is listed and whether agents may be created are separate answers. In the last case
  // nothing is listed, yet creation is allowed because SYS_ACDSUPER is held.
  struct Case {
    std::set<std::string> privileges;
    std::set<std::string> rights;
    bool catalogKnowsSupervisor;
    std::vector<std::string> listed;
    bool mayCreate;
  };
  // SYS_ACDRESTRICT narrows the list to agents with an object right named "AGENT-" plus their Id:
  // with "AGENT-bob" only bob remains. The right alone, without the privilege, lists nobody.
  const Case cases[] = {
      {{"SYS_SUPERVISOR"}, {}, true, {"anna", "bob"}, true},
      {{"SYS_ACDSUPER"}, {}, true, {"anna", "bob"}, true},
      {{"SYS_ACDRESTRICT"}, {"AGENT-bob"}, true, {"bob"}, false},
      {{"SYS_ACDRESTRICT"}, {}, true, {}, false},
      {{}, {"AGENT-bob"}, true, {}, false},
      // A catalog that does not know "SYS_SUPERVISOR" shows nothing, whatever else is held.
      {{"SYS_ACDSUPER", "SYS_ACDRESTRICT"}, {"AGENT-anna"}, false, {}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Everything is set before Login and each case logs in anew, so no list filled under the
    // former case's privileges can answer for this one.
    directory.privileges = c.privileges;
    directory.objectRights = c.rights;
    directory.catalog = {"SYS_ACDSUPER", "SYS_ACDRESTRICT"};
    if (c.catalogKnowsSupervisor) directory.catalog.insert("SYS_SUPERVISOR");
    Login();
    // Even a supervisor sees neither dora, whose agent number is empty, nor eve, who has a number
    // but is no user of the users collection.
    EXPECT_EQ(Ids(), c.listed) << "case " << i;
    EXPECT_EQ(MayCreateAcdObjects(), c.mayCreate) << "case " << i;
    Logout();
  }
}

TEST_F(QueueAgentsTest, ANewAgentCommitsItsUserFirstThenItsEntriesInOrder) {
  Login();
  CComPtr<IQueueAgent> agent;
  CComPtr<IUser> user;
  NewAgent(agent, user);
  EXPECT_EQ(agents->Refresh(), S_OK);  // a filled list stays as it is
  long count = 0;
  agents->get_Count(&count);
  // Anna, bob and the new agent, which is listed although it has neither a name nor a number yet.
  EXPECT_EQ(count, 3);

  CComPtr<ITransaction> t = TransactionOf(agent);
  ASSERT_EQ(t->Begin(), S_OK);
  // The name goes to the agent's user and becomes that user's Id. Until it is committed there is
  // no object to write under, which is why NAME must come first in the calls expected below.
  EXPECT_EQ(agent->put_Name(Bstr("Nina")), S_OK);
  EXPECT_EQ(agent->put_AcdId(Bstr("200")), S_OK);
  EXPECT_EQ(agent->put_AutoAnswer(1), S_OK);
  EXPECT_EQ(agent->put_WrapUpTime(30), S_OK);
  EXPECT_EQ(agent->put_PhoneDevice(Bstr("3001")), S_OK);
  EXPECT_EQ(agent->put_Display(5), S_OK);  // any non-zero value is on
  EXPECT_EQ(agent->put_PowerDialing(1), S_OK);
  EXPECT_EQ(agent->put_RemoteAgent(1), S_OK);
  EXPECT_EQ(agent->put_CtiJournal(Bstr("X")), S_OK);
  EXPECT_EQ(Get(agent.p, &IQueueAgent::get_AcdId), "200");  // from the layer's cache
  EXPECT_TRUE(directory.calls.empty());
  // With a transaction open, put_User is refused, and the commit below still writes to the user
  // attached earlier.
  EXPECT_EQ(agent->put_User(nullptr), E_UNEXPECTED);
  ASSERT_EQ(t->Commit(), S_OK);
  // Nine values make eighteen calls, as each write is followed by its own sync. Flags are stored
  // as "X", the wrap-up time as decimal text. The order is part of the expectation: the vectors
  // are compared element by element.
  EXPECT_EQ(directory.calls,
            (std::vector<std::string>{"write SRV1 USER Nina NAME Nina", "sync SRV1",
                                      "write SRV1 USER Nina ACD_ID 200", "sync SRV1",
                                      "write SRV1 USER Nina ACD_AUTOANSWER X", "sync SRV1",
                                      "write SRV1 USER Nina ACD_BRAFTERCALL 30", "sync SRV1",
                                      "write SRV1 USER Nina ACD_PHONE# 3001", "sync SRV1",
                                      "write SRV1 USER Nina ACD_DISPLAY X", "sync SRV1",
                                      "write SRV1 USER Nina ACD_POWERDIAL X", "sync SRV1",
                                      "write SRV1 USER Nina ACD_ISREMOTE X", "sync SRV1",
                                      "write SRV1 USER Nina CTIJOURNAL X", "sync SRV1"}));
  EXPECT_EQ(Get(agent.p, &IQueueAgent::get_Id), "Nina");
  EXPECT_EQ(Get(agent.p, &IQueueAgent::get_Name), "Nina");
  // Display was put as 5 and stored as "X", so the number itself is lost and the flag reads back
  // as 1.
  long display = 0;
  EXPECT_EQ(agent->get_Display(&display), S_OK);
  EXPECT_EQ(display, 1);
  EXPECT_EQ(t->Commit(), E_UNEXPECTED);  // none open
  EXPECT_EQ(t->Rollback(), E_UNEXPECTED);
}

TEST_F(QueueAgentsTest, UnchangedNumbersWriteNothingAndNegativeOrOffRemovesTheEntry) {
  Login();
  CComPtr<IQueueAgent> anna(ById("anna"));
  ASSERT_TRUE(anna);
  // The same ITransaction pointer serves several rounds of Begin and Commit or Rollback; a
  // finished round leaves it ready for the next Begin.
  CComPtr<ITransaction> t = TransactionOf(anna);
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(anna->put_AutoAnswer(0), S_OK);   // off already
  EXPECT_EQ(anna->put_WrapUpTime(20), S_OK);  // as stored
  ASSERT_EQ(t->Commit(), S_OK);
  // Both values equal what the directory holds, a missing ACD_AUTOANSWER counting as 0, so the
  // commit has no change to make and does not even sync.
  EXPECT_TRUE(directory.calls.empty());

  // From here on reads are recorded too, which lets the end of this test show where a get takes
  // its value from.
  directory.logReads = true;
  ASSERT_EQ(t->Begin(), S_OK);
  // A negative time asks for the entry to be removed, while a flag is removed by putting 0. Both
  // entries exist for anna, so both removals must show up as deletes.
  EXPECT_EQ(anna->put_WrapUpTime(-1), S_OK);
  EXPECT_EQ(anna->put_Display(0), S_OK);
  long wrapUp = 0;
  EXPECT_EQ(anna->get_WrapUpTime(&wrapUp), S_OK);
  // The layer returns the -1 it was given. After the commit the same getter yields 0, because a
  // missing entry reads as 0.
  EXPECT_EQ(wrapUp, -1);
  directory.calls.clear();
  ASSERT_EQ(t->Commit(), S_OK);
  std::vector<std::string> changes;
  // The commit may read stored values in order to compare them. Only the changing calls and their
  // syncs are of interest, so reads are filtered out.
  for (const std::string& call : directory.calls)
    if (call.rfind("read", 0) != 0) changes.push_back(call);
  EXPECT_EQ(changes, (std::vector<std::string>{"delete SRV1 USER anna ACD_BRAFTERCALL", "sync SRV1",
                                               "delete SRV1 USER anna ACD_DISPLAY", "sync SRV1"}));
  // Without a layer every get reads the directory.
  directory.calls.clear();
  EXPECT_EQ(anna->get_WrapUpTime(&wrapUp), S_OK);
  EXPECT_EQ(wrapUp, 0);
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"read SRV1 USER anna ACD_BRAFTERCALL"}));

  // A rolled-back layer writes nothing, its user's layer included.
  directory.calls.clear();
  ASSERT_EQ(t->Begin(), S_OK);
  // The name lands in the layer of anna's user and the number in her own, so one Rollback has to
  // drop both.
  EXPECT_EQ(anna->put_Name(Bstr("Annie")), S_OK);
  EXPECT_EQ(anna->put_AcdId(Bstr("150")), S_OK);
  ASSERT_EQ(t->Rollback(), S_OK);
  // Only writes are looked for, as reads are still being recorded. The two stored values below
  // confirm the outcome.
  for (const std::string& call : directory.calls) EXPECT_EQ(call.rfind("write", 0), std::string::npos) << call;
  EXPECT_EQ(Stored("anna", "ACD_ID"), "100");
  EXPECT_EQ(Stored("anna", "NAME"), "Anna");
}

TEST_F(QueueAgentsTest, AgentNumbersAreUniqueAndPhoneDevicesWhenTheirMaskSaysSo) {
  Login();
  // Anna holds number 100 and device 2001, bob holds number 101 and no device. The cases try to
  // give one agent what another already has.
  CComPtr<IQueueAgent> anna(ById("anna")), bob(ById("bob"));
  CComPtr<IQueueAgent> fresh;
  CComPtr<IUser> freshUser;
  NewAgent(fresh, freshUser);
  // The setter is a member pointer, so agent numbers and phone devices go through the same steps
  // below.
  struct Case {
    IQueueAgent* agent;
    HRESULT (IQueueAgent::*put)(BSTR);
    const char* value;
    const char* mask;  // of ACD_PHONE#; null: none
    HRESULT expected;
  };
  // Number 100 is refused for bob with or without a mask. Device 2001 is refused for him only once
  // the mask contains UNIQUE, also as one part of a list such as "NUM,UNIQUE". Anna may put her
  // own number or device again, since an agent is no conflict to itself.
  const Case cases[] = {
      {bob, &IQueueAgent::put_AcdId, "100", nullptr, kAlreadyExists},
      {bob, &IQueueAgent::put_AcdId, "100", "UNIQUE", kAlreadyExists},
      {fresh, &IQueueAgent::put_AcdId, "101", nullptr, kAlreadyExists},  // a new agent conflicts with all
      {anna, &IQueueAgent::put_AcdId, "100", nullptr, S_OK},             // its own number
      {bob, &IQueueAgent::put_PhoneDevice, "2001", nullptr, S_OK},
      {bob, &IQueueAgent::put_PhoneDevice, "2001", "DIGITS", S_OK},
      {bob, &IQueueAgent::put_PhoneDevice, "2001", "NUM,UNIQUE", kAlreadyExists},
      {anna, &IQueueAgent::put_PhoneDevice, "2001", "UNIQUE", S_OK},
  };
  for (const Case& c : cases) {
    // Erased first so that a mask from the previous case cannot reach one that expects none.
    directory.entries.erase({"SRV1/$SYSTEM", "MASK", "USER", "ACD_PHONE#"});
    if (c.mask) directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "ACD_PHONE#"}] = c.mask;
    // Copied after the mask is in place, so that the comparison below covers only what the agent
    // does.
    const auto before = directory.entries;
    directory.calls.clear();
    CComPtr<ITransaction> t = TransactionOf(c.agent);
    ASSERT_EQ(t->Begin(), S_OK);
    EXPECT_EQ((c.agent->*c.put)(Bstr(c.value)), c.expected) << c.value << " " << (c.mask ? c.mask : "");
    // A refused put is followed by Commit, to show that no trace of the value was left to write.
    // An accepted one is rolled back, so that every case starts from the same entries.
    if (FAILED(c.expected)) {
      // The refused value is not in the layer either.
      EXPECT_NE(Get(c.agent, c.put == &IQueueAgent::put_AcdId ? &IQueueAgent::get_AcdId : &IQueueAgent::get_PhoneDevice),
                c.value);
      ASSERT_EQ(t->Commit(), S_OK);
      EXPECT_TRUE(directory.calls.empty());
      EXPECT_EQ(directory.entries, before);
    } else {
      ASSERT_EQ(t->Rollback(), S_OK);
    }
  }
}

TEST_F(QueueAgentsTest, CollectionOperations) {
  Login();
  CComPtr<IQueueAgent> anna(ById("anna")), bob(ById("bob"));
  ASSERT_TRUE(anna && bob);
  // The found pointer is not counted; anna and bob above keep the agents alive while the table is
  // used.
  struct ItemCase {
    CComVariant pos;
    HRESULT expected;
    IQueueAgent* found;
  };
  ItemCase items[] = {
      {Pos(VT_I4, 1), S_OK, anna},          {Pos(VT_I2, 2), S_OK, bob},
      {Pos(VT_I4, 0), E_INVALIDARG, nullptr}, {Pos(VT_I4, 3), E_INVALIDARG, nullptr},
      {Pos(VT_R8, 1), E_INVALIDARG, nullptr}, {Text("bob"), S_OK, bob},
      {Text("carl"), kNotFound, nullptr},     {Text(""), kNotFound, nullptr},
  };
  // The list has two agents, so 0 and 3 lie just outside it. Text is looked up as an Id: "carl" is
  // a user but no agent and is not found, and neither is the empty text.
  for (ItemCase& c : items) {
    CComVariant item;
    EXPECT_EQ(agents->Item(c.pos, &item), c.expected);
    if (c.found) {
      ASSERT_TRUE(IsObjectItem(item));
      // Compares identity rather than raw pointers, as one COM object may be reached through
      // different interface pointers.
      EXPECT_TRUE(SameObject(item, Object(c.found, VT_UNKNOWN)));
    }
  }
  EXPECT_EQ(agents->Item(Pos(VT_I4, 1), nullptr), E_POINTER);

  // AddAt: positions 1..Count+1 only, and of a position kind.
  const CComVariant carlAgent = Object(anna, VT_DISPATCH);
  // With two agents the valid positions are 1 to 3, so 4 is the first one past the end. The text
  // "1" is refused rather than converted. None of the three calls may insert anything, which the
  // list check further down confirms.
  EXPECT_EQ(agents->AddAt(Pos(VT_I4, 0), carlAgent), E_INVALIDARG);
  EXPECT_EQ(agents->AddAt(Pos(VT_I4, 4), carlAgent), E_INVALIDARG);
  EXPECT_EQ(agents->AddAt(Text("1"), carlAgent), E_INVALIDARG);

  // _NewEnum hands out copies of the items.
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(agents->get__NewEnum(&unknown.p), S_OK);
  CComPtr<IEnumVARIANT> e;
  ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  CComVariant got[3];
  ULONG fetched = 0;
  // Asks for one item more than the list has. The count fetched, not the size asked for, tells how
  // many elements of got were filled.
  e->Next(3, got, &fetched);
  EXPECT_EQ(fetched, 2u);
  EXPECT_TRUE(SameObject(got[0], Object(anna, VT_UNKNOWN)));

  // Remove: a missing item changes nothing, a non-object is refused, and an item given through
  // another of its interfaces is found.
  CComPtr<IQueueAgent> stranger = MakeAgent();
  // An agent that was never in the list. Removing it succeeds, so success from Remove does not
  // prove that anything was removed.
  ASSERT_TRUE(stranger);
  EXPECT_EQ(agents->Remove(Object(stranger, VT_DISPATCH)), S_OK);
  const CComVariant number = Pos(VT_I4, 1);
  EXPECT_EQ(agents->Remove(number), E_NOTIMPL);
  EXPECT_EQ(agents->RemoveAt(Text("1")), E_NOTIMPL);
  EXPECT_EQ(agents->RemoveAt(Pos(VT_I4, 3)), E_INVALIDARG);
  EXPECT_EQ(agents->ClearItem(number), E_NOTIMPL);
  // All the calls so far, refused or without effect, must have left the list and the directory as
  // they were.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "bob"}));
  EXPECT_TRUE(directory.calls.empty());

  CComPtr<IConnectionPointContainer> annaPoints;
  // The variant carries anna's connection point interface instead of IQueueAgent. The collection
  // has to compare object identity to recognise her in it.
  ASSERT_EQ(anna->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&annaPoints)), S_OK);
  CComVariant annaOther = Object(annaPoints, VT_UNKNOWN);
  // A failing delete keeps the agent, attached, in the list.
  directory.deleteResult = false;
  // The directory delete decides the outcome: if it fails, the agent must not leave the list, or
  // list and directory would disagree. Remove and RemoveAt keep the same rule.
  EXPECT_EQ(agents->Remove(annaOther), E_FAIL);
  EXPECT_EQ(agents->RemoveAt(Pos(VT_I4, 1)), E_FAIL);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna", "bob"}));
  EXPECT_EQ(Get(anna.p, &IQueueAgent::get_AcdId), "100");  // its services are still there
  directory.deleteResult = true;
  // Drops whatever the failed attempts recorded, so that only the successful removal is compared.
  directory.calls.clear();
  // Taking an agent out deletes its ACD_ID alone. That entry is what makes a user an agent, so the
  // user and its other entries remain.
  EXPECT_EQ(agents->Remove(annaOther), S_OK);
  annaOther.Clear();
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"delete SRV1 USER anna ACD_ID", "sync SRV1"}));
  EXPECT_EQ(Stored("anna", "NAME"), "Anna");  // the user stays
  EXPECT_EQ(Ids(), (std::vector<std::string>{"bob"}));
  // The null pointer is reported even though anna is detached by now, so the argument is checked
  // before the attachment.
  EXPECT_EQ(anna->get_AcdId(nullptr), E_POINTER);
  BSTR unattached = nullptr;
  EXPECT_EQ(anna->get_AcdId(&unattached), E_UNEXPECTED);  // detached from the directory

  // ClearItem lets an item go without touching the directory.
  directory.calls.clear();
  // Unlike Remove, bob keeps his number in the directory and is only dropped from this list.
  EXPECT_EQ(agents->ClearItem(Object(bob, VT_DISPATCH)), S_OK);
  EXPECT_TRUE(Ids().empty());
  EXPECT_TRUE(directory.calls.empty());
  EXPECT_EQ(Stored("bob", "ACD_ID"), "101");
}

TEST_F(QueueAgentsTest, ACollectionTransactionHoldsItsAgentsEditsAndRemovalsUntilItCommits) {
  Login();
  CComPtr<ITransaction> t = TransactionOf(agents);
  ASSERT_EQ(t->Begin(), S_OK);  // begins every agent's own transaction
  CComPtr<IQueueAgent> anna(ById("anna")), bob(ById("bob"));
  EXPECT_EQ(anna->put_AcdId(Bstr("150")), S_OK);
  // The list changes at once, while the delete waits for the commit, as the empty recording below
  // shows.
  EXPECT_EQ(agents->Remove(Object(bob, VT_DISPATCH)), S_OK);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna"}));
  EXPECT_TRUE(directory.calls.empty());
  ASSERT_EQ(t->Commit(), S_OK);
  // The edit was made before the removal, yet the delete comes first: the collection commits its
  // removals ahead of its agents' edits.
  EXPECT_EQ(directory.calls, (std::vector<std::string>{"delete SRV1 USER bob ACD_ID", "sync SRV1",
                                                       "write SRV1 USER anna ACD_ID 150", "sync SRV1"}));

  // Rolled back, an edit and a removal leave the directory as it was.
  directory.calls.clear();
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(anna->put_AcdId(Bstr("160")), S_OK);
  // Anna has both an open edit and a pending removal. The rollback has to undo the two together:
  // she is back in the list and her stored number is still 150 from the first transaction, not
  // 160.
  EXPECT_EQ(agents->Remove(Object(anna, VT_DISPATCH)), S_OK);
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_TRUE(directory.calls.empty());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"anna"}));
  EXPECT_EQ(Stored("anna", "ACD_ID"), "150");
}

TEST_F(QueueAgentsTest, EachLayerAnswersExactlyItsInterfaces) {
  CComPtr<ITransaction> databasePart, transactionPart;
  // The two inner layers are created on their own, so their answers are not mixed with those of
  // the outer agent.
  ASSERT_EQ(CreatePart<QueueAgentDatabase>(&databasePart.p), S_OK);
  ASSERT_EQ(CreatePart<QueueAgentTransaction>(&transactionPart.p), S_OK);
  CComPtr<IQueueAgent> outer = MakeAgent();
  ASSERT_TRUE(outer);
  // The order matters: each answers vector below is read by the same index.
  const IID* iids[] = {&IID_IQueueAgent, &IID_IqelObject, &IID_IDispatch,
                       &IID_IConfigSheetSupport, &IID_IConnectionPointContainer, &IID_ITransaction};
  struct Case {
    const char* part;
    IUnknown* object;
    std::vector<bool> answers;  // in the order of iids
  };
  const Case cases[] = {
      {"outer", outer, {true, true, true, true, true, true}},
      {"database", databasePart, {true, true, false, false, true, false}},
      {"transaction", transactionPart, {true, true, false, false, false, true}},
  };
  // Refusals are checked as well as answers, eighteen queries in all. A layer that began to offer
  // an interface of another one would fail here.
  for (const Case& c : cases)
    for (std::size_t i = 0; i < std::size(iids); ++i) {
      CComPtr<IUnknown> got;
      const HRESULT hr = c.object->QueryInterface(*iids[i], reinterpret_cast<void**>(&got));
      EXPECT_EQ(SUCCEEDED(hr), c.answers[i]) << c.part << " " << i;
    }

  // Unattached and without a user, an agent knows neither its Id nor its entries.
  BSTR id = nullptr;
  // Without a user, the getters and Begin report kNotFound but a put reports E_UNEXPECTED. An
  // agent that was removed from its collection differs: there the getter gives E_UNEXPECTED, as
  // CollectionOperations shows.
  EXPECT_EQ(outer->get_Id(&id), kNotFound);
  EXPECT_EQ(outer->put_AcdId(Bstr("1")), E_UNEXPECTED);
  long flag = 0;
  EXPECT_EQ(outer->get_AutoAnswer(&flag), kNotFound);
  CComPtr<IUser> none;
  EXPECT_EQ(outer->get_User(&none.p), kNotFound);
  EXPECT_EQ(TransactionOf(outer)->Begin(), kNotFound);
  CComPtr<IConfigSheetSupport> sheets;
  // The query itself succeeds, since the outer agent has this interface in any state; only asking
  // for a sheet fails while it is unattached.
  outer->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&sheets));
  CComPtr<IConfigSheet> sheet;
  EXPECT_EQ(sheets->get_ConfigSheet(0, &sheet.p), E_UNEXPECTED);
}

}  // namespace
}  // namespace configurator
