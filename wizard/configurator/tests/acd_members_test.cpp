// Who serves an ACD group, over the recording directory and a logged-in connection object: skills
// and their agent links, the group's fixed members and required skills, the qualification of
// agents through their levels, the caller rules, and their keys made from the tick count.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "configurator/acd_caller_rules.h"
#include "configurator/acd_group.h"
#include "configurator/acd_group_members.h"
#include "configurator_fakes.h"
#include "configurator_server.h"

namespace configurator {
namespace {

using Entries = std::vector<std::string>;  // "key=value", in key order

template <class I, class Getter>
std::string TextOf(I* object, Getter get) {
  OwnedBstr value;
  (object->*get)(&value);
  return value.Narrow();
}

// Gives a null pointer when the position fails, the item is no object or the object lacks the
// interface. Callers that go on to use the result must be sure of the position, which starts at 1.
template <class I>
CComPtr<I> ItemAs(IStaticCollection* collection, long position) {
  CComVariant item;
  CComPtr<I> object;
  if (ItemAt(collection, position, &item) == S_OK && IsObjectItem(item))
    item.punkVal->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object));
  return object;
}

// The lookup result is not returned, so an Id that is not found shows up as a null pointer.
template <class I>
CComPtr<I> ById(IStaticCollection* collection, const char* id) {
  CComPtr<I> object;
  FindQelObjectById(collection, Bstr(id), IidOf<I>(), reinterpret_cast<void**>(&object));
  return object;
}

// Transactions are an interface of the group, skill, rule or collection itself, so the caller
// chooses the scope by the object passed in. The object must not be null.
CComPtr<ITransaction> TransactionIn(IUnknown* object) {
  CComPtr<ITransaction> t;
  object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  return t;
}

// Starts at -1 so that a failed call cannot pass for an empty collection.
long Count(IStaticCollection* collection) {
  long n = -1;
  collection->get_Count(&n);
  return n;
}

// Each test fills the directory first, then logs in, then asks for groups or collections. Members
// are destroyed in reverse order: groups before the connection object, and the fakes' registration
// before the fakes it refers to.
class AcdMembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    directory.privileges = {"SYS_SUPERVISOR"};
    for (const char* agent : {"anna", "bob", "carl", "dora"}) {
      Put("USER", agent, "PASSWORD", "p");
      Put("USER", agent, "NAME", std::string(agent) + " name");
      // The character is promoted to its code, so each agent gets a different number: "anna" gives
      // 100 + 97 = 197, "bob" 198, "carl" 199 and "dora" 200.
      Put("USER", agent, "ACD_ID", std::to_string(100 + agent[0]));
    }
  }
  // Logout comes first because the fixture's own references would otherwise be counted as leaks.
  // The four counts cover objects that can refer to one another, where a reference cycle would
  // keep them alive.
  void TearDown() override {
    Logout();
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    EXPECT_EQ(ACDSkill::LiveObjects(), 0);
    EXPECT_EQ(QueueAgent::LiveObjects(), 0);
    EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
    CoUninitialize();
  }
  // Needs an empty connection pointer, so a test that logs in repeatedly calls Logout in between.
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }
  // Groups are attached to services of the connection object, so they are released before it.
  void Logout() {
    groups.clear();
    objects.Release();
  }
  // A group attached to the connection object's services, as the groups collection attaches it.
  IACDGroup* Group(const char* id) {
    CComPtr<IACDGroup> group;
    EXPECT_EQ(CreateACDGroup(&group), S_OK);
    // Passing null leaves the group without an Id, as a newly made one would be.
    if (id) {
      EXPECT_EQ(group->put_Id(Bstr(id)), S_OK);
    }
    // Each service is a different interface of the same connection object and is advised
    // separately. The cookies are not kept, because no connection is ended singly in these tests.
    for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
      CComPtr<IUnknown> service;
      objects->QueryInterface(*iid, reinterpret_cast<void**>(&service));
      DWORD cookie = 0;
      EXPECT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
    }
    // This reference keeps the returned raw pointer valid. It ends at Logout, after which the
    // pointer must not be used.
    groups.push_back(group);
    return group;
  }
  CComPtr<IDynamicCollection> Skills() {
    CComPtr<IDynamicCollection> skills;
    EXPECT_EQ(objects->GetACDSkills(&skills), S_OK);
    return skills;
  }
  CComPtr<IDynamicCollection> Agents() {
    CComPtr<IDynamicCollection> agents;
    EXPECT_EQ(objects->GetQueueAgents(&agents), S_OK);
    return agents;
  }
  // Takes the getter as a pointer to member, so members, skills and caller rules are fetched by
  // the same code.
  CComPtr<IDynamicCollection> Member(IACDGroup* group, HRESULT (IACDGroup::*get)(IDynamicCollection**)) {
    CComPtr<IDynamicCollection> c;
    EXPECT_EQ((group->*get)(&c), S_OK);
    return c;
  }
  // A stored skill with agent links ("agent" -> level, keys made from a counter).
  void StoredSkill(const std::string& id, bool mandatory, const std::map<std::string, long>& levels) {
    // A skill is a GROUPATTR record with a SKILL marker. Its links are GROUP entries whose key
    // carries the level and whose value is the agent: {"anna", 90} as the first link becomes
    // "1,SL=90" = "anna". The counter runs on across skills, so link keys do not repeat within a
    // test.
    Put("GROUPATTR", id, "SKILL", "skill");
    Put("GROUPATTR", id, "NAME", id + " name");
    if (!mandatory) Put("GROUPATTR", id, "NOTMANDATORY", "X");
    for (const auto& [agent, level] : levels) Put("GROUP", id, std::to_string(++linkKeys) + ",SL=" + std::to_string(level), agent);
  }
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }
  // The marker text tells a missing entry from one stored with an empty value.
  std::string Stored(const std::string& cls, const std::string& cv, const std::string& key) {
    const auto it = directory.entries.find({"SRV1", cls, cv, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  bool Has(const std::string& cls, const std::string& cv, const std::string& key) {
    return directory.entries.count({"SRV1", cls, cv, key}) != 0;
  }
  // Returns the whole object, so a comparison also catches entries that should not be there. Keys
  // sort as text, and a key may itself contain "=": "12345678,SL=75=anna" is the key
  // "12345678,SL=75" with the value "anna".
  Entries Object(const std::string& cls, const std::string& cv) {
    Entries entries;
    for (const auto& [key, value] : directory.entries)
      if (std::get<1>(key) == cls && std::get<2>(key) == cv) entries.push_back(std::get<3>(key) + "=" + value);
    return entries;
  }

  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  std::vector<CComPtr<IACDGroup>> groups;
  int linkKeys = 0;
};

// ---- qualification -----------------------------------------------------------------------------

struct Listed {
  std::string id;
  long level;
  // The expected values below use 2 for an agent listed through the skills and 0 for one listed as
  // a fixed member.
  long kind;
  bool operator==(const Listed&) const = default;
};

// Lets a failed comparison print entries in readable form, such as anna/75/2.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.id << "/" << l.level << "/" << l.kind;
}

// The level is the average over the required skills and must exceed the required level: (80 + 70)
// / 2 = 75 passes 74 but not 75. Fixed members are listed at 75 with kind 0, unless their own
// average is higher.
TEST_F(AcdMembersTest, AgentsQualifyStrictlyAboveTheRequiredLevelAndFixedMembersAreUpgraded) {
  struct Skill {
    bool mandatory;
    std::map<std::string, long> levels;
  };
  struct Case {
    const char* name;
    std::vector<Skill> skills;
    long required;
    std::vector<std::string> fixed;
    std::vector<Listed> all;
  };
  // In the mandatory row anna lacks S1 and drops out despite 100 in S2, while bob has both links
  // and gets (100 + 0) / 2 = 50, above 10. Without required skills, even a required level of -1
  // qualifies nobody. In the last row bob's 60 passes 50 but would lower his fixed 75, so he keeps
  // 75 and kind 0.
  const Case cases[] = {
      {"average 75 above 74", {{false, {{"anna", 80}}}, {false, {{"anna", 70}}}}, 74, {}, {{"anna", 75, 2}}},
      {"average 75 not above 75", {{false, {{"anna", 80}}}, {false, {{"anna", 70}}}}, 75, {}, {}},
      {"a mandatory skill missing disqualifies",
       {{true, {{"bob", 100}}}, {false, {{"anna", 100}, {"bob", 0}}}},
       10,
       {},
       {{"bob", 50, 2}}},
      {"no required skill qualifies nobody", {}, -1, {"anna"}, {{"anna", 75, 0}}},
      {"a fixed member above 75 is upgraded, one below keeps 75",
       {{false, {{"anna", 90}, {"bob", 60}, {"carl", 80}}}},
       50,
       {"anna", "bob"},
       {{"anna", 90, 2}, {"bob", 75, 0}, {"carl", 80, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous row stored but keeps the agents. The loop continues from the
    // iterator that erase returns, since the erased one is no longer valid.
    for (auto it = directory.entries.begin(); it != directory.entries.end();)
      it = std::get<1>(it->first) == "USER" ? std::next(it) : directory.entries.erase(it);
    Put("GROUPATTR", "G1", "CEA", "cea");
    Put("GROUPATTR", "G1", "REQSKILLLEV", std::to_string(c.required));
    int n = 0;
    for (const Skill& s : c.skills) {
      const std::string id = "S" + std::to_string(++n);
      StoredSkill(id, s.mandatory, s.levels);
      // Skill references get keys starting with 9 and fixed members keys starting with 8, so
      // neither can overwrite the other in the group's object.
      Put("GROUP", "G1", "9" + std::to_string(n), "GRP:" + id);
    }
    for (const std::string& agent : c.fixed) Put("GROUP", "G1", "8" + agent, agent);
    Login();
    IACDGroup* group = Group("G1");
    CComPtr<IStaticCollection> all;
    ASSERT_EQ(group->get_AllAgents(&all), S_OK);
    std::vector<Listed> listed;
    for (long i = 1; i <= Count(all); ++i) {
      CComPtr<IACDGroupAgent> entry = ItemAs<IACDGroupAgent>(all, i);
      ASSERT_TRUE(entry);
      CComPtr<IQueueAgent> agent;
      ASSERT_EQ(entry->get_Agent(&agent), S_OK);
      Listed l{TextOf(agent.p, &IQueueAgent::get_Id), 0, 0};
      entry->get_Level(&l.level);
      entry->get_Kind(&l.kind);
      listed.push_back(l);
    }
    // Compares order as well as content.
    EXPECT_EQ(listed, c.all);
    // Releases this row's group and connection, so the next row logs in to a directory with its
    // own skills.
    Logout();
  }
}

// Anna (90) and bob (80) exceed 50 and carl (20) does not. Anna is already a member, so bob alone
// is written, under tick 40. The second round finds both assigned and adds no entry, though it
// again reports two agents.
TEST_F(AcdMembersTest, AddQualifiedAgentsAssignsEachQualifiedAgentOnce) {
  StoredSkill("S1", true, {{"anna", 90}, {"bob", 80}, {"carl", 20}});
  Put("GROUPATTR", "G1", "CEA", "cea");
  Put("GROUPATTR", "G1", "REQSKILLLEV", "50");
  Put("GROUP", "G1", "1", "GRP:S1");
  Put("GROUP", "G1", "2", "anna");
  Login();
  IACDGroup* group = Group("G1");
  ScriptedTicks ticks({40, 41});
  for (int round = 0; round < 2; ++round) {
    CComPtr<IDynamicCollection> agents;
    ASSERT_EQ(group->AddQualifiedAgents(&agents), S_OK);
    EXPECT_EQ(Count(agents), 2);
  }
  EXPECT_EQ(Object("GROUP", "G1"), (Entries{"1=GRP:S1", "2=anna", "40=bob"}));
}

// ---- fixed members -----------------------------------------------------------------------------

TEST_F(AcdMembersTest, MembersAreStoredUnderFreshTickKeysAndSkillReferencesAreNoMembers) {
  // Entries starting with "GRP:" in any of the spellings used here are skill references, so
  // "Grp:bob" is no member although bob exists. "gone" has no USER record and is skipped too,
  // which leaves anna.
  Put("GROUPATTR", "G1", "CEA", "cea");
  Put("GROUP", "G1", "500", "grp:S1");
  Put("GROUP", "G1", "501", "Grp:bob");
  Put("GROUP", "G1", "502", "anna");
  Put("GROUP", "G1", "503", "gone");
  Login();
  IACDGroup* group = Group("G1");
  CComPtr<IDynamicCollection> members = Member(group, &IACDGroup::get_Agents);
  ASSERT_EQ(Count(members), 1);
  EXPECT_EQ(TextOf(ItemAs<IQueueAgent>(members, 1).p, &IQueueAgent::get_Id), "anna");

  {
    ScriptedTicks ticks({502, 503, 504});  // two taken ticks: the third is free
    EXPECT_EQ(members->Add(ObjectItem(ById<IQueueAgent>(Agents(), "carl"))), S_OK);
  }
  EXPECT_EQ(Object("GROUP", "G1"), (Entries{"500=grp:S1", "501=Grp:bob", "502=anna", "503=gone", "504=carl"}));
  // Removal starts from the agent object and has to find the entry by its value: anna is stored
  // under 502, so that key goes and carl under 504 stays.
  EXPECT_EQ(members->Remove(ObjectItem(ItemAs<IQueueAgent>(members, 1))), S_OK);
  EXPECT_FALSE(Has("GROUP", "G1", "502"));

  // Members are existing agents, so creating one here is refused, and a variant that holds no
  // object is an invalid argument. The count and the directory size show that none of these calls
  // leaves a trace.
  const std::size_t stored = directory.entries.size();
  CComVariant made;
  EXPECT_TRUE(FAILED(members->AddNew(&made)));
  EXPECT_TRUE(FAILED(members->AddNewAt(CComVariant(1), &made)));
  EXPECT_EQ(members->Add(CComVariant(7)), E_INVALIDARG);
  EXPECT_EQ(Count(members), 1);
  EXPECT_EQ(directory.entries.size(), stored);
}

// Runs the same changes twice, first rolled back and then committed, so leftovers of the first
// round would show up as extra entries after the second.
TEST_F(AcdMembersTest, TheGroupTransactionWritesMembersRulesAndSkillsAtCommitOnly) {
  StoredSkill("S1", true, {});
  Put("GROUPATTR", "G1", "CEA", "cea");
  Login();
  IACDGroup* group = Group("G1");
  CComPtr<ITransaction> t = TransactionIn(group);
  ScriptedTicks ticks({10, 11, 12, 13, 14, 15});
  for (bool commit : {false, true}) {
    ASSERT_EQ(t->Begin(), S_OK);
    CComPtr<IDynamicCollection> members = Member(group, &IACDGroup::get_Agents);
    CComPtr<IDynamicCollection> skills = Member(group, &IACDGroup::get_Skills);
    CComPtr<IDynamicCollection> rules = Member(group, &IACDGroup::get_CallerRules);
    ASSERT_EQ(members->Add(ObjectItem(ById<IQueueAgent>(Agents(), "bob"))), S_OK);
    ASSERT_EQ(skills->Add(ObjectItem(ById<IACDSkill>(Skills(), "S1"))), S_OK);
    CComVariant rule;
    ASSERT_EQ(rules->AddNew(&rule), S_OK);
    // Nothing may reach the directory while the transaction is open, not even the rule that AddNew
    // has just made.
    EXPECT_EQ(Object("GROUP", "G1"), Entries{});
    EXPECT_EQ(Object("AIDROUT", "G1"), Entries{});
    ASSERT_EQ(commit ? t->Commit() : t->Rollback(), S_OK);
  }
  // The keys show the order of writing at commit: skills (10), members (11), then rules (12),
  // although the member was added first. They also show that the rolled-back round used up no
  // tick.
  EXPECT_EQ(Object("GROUP", "G1"), (Entries{"10=GRP:S1", "11=bob"}));
  // A new rule has neither address nor skill yet, so just the separator is stored.
  EXPECT_EQ(Object("AIDROUT", "G1"), (Entries{"12=|"}));
}

// ---- skills and their links --------------------------------------------------------------------

TEST_F(AcdMembersTest, LinkLevelsComeFromTheKeyAndAChangeLeavesOneEntry) {
  Put("GROUPATTR", "S1", "SKILL", "skill");
  // A key without ",SL=" means level 100, and a level that is not a number reads as 0.
  const struct {
    const char* key;
    const char* agent;
    long level;
  } links[] = {{"12345678,SL=75", "anna", 75}, {"12345678", "bob", 100}, {"7,SL=abc", "carl", 0}};
  for (const auto& l : links) Put("GROUP", "S1", l.key, l.agent);
  // The value names no existing agent, so this entry is not counted as a link. It must still
  // survive the change to bob's link below.
  Put("GROUP", "S1", "99", "no agent");
  Login();
  CComPtr<IACDSkill> skill = ById<IACDSkill>(Skills(), "S1");
  ASSERT_TRUE(skill);
  CComPtr<IDynamicCollection> agents;
  ASSERT_EQ(skill->get_Agents(&agents), S_OK);
  EXPECT_EQ(Count(agents), 3);
  for (const auto& l : links) {
    SCOPED_TRACE(l.key);
    CComPtr<IACDSkillAgent> link = ById<IACDSkillAgent>(agents, l.agent);
    ASSERT_TRUE(link);
    long level = -1;
    EXPECT_EQ(link->get_Level(&level), S_OK);
    EXPECT_EQ(level, l.level);
  }

  CComPtr<IACDSkillAgent> bob = ById<IACDSkillAgent>(agents, "bob");
  // Keys keep the last eight digits of the tick: 123456789 becomes 23456789, and 123456790 becomes
  // 23456790.
  ScriptedTicks ticks({123456789, 123456790});
  EXPECT_EQ(bob->put_Level(100), S_OK);  // unchanged: nothing written
  EXPECT_EQ(Object("GROUP", "S1").size(), 4u);
  for (long refused : {-1L, 101L}) EXPECT_EQ(bob->put_Level(refused), E_INVALIDARG);
  // The level is part of the key, so a change cannot overwrite in place. The link is stored under
  // "23456789,SL=50" and the old key "12345678" has to go, or bob would be linked twice.
  EXPECT_EQ(bob->put_Level(50), S_OK);
  EXPECT_EQ(Object("GROUP", "S1"), (Entries{"12345678,SL=75=anna", "23456789,SL=50=bob", "7,SL=abc=carl", "99=no agent"}));

  // A new link, made in the skill's transaction, is stored at level 100 when it commits.
  CComPtr<ITransaction> t = TransactionIn(skill);
  // The transaction belongs to the skill, yet it also holds back the link made through the skill's
  // agents collection.
  ASSERT_EQ(t->Begin(), S_OK);
  CComVariant made;
  ASSERT_EQ(agents->AddNew(&made), S_OK);
  CComPtr<IACDSkillAgent> dora;
  made.punkVal->QueryInterface(IID_IACDSkillAgent, reinterpret_cast<void**>(&dora));
  ASSERT_EQ(dora->put_Agent(ById<IQueueAgent>(Agents(), "dora")), S_OK);
  EXPECT_FALSE(Has("GROUP", "S1", "23456790,SL=100"));
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("GROUP", "S1", "23456790,SL=100"), "dora");
  // Eight digits and the longest suffix, ",SL=100" with seven characters, give exactly 15.
  EXPECT_LE(std::string("23456790,SL=100").size(), 15u);
}

TEST_F(AcdMembersTest, ANewSkillWritesItsRecordAndMandatoryReadsOnlyAnXAsOptional) {
  // S1 has no NOTMANDATORY entry and S2 has a small "x", so both count as mandatory, while the
  // capital "X" makes S3 optional. S4 has an empty SKILL marker and is not listed, hence three
  // skills.
  Put("GROUPATTR", "S1", "SKILL", "skill");
  Put("GROUPATTR", "S2", "SKILL", "skill");
  Put("GROUPATTR", "S2", "NOTMANDATORY", "x");
  Put("GROUPATTR", "S3", "SKILL", "skill");
  Put("GROUPATTR", "S3", "NOTMANDATORY", "X");
  Put("GROUPATTR", "S4", "SKILL", "");
  Login();
  CComPtr<IDynamicCollection> skills = Skills();
  EXPECT_EQ(Count(skills), 3);
  for (const auto& [id, mandatory] : std::vector<std::pair<const char*, long>>{{"S1", 1}, {"S2", 1}, {"S3", 0}}) {
    long v = -1;
    EXPECT_EQ(ById<IACDSkill>(skills, id)->get_Mandatory(&v), S_OK);
    EXPECT_EQ(v, mandatory) << id;
  }
  CComPtr<IACDSkill> s3 = ById<IACDSkill>(skills, "S3");
  // Mandatory is stored as the absence of the entry, so setting it deletes the "X" and writes no
  // other value.
  EXPECT_EQ(s3->put_Mandatory(1), S_OK);
  EXPECT_FALSE(Has("GROUPATTR", "S3", "NOTMANDATORY"));

  // Begun on the collection, this transaction also covers a skill that the collection makes while
  // it is open, so name and flag are held back until the commit.
  CComPtr<ITransaction> t = TransactionIn(skills);
  ASSERT_EQ(t->Begin(), S_OK);
  CComVariant made;
  ASSERT_EQ(skills->AddNew(&made), S_OK);
  CComPtr<IACDSkill> sales;
  made.punkVal->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&sales));
  ASSERT_EQ(sales->put_Name(Bstr("Sales")), S_OK);
  ASSERT_EQ(sales->put_Mandatory(0), S_OK);
  EXPECT_EQ(Object("GROUPATTR", "Sales"), Entries{});
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Object("GROUPATTR", "Sales"), (Entries{"NAME=Sales", "NOTMANDATORY=X", "SKILL=skill"}));
  // The Id is taken from the name without a prefix, unlike a new group's.
  EXPECT_EQ(TextOf(sales.p, &IACDSkill::get_Id), "Sales");
}

// The directory grants the object right for S2 in all three rows. It matters with SYS_ACDRESTRICT,
// adds nothing to SYS_ACDSUPER and is not enough without a privilege.
TEST_F(AcdMembersTest, SkillsAreSeenByPrivilegeOrObjectRight) {
  for (const char* id : {"S1", "S2", "S3"}) Put("GROUPATTR", id, "SKILL", "skill");
  directory.objectRights = {"SKILL-S2"};
  const struct {
    std::set<std::string> privileges;
    std::vector<std::string> seen;
  } cases[] = {{{"SYS_ACDSUPER"}, {"S1", "S2", "S3"}}, {{"SYS_ACDRESTRICT"}, {"S2"}}, {{}, {}}};
  for (const auto& c : cases) {
    // Set before Login, so that the skills collection is built under this row's privileges.
    directory.privileges = c.privileges;
    Login();
    CComPtr<IDynamicCollection> skills = Skills();
    std::vector<std::string> seen;
    for (long i = 1; i <= Count(skills); ++i) seen.push_back(TextOf(ItemAs<IACDSkill>(skills, i).p, &IACDSkill::get_Id));
    EXPECT_EQ(seen, c.seen);
    Logout();
  }
}

// A skill is referred to from the member lists of groups, so deleting it has to search those too.
// G1 keeps anna, G2 ends up empty, and G3's reference to S2 shows that other skills are left
// alone.
TEST_F(AcdMembersTest, DeletingASkillRemovesItsObjectsAndEveryGroupsReference) {
  StoredSkill("S1", true, {{"anna", 80}});
  StoredSkill("S2", true, {});
  for (const char* g : {"G1", "G2", "G3"}) Put("GROUPATTR", g, "CEA", "cea");
  Put("GROUP", "G1", "1", "GRP:S1");
  Put("GROUP", "G1", "2", "anna");
  Put("GROUP", "G2", "3", "GRP:S1");
  Put("GROUP", "G3", "4", "GRP:S2");
  Login();
  CComPtr<IDynamicCollection> skills = Skills();
  ASSERT_EQ(skills->Remove(ObjectItem(ById<IACDSkill>(skills, "S1"))), S_OK);
  EXPECT_EQ(Object("GROUP", "S1"), Entries{});
  EXPECT_EQ(Object("GROUPATTR", "S1"), Entries{});
  EXPECT_EQ(Object("GROUP", "G1"), Entries{"2=anna"});
  EXPECT_EQ(Object("GROUP", "G2"), Entries{});
  EXPECT_EQ(Object("GROUP", "G3"), Entries{"4=GRP:S2"});
  EXPECT_EQ(Count(skills), 1);
}

// ---- required skills ---------------------------------------------------------------------------

TEST_F(AcdMembersTest, RequiredSkillsAreReferencesInTheGroupsMemberList) {
  // The reference "grp:S1" is listed despite its small prefix, anna is a member and no skill, and
  // "GRP:gone" points to a skill without a record. That leaves one required skill.
  StoredSkill("S1", true, {});
  StoredSkill("S2", true, {});
  Put("GROUPATTR", "G1", "CEA", "cea");
  Put("GROUP", "G1", "1", "grp:S1");
  Put("GROUP", "G1", "2", "anna");
  Put("GROUP", "G1", "3", "GRP:gone");
  Login();
  IACDGroup* group = Group("G1");
  CComPtr<IDynamicCollection> skills = Member(group, &IACDGroup::get_Skills);
  ASSERT_EQ(Count(skills), 1);
  CComVariant byId, byOtherCase;
  ASSERT_EQ(skills->Item(CComVariant(Bstr("S1")), &byId), S_OK);
  // Small letters are accepted in the prefix but not in the Id.
  EXPECT_EQ(skills->Item(CComVariant(Bstr("s1")), &byOtherCase), kNotFound);
  // A reference stored in small letters is listed but not found by its exact value: removing it
  // deletes nothing, not even an entry under the empty key name.
  Put("GROUP", "G1", "", "kept");
  ASSERT_EQ(skills->Remove(ObjectItem(ById<IACDSkill>(skills, "S1"))), S_OK);
  ScriptedTicks ticks({7});
  ASSERT_EQ(skills->Add(ObjectItem(ById<IACDSkill>(Skills(), "S2"))), S_OK);
  // S1 has left the list while its entry "1=grp:S1" is still stored. The entry with the empty key
  // sorts first and is untouched.
  EXPECT_EQ(Object("GROUP", "G1"), (Entries{"=kept", "1=grp:S1", "2=anna", "3=GRP:gone", "7=GRP:S2"}));
  // S2 was stored with the capital prefix, so its exact value is found and key 7 is deleted.
  ASSERT_EQ(skills->Remove(ObjectItem(ById<IACDSkill>(skills, "S2"))), S_OK);
  EXPECT_FALSE(Has("GROUP", "G1", "7"));
  EXPECT_EQ(Count(skills), 0);
  CComVariant made;
  // Required skills refer to existing ones, so this collection adds but does not create.
  EXPECT_TRUE(FAILED(skills->AddNew(&made)));
}

// ---- caller rules ------------------------------------------------------------------------------

TEST_F(AcdMembersTest, CallerRulesStoreAPrefixAndASkillFoundByItsExactId) {
  StoredSkill("SKILL1", true, {});
  StoredSkill("SKILL2", true, {});
  Put("GROUPATTR", "G1", "CEA", "cea");
  // The value is address, separator, skill Id. Without a separator "456" yields neither an address
  // nor a skill. "789|skill1" yields its address, but the Id differs in case from SKILL1 and finds
  // nothing.
  Put("AIDROUT", "G1", "1", "123|SKILL1");
  Put("AIDROUT", "G1", "2", "456");
  Put("AIDROUT", "G1", "3", "789|skill1");
  Login();
  IACDGroup* group = Group("G1");
  CComPtr<IDynamicCollection> rules = Member(group, &IACDGroup::get_CallerRules);
  ASSERT_EQ(Count(rules), 3);
  const struct {
    const char* address;
    HRESULT skill;
  } stored[] = {{"123", S_OK}, {"", kNotFound}, {"789", kNotFound}};
  for (long i = 1; i <= 3; ++i) {
    CComPtr<IACDCallerRule> rule = ItemAs<IACDCallerRule>(rules, i);
    EXPECT_EQ(TextOf(rule.p, &IACDCallerRule::get_CallerAddress), stored[i - 1].address);
    CComPtr<IACDSkill> skill;
    EXPECT_EQ(rule->get_Skill(&skill), stored[i - 1].skill);
  }

  CComPtr<IACDCallerRule> first = ItemAs<IACDCallerRule>(rules, 1);
  // The separator may not occur in an address, since the stored value could not be split again.
  EXPECT_EQ(first->put_CallerAddress(Bstr("12|3")), E_INVALIDARG);
  EXPECT_EQ(first->put_CallerAddress(Bstr(std::string(57, '1'))), E_INVALIDARG);  // with "|SKILL1": 64
  EXPECT_EQ(first->put_Skill(nullptr), E_POINTER);
  // 56 characters and the seven of "|SKILL1" make 63, the longest value accepted here.
  EXPECT_EQ(first->put_CallerAddress(Bstr(std::string(56, '1'))), S_OK);
  EXPECT_EQ(first->put_CallerAddress(Bstr("0049")), S_OK);
  EXPECT_EQ(Stored("AIDROUT", "G1", "1"), "0049|SKILL1");

  // Two rules added in the same millisecond get consecutive keys.
  ScriptedTicks ticks({1});
  CComVariant a, b;
  ASSERT_EQ(rules->AddNew(&a), S_OK);
  ASSERT_EQ(rules->AddNew(&b), S_OK);
  EXPECT_EQ(Object("AIDROUT", "G1"), (Entries{"1=0049|SKILL1", "2=456", "3=789|skill1", "4=|", "5=|"}));
}

// A rule passes its transaction on to its skill. Depth is 1 at rest and 2 while the rule's
// transaction is open, so the counts show which skill takes part.
TEST_F(AcdMembersTest, ChangingARulesSkillRollsBackThePreviousSkillsTransaction) {
  StoredSkill("SKILL1", true, {});
  StoredSkill("SKILL2", true, {});
  Put("GROUPATTR", "G1", "CEA", "cea");
  Put("AIDROUT", "G1", "1", "123|SKILL1");
  Login();
  IACDGroup* group = Group("G1");
  CComPtr<IDynamicCollection> rules = Member(group, &IACDGroup::get_CallerRules);
  CComPtr<IACDCallerRule> rule = ItemAs<IACDCallerRule>(rules, 1);
  CComPtr<IDynamicCollection> skills = Skills();
  // The cast reaches Depth, which is read from the class and not through the interface. The
  // temporary pointer ends with the statement, so the raw one relies on the skills collection,
  // held above, to keep the object alive.
  auto* skill1 = static_cast<ACDSkill*>(ById<IACDSkill>(skills, "SKILL1").p);
  auto* skill2 = static_cast<ACDSkill*>(ById<IACDSkill>(skills, "SKILL2").p);
  CComPtr<ITransaction> t = TransactionIn(rule);
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(skill1->Depth(), 2u);
  // SKILL1 leaves the transaction here and SKILL2 joins it. Otherwise the commit would reach the
  // new skill alone and leave SKILL1 at depth 2, while SKILL2 would be committed without a
  // matching Begin.
  ASSERT_EQ(rule->put_Skill(ById<IACDSkill>(skills, "SKILL2")), S_OK);
  EXPECT_EQ(skill1->Depth(), 1u);
  EXPECT_EQ(skill2->Depth(), 2u);
  // The exchange of skills is immediate, but the stored value waits for the commit.
  EXPECT_EQ(Stored("AIDROUT", "G1", "1"), "123|SKILL1");
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(skill2->Depth(), 1u);
  EXPECT_EQ(Stored("AIDROUT", "G1", "1"), "123|SKILL2");
}

}  // namespace
}  // namespace configurator
