// The directory calls that refreshing the users collection and committing a user cost, counted
// on the recording directory: the budget written beside the users benchmark in the README.
// Each is checked at two sizes of the directory, so that a cost growing with the number of users
// where it should not shows as a changed count.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "acd_arrays.h"
#include "configurator/acd_group.h"
#include "configurator/acd_groups.h"
#include "configurator/user_groups.h"
#include "configurator/queue_agents.h"
#include "configurator/users.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// The recording directory that also counts every call, reads included, by operation.
class CountingDirectory : public FakeDirectory {
 public:
  std::map<std::string, int> counts;

  bool Read(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
            std::string& value) override {
    ++counts["read"];
    return FakeDirectory::Read(d, c, v, k, value);
  }
  bool Write(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
             const std::string& value) override {
    ++counts["write"];
    return FakeDirectory::Write(d, c, v, k, value);
  }
  bool WriteEncoded(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
                    const std::string& value) override {
    ++counts["write encoded"];
    return FakeDirectory::WriteEncoded(d, c, v, k, value);
  }
  bool Delete(const std::string& d, const std::string& c, const std::string& v, const std::string& k) override {
    ++counts["delete"];
    return FakeDirectory::Delete(d, c, v, k);
  }
  bool NextEntry(const std::string& d, const std::string& c, const std::string& v, std::string& k, std::string& value,
                 std::uint32_t& update) override {
    ++counts["next entry"];
    return FakeDirectory::NextEntry(d, c, v, k, value, update);
  }
  bool FindNextObject(const std::string& d, const std::string& c, std::string& v, const std::string& k,
                      std::string& value) override {
    ++counts["find next object"];
    return FakeDirectory::FindNextObject(d, c, v, k, value);
  }
  bool FindByValue(const std::string& d, const std::string& c, const std::string& value, const std::string& v,
                   std::string& k) override {
    ++counts["find by value"];
    return FakeDirectory::FindByValue(d, c, value, v, k);
  }
  bool CreateUniqueValue(const std::string& d, const std::string& c, const std::string& text,
                         std::string& value) override {
    ++counts["create unique value"];
    return FakeDirectory::CreateUniqueValue(d, c, text, value);
  }
  bool ValueHeldByOther(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
                        const std::string& value) override {
    ++counts["value held by other"];
    return FakeDirectory::ValueHeldByOther(d, c, v, k, value);
  }
  bool Sync(const std::string& d, bool wait) override {
    ++counts["sync"];
    return FakeDirectory::Sync(d, wait);
  }
};

using Counts = std::map<std::string, int>;

// A logged-in connection over a directory of `users` users, each with an e-mail address: every
// tenth with a PIN only, every seventh of the others with a PIN beside its password (the
// benchmark's mix).
class DirectoryBudget {
 public:
  explicit DirectoryBudget(int users) {
    for (int i = 1; i <= users; ++i) {
      const std::string id = "u" + std::to_string(1000 + i);
      Put(id, "NAME", "User " + std::to_string(i));
      Put(id, "SMTP", id + "@example.org");
      if (i % 10 != 0) Put(id, "PASSWORD", "pw" + std::to_string(i));
      if (i % 10 == 0 || i % 7 == 0) Put(id, "PIN", std::to_string(1000 + i));
    }
    directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "SMTP"}] = "UNIQUE";
    CComPtr<ITpxLogin> login;
    EXPECT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    EXPECT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login.Release();
  }
  ~DirectoryBudget() {
    users.Release();
    objects.Release();
  }

  // The calls of handing out (and so loading) the users collection.
  Counts Refresh() {
    directory.counts.clear();
    EXPECT_EQ(objects->GetUsers(&users), S_OK);
    return directory.counts;
  }

  // The calls of committing a change of a name, a unique e-mail address (which sorts before the
  // others) and a phone number to the first user.
  Counts CommitFirstUser() {
    CComVariant item;
    EXPECT_EQ(users->Item(CComVariant(1), &item), S_OK);
    CComPtr<IUser> user;
    EXPECT_EQ(item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user)), S_OK);
    item.Clear();
    CComPtr<ITransaction> t;
    EXPECT_EQ(user->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
    directory.counts.clear();
    EXPECT_EQ(t->Begin(), S_OK);
    EXPECT_EQ(user->put_Name(Bstr("Renamed")), S_OK);
    EXPECT_EQ(user->put_Smtp(Bstr("first@example.org")), S_OK);
    EXPECT_EQ(user->put_Sms(Bstr("555")), S_OK);
    EXPECT_EQ(t->Commit(), S_OK);
    t.Release();
    user.Release();
    return directory.counts;
  }

  CountingDirectory directory;
  FakeLibrary library;

 private:
  void Put(const std::string& user, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", "USER", user, key}] = value;
  }

  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> users;
};

TEST(DirectoryBudgetTest, RefreshWalksEachKeyOnceAndReadsOnePasswordPerPinUser) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // users -> (password users, PIN users)
  for (const auto& [users, withPassword, withPin] : {std::tuple{70, 63, 16}, std::tuple{700, 630, 160}}) {
    DirectoryBudget budget(users);
    // One step past each walk's end; nothing else, nothing written.
    EXPECT_EQ(budget.Refresh(), (Counts{{"find next object", withPassword + 1 + withPin + 1}, {"read", withPin}}))
        << users << " users";
  }
  CoUninitialize();
}

TEST(DirectoryBudgetTest, ACommitCostsTheSameWhateverTheNumberOfUsers) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (int users : {70, 700}) {
    DirectoryBudget budget(users);
    budget.Refresh();
    // Begin and Commit read the user's fields, each changed field its definition; the address's
    // uniqueness is one step of the walk over the key from the new value; one write and one sync
    // per changed field.
    EXPECT_EQ(budget.CommitFirstUser(), (Counts{{"find next object", 1}, {"read", 49}, {"sync", 3}, {"write", 3}}))
        << users << " users";
  }
  CoUninitialize();
}

// A logged-in supervisor over `agents` users with a password, each an agent with a phone device
// (numbers and devices in the users' order), the devices unique by their mask.
class AgentsBudget {
 public:
  explicit AgentsBudget(int agents) {
    for (int i = 1; i <= agents; ++i) {
      const std::string id = "a" + std::to_string(1000 + i);
      Put(id, "NAME", "Agent " + std::to_string(i));
      Put(id, "PASSWORD", "pw" + std::to_string(i));
      Put(id, "ACD_ID", std::to_string(5000 + i));
      Put(id, "ACD_PHONE#", std::to_string(7000 + i));
    }
    directory.entries[{"SRV1/$SYSTEM", "MASK", "USER", "ACD_PHONE#"}] = "UNIQUE";
    directory.privileges = {"SYS_SUPERVISOR"};
    CComPtr<ITpxLogin> login;
    EXPECT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    EXPECT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }

  // The calls of handing out (and so filling) the agents collection, the users collection's own
  // load included.
  Counts Fill() {
    directory.counts.clear();
    EXPECT_EQ(objects->GetQueueAgents(&agents), S_OK);
    return directory.counts;
  }

  // The calls of committing a new agent number, phone device and wrap-up time of the first agent.
  Counts CommitFirstAgent() {
    CComVariant item;
    EXPECT_EQ(agents->Item(PositionVariant(1), &item), S_OK);
    CComPtr<IQueueAgent> agent;
    EXPECT_EQ(item.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent)), S_OK);
    item.Clear();
    CComPtr<ITransaction> t;
    EXPECT_EQ(agent->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
    directory.counts.clear();
    EXPECT_EQ(t->Begin(), S_OK);
    EXPECT_EQ(agent->put_AcdId(Bstr("4000")), S_OK);
    EXPECT_EQ(agent->put_PhoneDevice(Bstr("6999")), S_OK);
    EXPECT_EQ(agent->put_WrapUpTime(15), S_OK);
    EXPECT_EQ(t->Commit(), S_OK);
    return directory.counts;
  }

  CountingDirectory directory;
  FakeLibrary library;

 private:
  void Put(const std::string& user, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", "USER", user, key}] = value;
  }

  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> agents;
};

TEST(DirectoryBudgetTest, AgentsFillWalksTheAgentNumbersOnceAndACommitCostsTheSameAtAnySize) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (int agents : {50, 500}) {
    AgentsBudget budget(agents);
    // The users' two walks (password, PIN) and the agent numbers' walk, each one step past its
    // end; no entry read, nothing written.
    EXPECT_EQ(budget.Fill(), (Counts{{"find next object", (agents + 1) + 1 + (agents + 1)}})) << agents << " agents";
    // The unchanged user reads nothing; the layer's load and the store's comparison with each
    // stored entry read the agent's entries, the device's mask one more; each unique value is one
    // step of the walk from it; one write and one sync per change.
    EXPECT_EQ(budget.CommitFirstAgent(), (Counts{{"find next object", 2}, {"read", 22}, {"sync", 3}, {"write", 3}}))
        << agents << " agents";
  }
  CoUninitialize();
}

// A supervisor over 500 agents, 30 skills and 50 groups: agent i holds skills i, i+1 and i+2
// (modulo 30) at levels 60..99, group g requires skills g, g+1 and g+2 (the first of them
// optional) and has 10 fixed members.
class GroupsBudget {
 public:
  static constexpr int kAgents = 500, kSkills = 30, kGroups = 50;
  GroupsBudget() {
    for (int i = 0; i < kAgents; ++i) {
      const std::string id = "a" + std::to_string(1000 + i);
      Put("USER", id, "NAME", "Agent " + std::to_string(i));
      Put("USER", id, "PASSWORD", "pw");
      Put("USER", id, "ACD_ID", std::to_string(5000 + i));
      for (int k = 0; k < 3; ++k)
        Put("GROUP", Skill(i + k), std::to_string(10000 + i * 3 + k) + ",SL=" + std::to_string(60 + (i * 7 + k) % 40), id);
    }
    for (int s = 0; s < kSkills; ++s) {
      Put("GROUPATTR", Skill(s), "SKILL", "skill");
      Put("GROUPATTR", Skill(s), "NAME", "Skill " + std::to_string(s));
    }
    for (int g = 0; g < kGroups; ++g) {
      const std::string id = "G" + std::to_string(100 + g);
      Put("GROUPATTR", id, "CEA", "cea");
      Put("GROUPATTR", id, "REQSKILLLEV", "70");
      Put("GROUPATTR", Skill(g), "NOTMANDATORY", "X");
      for (int k = 0; k < 3; ++k) Put("GROUP", id, std::to_string(k + 1), "GRP:" + Skill(g + k));
      for (int m = 0; m < 10; ++m) Put("GROUP", id, std::to_string(100 + m), "a" + std::to_string(1000 + g * 10 + m));
    }
    directory.privileges = {"SYS_SUPERVISOR"};
    CComPtr<ITpxLogin> login;
    EXPECT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    EXPECT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }
  ~GroupsBudget() {
    group.Release();
    objects.Release();
  }
  static std::string Skill(int s) { return "S" + std::to_string(100 + s % kSkills); }

  // The calls of one AllAgents of the first group, and the number of agents it lists.
  Counts AllAgents(long& listed) {
    if (!group) {
      EXPECT_EQ(CreateACDGroup(&group), S_OK);
      EXPECT_EQ(group->put_Id(Bstr("G100")), S_OK);
      for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
        CComPtr<IUnknown> service;
        objects->QueryInterface(*iid, reinterpret_cast<void**>(&service));
        DWORD cookie = 0;
        EXPECT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
      }
    }
    directory.counts.clear();
    CComPtr<IStaticCollection> all;
    EXPECT_EQ(group->get_AllAgents(&all), S_OK);
    listed = -1;
    if (all) all->get_Count(&listed);
    return directory.counts;
  }

  CountingDirectory directory;
  FakeLibrary library;

 private:
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }

  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IACDGroup> group;
};

TEST(DirectoryBudgetTest, AllAgentsReadsEachRequiredSkillsLinksOncePerCall) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    GroupsBudget budget;
    long listed = 0;
    const Counts first = budget.AllAgents(listed);
    const long firstListed = listed;
    const Counts again = budget.AllAgents(listed);
    EXPECT_EQ(listed, firstListed);
    EXPECT_GT(listed, 10);  // the fixed members and some qualified agents
    // The first call fills what it uses: the agents (the users' two walks and the agent numbers'
    // walk, each one step past its end), the skills' walk, the group's member list twice (members
    // and required skills) and each required skill's 50 links, whose agents are looked up once as
    // they are set and once for their level.
    EXPECT_EQ(first, (Counts{{"find by value", 300}, {"find next object", 1034}, {"next entry", 181}, {"read", 4}}))
        << "first call";
    // Every later call: the required level, each required skill's flag and one look-up per link of
    // the required skills; no walk, nothing written.
    EXPECT_EQ(again, (Counts{{"find by value", 150}, {"read", 4}})) << "later call";
  }
  CoUninitialize();
}

}  // namespace
}  // namespace configurator

namespace configurator {
namespace {

// The calls of committing one new group as the group sheet's wizard does (record, loop with
// dynamic size, two time factor ranges and two playback files, mailbox with PIN, numbers and a
// user group), over a directory of `groups` other groups with their loops.
Counts CommitNewGroup(int groups) {
  CountingDirectory directory;
  FakeLibrary library;
  UseFakes fakes{library, directory};
  for (int g = 0; g < groups; ++g) {
    const std::string id = "G" + std::to_string(100 + g);
    directory.entries[{"SRV1", "GROUPATTR", id, "CEA"}] = "cea";
    directory.entries[{"SRV1", "GROUPATTR", id, "NAME"}] = "Group " + std::to_string(g);
    directory.entries[{"SRV1", "LOOP", id, "NAME"}] = "Group " + std::to_string(g);
  }
  directory.entries[{"SRV1", "USER", "sales", "ISGROUP"}] = "yes";
  directory.privileges = {"SYS_SUPERVISOR"};
  CComPtr<IqelObjects> objects;
  CComPtr<ITpxLogin> login;
  EXPECT_EQ(TpxLogin::CreateInstance(&login), S_OK);
  EXPECT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  CComPtr<IDynamicCollection> all;
  EXPECT_EQ(objects->GetACDGroups(&all), S_OK);
  CComPtr<IStaticCollection> userGroups;
  EXPECT_EQ(objects->GetUserGroups(&userGroups), S_OK);
  CComVariant item;
  EXPECT_EQ(all->AddNew(&item), S_OK);
  CComPtr<IACDGroup> group;
  EXPECT_EQ(item.punkVal->QueryInterface(IID_IACDGroup, reinterpret_cast<void**>(&group)), S_OK);
  CComPtr<ITransaction> t, u;
  EXPECT_EQ(group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
  EXPECT_EQ(userGroups->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&u)), S_OK);
  directory.counts.clear();
  EXPECT_EQ(u->Begin(), S_OK);
  EXPECT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(group->put_Name(Bstr("Sales")), S_OK);
  EXPECT_EQ(group->put_PriorityClass(1), S_OK);
  EXPECT_EQ(group->put_RoutingMode(2), S_OK);
  EXPECT_EQ(group->put_RangeWaitTime(5400), S_OK);
  CComPtr<IACDLoop> loop;
  EXPECT_EQ(group->get_Loop(&loop), S_OK);
  EXPECT_EQ(loop->put_Extension(Bstr("4711")), S_OK);
  OwnedArray maxCalls(VariantVector({V(10), V("*"), V(2), V(1), Flag(true)}));
  EXPECT_EQ(loop->put_MaxCalls(maxCalls), S_OK);
  OwnedArray factors(LongTable(3, {{0, 0, 3}, {2, 4, -1}}));
  EXPECT_EQ(loop->put_TimeFactors(factors), S_OK);
  OwnedArray files(VariantTable(4, {{V("welcome.wav"), V(30), Flag(true), Flag(false)},
                                    {V("music.wav"), V(30), Flag(false), Flag(false)}}));
  EXPECT_EQ(loop->put_PlaybackFiles(files), S_OK);
  CComPtr<IACDMailbox> mailbox;
  EXPECT_EQ(group->CreateMailbox(&mailbox), S_OK);
  CComPtr<IUser> user;
  EXPECT_EQ(mailbox->get_User(&user), S_OK);
  EXPECT_EQ(user->put_PinText(Bstr("1234")), S_OK);
  EXPECT_EQ(user->put_Fax(Bstr("0301")), S_OK);
  EXPECT_EQ(user->put_Voice(Bstr("0302")), S_OK);
  EXPECT_EQ(user->put_Preferred(Bstr("ACD")), S_OK);
  CComVariant salesGroup;
  EXPECT_EQ(userGroups->Item(CComVariant(1), &salesGroup), S_OK);
  CComPtr<IUserGroup> members;
  EXPECT_EQ(salesGroup.punkVal->QueryInterface(IID_IUserGroup, reinterpret_cast<void**>(&members)), S_OK);
  CComPtr<IDynamicCollection> users;
  EXPECT_EQ(members->get_Members(&users), S_OK);
  EXPECT_EQ(users->Add(ObjectItem(user)), S_OK);
  EXPECT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(u->Commit(), S_OK);
  return directory.counts;
}

TEST(DirectoryBudgetTest, ANewGroupsCommitCostsTheSameWhateverTheNumberOfGroups) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // One write and one sync per stored entry (the mailbox user's PIN in its encoded form); reads
  // and walk steps that do not grow with the number of groups.
  const Counts expected{{"create unique value", 1}, {"find next object", 5}, {"read", 183},
                        {"sync", 36},  {"write", 35}, {"write encoded", 1}};
  for (int groups : {5, 50}) EXPECT_EQ(CommitNewGroup(groups), expected) << groups << " groups";
  CoUninitialize();
}

}  // namespace
}  // namespace configurator
