// ACD groups over the recording directory, attached to a logged-in connection object as the
// groups collection attaches them: the stored texts of the group, its loop and its mailbox, the
// derived tables, the making of a new group's record, and the joint transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "acd_arrays.h"
#include "configurator/acd_group.h"
#include "configurator_fakes.h"
#include "configurator_server.h"
#include "win32/msgbox.h"
#include "win32/resources.h"

namespace configurator {
namespace {

// Checks groups, loops and mailboxes through their COM interfaces against a fake directory that
// keeps entries in a map and records calls as text. The templates at the top turn a getter, given
// as a member pointer, into a string, number or table that can be compared directly. AcdGroupTest
// logs in, makes groups attached to the connection object's services and looks into the map behind
// the objects' backs; RefusingDirectory adds writes that fail on demand. AcdLoopTest builds on
// that fixture with a stored group and its loop. References must be gone by the time TearDown
// expects the live counts to be zero.
template <class I, class T>
std::string Text(I* object, HRESULT (T::*get)(BSTR*)) {
  // Starts as null because the getter's result is not checked; SysFreeString accepts null.
  BSTR value = nullptr;
  (object->*get)(&value);
  const std::string text = NarrowText(value);
  SysFreeString(value);
  return text;
}

template <class I, class T>
long Number(I* object, HRESULT (T::*get)(long*)) {
  // An unlikely start value, so that a getter returning S_OK without setting its result is
  // noticed.
  long value = -12345;
  EXPECT_EQ((object->*get)(&value), S_OK);
  return value;
}

// Rows turns the cells into text, so numbers and flags compare as "30" and "true". A
// one-dimensional array comes out as rows of one cell.
template <class I, class T>
Table Array(I* object, HRESULT (T::*get)(SAFEARRAY**)) {
  OwnedArray a;
  EXPECT_EQ((object->*get)(&a), S_OK);
  return Rows(a);
}

// The reference from QueryInterface passes to the returned pointer, which is null if the object
// has no transaction interface.
CComPtr<ITransaction> TransactionOf(IUnknown* object) {
  CComPtr<ITransaction> t;
  object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  return t;
}

// A directory whose writes of one key fail.
class RefusingDirectory : public FakeDirectory {
 public:
  // Compared with the key alone, so the write is refused in whatever class and object it is made.
  // Tests set it just before the put under test and clear it again before reading on.
  std::string refusedKey;
  bool Write(const std::string& d, const std::string& c, const std::string& v, const std::string& k,
             const std::string& value) override {
    // Returning before the base call keeps the refused value out of the map.
    if (k == refusedKey) return false;
    return FakeDirectory::Write(d, c, v, k, value);
  }
};

class AcdGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be open on this thread before the login object is created.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
  }
  // The test body's local pointers are already gone here. The connection object is the fixture's
  // last hold on the others, so it is released before the counts are compared, and COM is closed
  // last.
  void TearDown() override {
    objects.Release();
    EXPECT_EQ(ACDGroup::LiveObjects(), 0);
    EXPECT_EQ(ACDLoop::LiveObjects(), 0);
    EXPECT_EQ(ACDMailbox::LiveObjects(), 0);
    EXPECT_EQ(User::LiveObjects(), 0);
    CoUninitialize();
  }
  // A group attached to the connection object's services; `id` null for a new one.
  CComPtr<IACDGroup> Group(const char* id) {
    CComPtr<IACDGroup> group;
    EXPECT_EQ(CreateACDGroup(&group), S_OK);
    // The Id is put before any service is attached. Without one the group counts as new and gets
    // its Id at the commit.
    if (id) {
      EXPECT_EQ(group->put_Id(Bstr(id)), S_OK);
    }
    for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
      CComPtr<IUnknown> service;
      objects->QueryInterface(*iid, reinterpret_cast<void**>(&service));
      DWORD cookie = 0;
      // The group is the container of the connection points, and the connection object is what
      // gets advised on them, once per interface.
      EXPECT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
    }
    return group;
  }
  // Goes straight into the map and not through Write, so the prepared entries do not show up among
  // the recorded calls.
  void Put(const std::string& cls, const std::string& cv, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", cls, cv, key}] = value;
  }
  std::string Stored(const std::string& cls, const std::string& cv, const std::string& key) {
    auto it = directory.entries.find({"SRV1", cls, cv, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  // The keys of one object, in order.
  std::vector<std::string> Keys(const std::string& cls, const std::string& cv) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : directory.entries)
      if (std::get<1>(key) == cls && std::get<2>(key) == cv) keys.push_back(std::get<3>(key) + "=" + value);
    return keys;
  }
  // The changes recorded (no syncs).
  std::vector<std::string> Changes() {
    std::vector<std::string> changes;
    // rfind from position 0 can match just at the start, so this drops the calls whose text begins
    // with "sync".
    for (const std::string& call : directory.calls)
      if (call.rfind("sync", 0) != 0) changes.push_back(call);
    return changes;
  }
  // Asks the connection object's collection and not the directory, so a user made in a transaction
  // that is still open is counted too.
  long UserCount() {
    CComPtr<IDynamicCollection> users;
    objects->GetUsers(&users);
    long count = 0;
    users->get_Count(&count);
    return count;
  }

  FakeLibrary library;
  RefusingDirectory directory;
  // Needs both fakes alive, hence declared after them and destroyed before them.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
};

TEST_F(AcdGroupTest, GroupEntriesAreStoredAndReadInTheirEncodings) {
  // One row: the entry is set to the stored text, the put is made, the entry is compared, and the
  // getter is read. The getter need not belong to the put: class 1 is put and then read as
  // priority 5.
  struct Case {
    const char* name;
    std::function<HRESULT(IACDGroup*)> put;  // null: read only
    const char* key;
    const char* stored;  // before the put ("<none>" for absent)
    const char* after;   // after the put
    HRESULT (IACDGroup::*get)(long*);
    long read;
  };
  // Binds a setter and its value into a function of the group alone, so that rows for different
  // setters fit one table.
  const auto put = [](HRESULT (IACDGroup::*p)(long), long v) {
    return [p, v](IACDGroup* g) { return (g->*p)(v); };
  };
  // Range waits are stored in whole minutes. 150 s becomes "2" and reads back as 120 s; -30 s is
  // cut towards zero and becomes "0"; -60 s gives a negative minute, so the entry is removed and
  // the default of 3600 s is read. A routing mode without a stored text, such as 7, removes the
  // entry as well, and an unknown stored text reads as mode 0. A missing number reads as its
  // default, but a text that is no number reads as 0.
  const Case cases[] = {
      {"range 150 s", put(&IACDGroup::put_RangeWaitTime, 150), "RANGEWAITTIME", "<none>", "2",
       &IACDGroup::get_RangeWaitTime, 120},
      {"range -30 s", put(&IACDGroup::put_RangeWaitTime, -30), "RANGEWAITTIME", "5", "0",
       &IACDGroup::get_RangeWaitTime, 0},
      {"range -60 s", put(&IACDGroup::put_RangeWaitTime, -60), "RANGEWAITTIME", "5", "<none>",
       &IACDGroup::get_RangeWaitTime, 3600},
      {"longest idle", put(&IACDGroup::put_RoutingMode, 1), "ACD_ROUTMODE", "<none>", "LONGESTIDLE",
       &IACDGroup::get_RoutingMode, 1},
      {"cycle", put(&IACDGroup::put_RoutingMode, 2), "ACD_ROUTMODE", "<none>", "CYCLE", &IACDGroup::get_RoutingMode, 2},
      {"linear", put(&IACDGroup::put_RoutingMode, 3), "ACD_ROUTMODE", "CYCLE", "LINEAR", &IACDGroup::get_RoutingMode, 3},
      {"mode 7", put(&IACDGroup::put_RoutingMode, 7), "ACD_ROUTMODE", "CYCLE", "<none>", &IACDGroup::get_RoutingMode, 0},
      {"unknown mode", nullptr, "ACD_ROUTMODE", "RANDOM", "RANDOM", &IACDGroup::get_RoutingMode, 0},
      {"priority 0", nullptr, "PRIO", "0", "0", &IACDGroup::get_PriorityClass, 0},
      {"priority 3", nullptr, "PRIO", "3", "3", &IACDGroup::get_PriorityClass, 1},
      {"priority 7", nullptr, "PRIO", "7", "7", &IACDGroup::get_PriorityClass, 2},
      {"priority 15", nullptr, "PRIO", "15", "15", &IACDGroup::get_PriorityClass, 3},
      {"priority 21", nullptr, "PRIO", "21", "21", &IACDGroup::get_PriorityClass, 4},
      {"class 0", put(&IACDGroup::put_PriorityClass, 0), "PRIO", "7", "0", &IACDGroup::get_Priority, 0},
      {"class 1", put(&IACDGroup::put_PriorityClass, 1), "PRIO", "7", "5", &IACDGroup::get_Priority, 5},
      {"class 2", put(&IACDGroup::put_PriorityClass, 2), "PRIO", "7", "10", &IACDGroup::get_Priority, 10},
      {"class 3", put(&IACDGroup::put_PriorityClass, 3), "PRIO", "7", "20", &IACDGroup::get_Priority, 20},
      {"class 4", put(&IACDGroup::put_PriorityClass, 4), "PRIO", "7", "100", &IACDGroup::get_Priority, 100},
      {"no wallboard", nullptr, "WALLDEVICE", "<none>", "<none>", &IACDGroup::get_WallDevice, -1},
      {"wallboard -1", put(&IACDGroup::put_WallDevice, -1), "WALLDEVICE", "4", "<none>", &IACDGroup::get_WallDevice, -1},
      {"no delay", nullptr, "ENTERWAITTIME", "<none>", "<none>", &IACDGroup::get_EnterWaitTime, 7},
      {"no interval", nullptr, "SLEVELINTERVAL", "<none>", "<none>", &IACDGroup::get_ServiceLevelInterval, 300},
      {"no skill level", nullptr, "REQSKILLLEV", "<none>", "<none>", &IACDGroup::get_RequiredSkillLevel, 1},
      {"not a number", nullptr, "REQSKILLLEV", "many", "many", &IACDGroup::get_RequiredSkillLevel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, because an entry left by the one before would hide a default. The
    // group's own record is then put back.
    directory.entries.clear();
    Put("GROUPATTR", "SALES", "CEA", "cea");
    if (std::string(c.stored) != "<none>") Put("GROUPATTR", "SALES", c.key, c.stored);
    CComPtr<IACDGroup> group = Group("SALES");
    if (c.put) {
      EXPECT_EQ(c.put(group), S_OK);
    }
    // Checked in the map before the getter is asked, so that a wrong put and a wrong get cannot
    // cancel each other out.
    EXPECT_EQ(Stored("GROUPATTR", "SALES", c.key), c.after);
    EXPECT_EQ(Number(group.p, c.get), c.read);
  }
  CComPtr<IACDGroup> group = Group("SALES");
  // Classes run from 0 to 4 and are stored as 0, 5, 10, 20 and 100. A stored priority between two
  // of these reads as the class of the upper one: 3 gives class 1, 7 gives class 2, 15 gives class
  // 3 and 21 gives class 4.
  EXPECT_EQ(group->put_PriorityClass(5), E_INVALIDARG);
  EXPECT_EQ(group->put_PriorityClass(-1), E_INVALIDARG);
}

TEST_F(AcdGroupTest, ServiceLevelsKeepTheFixedVariablesAndRefuseABadTable) {
  CComPtr<IACDGroup> group = Group("SALES");
  // A fresh group: the defaults, only variable 3 in use.
  EXPECT_EQ(Array(group.p, &IACDGroup::get_ServiceLevels),
            (Table{{"1", "-1", "-1", "-1", "false"},
                   {"2", "1", "1", "1", "false"},
                   {"3", "30", "0", "-1", "true"},
                   {"4", "60", "0", "-1", "false"},
                   {"5", "120", "0", "-1", "false"},
                   {"6", "180", "0", "-1", "false"},
                   {"7", "240", "0", "-1", "false"}}));

  std::vector<std::vector<CComVariant>> rows;
  // Row n has the variable's number, n * 100 as its value, two zeros, and a flag that is set for
  // even n.
  for (int n = 1; n <= 7; ++n) rows.push_back({V(n), V(n * 100), V(0), V(0), Flag(n % 2 == 0)});
  OwnedArray table(VariantTable(5, rows));
  ASSERT_EQ(group->put_ServiceLevels(table), S_OK);
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // Variables 1 and 2 are fixed: the 100 and 200 in their rows are accepted but not stored. The
    // mode is written for all seven, "X" for a set flag and a single blank for a cleared one.
    EXPECT_EQ(Stored("GROUPATTR", "SALES", "SERVICELEVEL" + std::to_string(n)), n < 3 ? "<none>" : std::to_string(n * 100));
    EXPECT_EQ(Stored("GROUPATTR", "SALES", "SL" + std::to_string(n) + "MODE"), n % 2 == 0 ? "X" : " ");
  }
  const Table read = Array(group.p, &IACDGroup::get_ServiceLevels);
  // Variable 2 keeps its fixed 1, 1, 1 and takes just the flag. Variable 3 takes 300, while its
  // last number reads -1 although the table had 0 there.
  EXPECT_EQ(read[1], (std::vector<std::string>{"2", "1", "1", "1", "true"}));
  EXPECT_EQ(read[2], (std::vector<std::string>{"3", "300", "0", "-1", "false"}));

  // A wrong type anywhere, a variable outside 1..7 or another shape: refused, nothing written.
  directory.calls.clear();
  // The bad cells sit in the last two rows on purpose. A writer that checked row by row would have
  // stored the earlier rows before noticing, and the empty call list would show it.
  std::vector<std::vector<CComVariant>> badType = rows, badNumber = rows;
  badType[5][4] = V(1);
  badNumber[6][0] = V(8);
  OwnedArray wrongType(VariantTable(5, badType)), wrongNumber(VariantTable(5, badNumber)),
      wrongShape(VariantTable(4, {{V(3), V(30), V(0), V(0)}})), longs(LongTable(5, {{3, 30, 0, 0, 1}}));
  // The fourth array holds plain longs instead of variants, and the last one is null. The casts
  // give the list's elements one common type.
  for (SAFEARRAY* bad : {static_cast<SAFEARRAY*>(wrongType), static_cast<SAFEARRAY*>(wrongNumber),
                         static_cast<SAFEARRAY*>(wrongShape), static_cast<SAFEARRAY*>(longs), static_cast<SAFEARRAY*>(nullptr)})
    EXPECT_EQ(group->put_ServiceLevels(bad), E_INVALIDARG);
  EXPECT_TRUE(directory.calls.empty());

  // The same check in a transaction, where the write would come only at the commit.
  CComPtr<ITransaction> t = TransactionOf(group);
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(group->put_ServiceLevels(wrongType), E_INVALIDARG);
  EXPECT_EQ(t->Rollback(), S_OK);
}

TEST_F(AcdGroupTest, DerivedTablesHaveTheirRowsAndTwoPartDescriptions) {
  CComPtr<IACDGroup> group = Group("SALES");
  EXPECT_EQ(Array(group.p, &IACDGroup::get_PriorityClasses),
            (Table{{"Highest", "0"}, {"High", "1"}, {"Medium", "2"}, {"Low", "3"}, {"Poor", "4"}}));
  EXPECT_EQ(Array(group.p, &IACDGroup::get_RoutingModes),
            (Table{{"(Server default)", "0"}, {"Longest idle", "1"}, {"Cycle", "2"}, {"Linear", "3"}}));
  const Table walls = Array(group.p, &IACDGroup::get_WallDevices);
  // The row for no device and the sixteen devices 0 to 15.
  ASSERT_EQ(walls.size(), 17u);
  EXPECT_EQ(walls[0], (std::vector<std::string>{"(None)", "-1"}));
  EXPECT_EQ(walls[1], (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(walls[16], (std::vector<std::string>{"15", "15"}));

  const Table calls = Array(group.p, &IACDGroup::get_CallsQaUrlFields);
  // A tab parts the two halves of a description, as in "Caller\tName"; a description of one part
  // has no tab.
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"Call ID", "{CALLID}"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"ACD\tTransaction ID", "{ACDID}"}));
  EXPECT_EQ(calls[3], (std::vector<std::string>{"Caller\tName", "{CALLERNAME}"}));
  EXPECT_EQ(calls[7], (std::vector<std::string>{"Caller\tWaiting Time", "{WAITINGTIME}"}));
  EXPECT_EQ(calls[12], (std::vector<std::string>{"Server Name", "{SERVERNAME}"}));
  const Table campaigns = Array(group.p, &IACDGroup::get_CampaignsQaUrlFields);
  // One more than for calls: "Campaign" comes in at index 3 and moves "Caller\tName" from 3 to 4.
  ASSERT_EQ(campaigns.size(), 14u);
  EXPECT_EQ(campaigns[3], (std::vector<std::string>{"Campaign", "{CAMPAIGN}"}));
  EXPECT_EQ(campaigns[4], (std::vector<std::string>{"Caller\tName", "{CALLERNAME}"}));
  EXPECT_EQ(campaigns[13], (std::vector<std::string>{"Server Name", "{SERVERNAME}"}));

  // The texts follow the thread's interface language (read as ANSI text).
  win32::SetThreadResourceLanguage(0x0407);
  // The literal is split because a hex escape takes in all hex digits that follow, and the "c" of
  // "chste" is one. 0xF6 is the o with umlaut in the Western ANSI code page.
  EXPECT_EQ(Array(group.p, &IACDGroup::get_PriorityClasses)[0], (std::vector<std::string>{"H\xF6" "chste", "0"}));
  EXPECT_EQ(Array(group.p, &IACDGroup::get_WallDevices)[0], (std::vector<std::string>{"(Keines)", "-1"}));
  EXPECT_EQ(Array(group.p, &IACDGroup::get_CallsQaUrlFields)[1],
            (std::vector<std::string>{"ACD\tTransaktions-ID", "{ACDID}"}));
  // The language belongs to the thread and would otherwise stay German for the tests that run
  // after this one.
  win32::SetThreadResourceLanguage(0);

  CComPtr<IACDMailbox> mailbox;
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  EXPECT_EQ(Array(mailbox.p, &IACDMailbox::get_QaUrlFields),
            (Table{{"Message\tID", "{MID}"},
                   {"ACD Group", "{GROUP}"},
                   {"Message\tService", "{SERVICE}"},
                   {"Message\tOriginator", "{ORIGINATOR}"},
                   {"Agent\tName", "{AGENTNAME}"},
                   {"Agent\tUser ID", "{AGENTUSERID}"},
                   {"Agent\tID", "{AGENTID}"},
                   {"Message\tID for Agent", "{AGENTMID}"},
                   {"Server Name", "{SERVERNAME}"},
                   {"Message\tReceive Time", "{RCVTIME}"}}));
  // The inner parts leave the derived tables to the outer objects.
  CComObject<ACDMailboxDatabase>* raw = nullptr;
  ASSERT_EQ(CComObject<ACDMailboxDatabase>::CreateInstance(&raw), S_OK);
  // CreateInstance hands out the object with no reference counted; this pointer takes the first
  // one and deletes the object when it goes.
  CComPtr<IACDMailbox> inner(static_cast<IACDMailbox*>(raw));
  OwnedArray none;
  EXPECT_EQ(inner->get_QaUrlFields(&none), E_UNEXPECTED);
  EXPECT_EQ(group->DeleteMailbox(), S_OK);
}

TEST_F(AcdGroupTest, QaUrlsGoInChunksOf63AndAFailedWritePutsTheOldTextBack) {
  Put("GROUPATTR", "SALES", "CEA", "cea");
  // Any entry under USER makes the user exist. With no "MAILBOX" entry the group then finds the
  // user that has its own Id.
  Put("USER", "SALES", "PIN", "1");
  CComPtr<IACDGroup> group = Group("SALES");
  CComPtr<IACDMailbox> mailbox;
  ASSERT_EQ(group->get_Mailbox(&mailbox), S_OK);  // the user named like the group
  // The readable beginning is 30 characters long, so with 100 letters the text has 130 and is
  // stored as chunks of 63, 63 and 4.
  const std::string url = "http://crm/?agent={agentname}&" + std::string(130 - 30, 'q');
  ASSERT_EQ(url.size(), 130u);
  struct Kind {
    const char* prefix;
    std::function<HRESULT(BSTR)> put;
    std::function<std::string()> get;
  };
  // All three texts are kept in the group's record, the mailbox's too. The chunk number follows
  // the prefix directly, so "URL1" and "URLMSG1" stay different keys.
  const Kind kinds[] = {
      {"URL", [&](BSTR v) { return group->put_CallsQaUrl(v); }, [&] { return Text(group.p, &IACDGroup::get_CallsQaUrl); }},
      {"URLCAMP", [&](BSTR v) { return group->put_CampaignsQaUrl(v); },
       [&] { return Text(group.p, &IACDGroup::get_CampaignsQaUrl); }},
      {"URLMSG", [&](BSTR v) { return mailbox->put_QaUrl(v); }, [&] { return Text(mailbox.p, &IACDMailbox::get_QaUrl); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.prefix);
    const std::string key = k.prefix;
    ASSERT_EQ(k.put(Bstr(url)), S_OK);
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "1"), url.substr(0, 63));
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "2"), url.substr(63, 63));
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "3"), url.substr(126));
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "4"), "<none>");
    EXPECT_EQ(k.get(), url);

    // This fits into one chunk. The second one of the longer text has to be deleted, or reading
    // would join it to the new text.
    ASSERT_EQ(k.put(Bstr("http://a/")), S_OK);
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "1"), "http://a/");
    EXPECT_EQ(Stored("GROUPATTR", "SALES", key + "2"), "<none>");

    // The second chunk cannot be written: the stored text is whole again, and the put failed.
    ASSERT_EQ(k.put(Bstr(url)), S_OK);
    directory.refusedKey = key + "2";
    // 9 + 70 characters make chunks of 63 and 16, so the first is already replaced when the second
    // is refused. It must be put back, or the stored text would be half new and half old.
    EXPECT_EQ(k.put(Bstr("http://b/" + std::string(70, 'x'))), E_FAIL);
    directory.refusedKey.clear();
    EXPECT_EQ(k.get(), url);

    ASSERT_EQ(k.put(Bstr("")), S_OK);
    // An empty text leaves no entry at all; the loop looks well past the three chunks that were in
    // use.
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(Stored("GROUPATTR", "SALES", key + std::to_string(i)), "<none>");
  }
  EXPECT_EQ(group->DeleteMailbox(), S_OK);
}

TEST_F(AcdGroupTest, ANewGroupGetsItsIdFromItsNameAndGivesItToItsLoopAndMailbox) {
  CComPtr<IACDGroup> group = Group(nullptr);
  CComPtr<ITransaction> t = TransactionOf(group);
  // The Id is made at the commit, so everything up to there is set on objects that have no record
  // yet.
  ASSERT_EQ(t->Begin(), S_OK);
  CComPtr<IACDMailbox> mailbox;
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  CComPtr<IACDMailbox> second;
  // A group has at most one mailbox, and the one made above is still there although nothing has
  // been stored.
  EXPECT_EQ(group->CreateMailbox(&second), E_UNEXPECTED);
  ASSERT_EQ(group->put_Name(Bstr("Sales")), S_OK);
  ASSERT_EQ(group->put_Priority(5), S_OK);
  CComPtr<IACDLoop> loop;
  ASSERT_EQ(group->get_Loop(&loop), S_OK);
  ASSERT_EQ(loop->put_Extension(Bstr("700")), S_OK);
  EXPECT_EQ(Text(loop.p, &IACDLoop::get_Name), "Sales");  // named with the group
  // The puts so far are held in the transaction; not one has reached the directory.
  EXPECT_TRUE(Changes().empty());
  ASSERT_EQ(t->Commit(), S_OK);

  const std::string id = "#CEA-Sales";  // the recording directory makes the value it is given
  EXPECT_EQ(Text(group.p, &IACDGroup::get_Id), id);
  EXPECT_EQ(Text(loop.p, &IACDLoop::get_Id), id);
  EXPECT_EQ(Text(mailbox.p, &IACDMailbox::get_Id), id);
  const std::vector<std::string> changes = Changes();
  // An ASSERT, because the comparison below takes the first four elements and would run past the
  // end of a shorter list.
  ASSERT_GE(changes.size(), 4u);
  // The record is opened with its mark and the loop's Id, which is the group's own, before the
  // name and the defaults follow. The writes after these four are not pinned down here.
  EXPECT_EQ(std::vector<std::string>(changes.begin(), changes.begin() + 4),
            (std::vector<std::string>{"write SRV1 GROUPATTR " + id + " CEA cea",
                                      "write SRV1 GROUPATTR " + id + " ACD_LOOP " + id,
                                      "write SRV1 GROUPATTR " + id + " NAME Sales",
                                      "write SRV1 GROUPATTR " + id + " ENTERWAITTIME 7"}));
  // Only the extension was put. The other entries are the name taken from the group and the
  // defaults; "0-=0" means factor 0 from 0 on with no end.
  EXPECT_EQ(Keys("LOOP", id), (std::vector<std::string>{"ACD_DEVICE=700", "ACD_MAXCALLS=30", "NAME=Sales", "TIMEFACTOR1=0-=0"}));
  EXPECT_EQ(Keys("USER", id), (std::vector<std::string>{"ACD=" + id, "NAME=Sales"}));
  EXPECT_EQ(Stored("GROUPATTR", id, "PRIO"), "5");
  // The loop's and the mailbox's entries come after the group's.
  const auto at = [&](const std::string& call) { return std::find(changes.begin(), changes.end(), call) - changes.begin(); };
  EXPECT_LT(at("write SRV1 GROUPATTR " + id + " PRIO 5"), at("write SRV1 LOOP " + id + " NAME Sales"));
  EXPECT_LT(at("write SRV1 LOOP " + id + " NAME Sales"), at("write SRV1 USER " + id + " NAME Sales"));
}

TEST_F(AcdGroupTest, TheMailboxIsMadeAndDroppedWithTheGroupsTransaction) {
  // A user unrelated to the group for now. Its Id differs from the group's, so the group does not
  // find it until "MAILBOX" names it at the end.
  Put("USER", "BOX7", "PIN", "1");
  Put("GROUPATTR", "SALES", "CEA", "cea");
  Put("GROUPATTR", "SALES", "NAME", "Sales");
  const long before = UserCount();
  CComPtr<IACDGroup> group = Group("SALES");
  CComPtr<IACDMailbox> mailbox;
  EXPECT_EQ(group->get_Mailbox(&mailbox), kNotFound);
  // There is no mailbox to drop, which counts as a wrong call and not as a success.
  EXPECT_EQ(group->DeleteMailbox(), E_UNEXPECTED);

  // Made and rolled back: the new user goes again.
  CComPtr<ITransaction> t = TransactionOf(group);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  EXPECT_EQ(Text(mailbox.p, &IACDMailbox::get_Id), "SALES");
  // The user is in the collection as soon as the mailbox is made, before anything is stored.
  EXPECT_EQ(UserCount(), before + 1);
  ASSERT_EQ(mailbox->put_Name(Bstr("Sales box")), S_OK);
  // The pointer must be empty before its address is passed again: CComPtr asserts this in debug
  // builds, and the old reference would leak otherwise.
  mailbox.Release();
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(UserCount(), before);
  EXPECT_EQ(group->get_Mailbox(&mailbox), kNotFound);
  EXPECT_TRUE(Keys("USER", "SALES").empty());

  // Made and committed; a user named in "MAILBOX" is the one looked for.
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  ASSERT_EQ(mailbox->put_Name(Bstr("Sales box")), S_OK);
  CComPtr<IUser> user;
  ASSERT_EQ(mailbox->get_User(&user), S_OK);
  // Set through the user behind the mailbox, which takes part in the same transaction as the
  // mailbox's name.
  ASSERT_EQ(user->put_Pin(Bstr("4711")), S_OK);
  user.Release();
  mailbox.Release();
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("USER", "SALES", "NAME"), "Sales box");
  EXPECT_EQ(Stored("USER", "SALES", "ACD"), "<none>");  // named like the group: no record of its own was made

  // Deleted and made again in one transaction: the mailbox stays as it is.
  ASSERT_EQ(t->Begin(), S_OK);
  // Deleting and making cancel each other out. If the user were really removed and made afresh,
  // the name "Sales box" would be lost after the commit.
  ASSERT_EQ(group->DeleteMailbox(), S_OK);
  EXPECT_EQ(group->get_Mailbox(&mailbox), kNotFound);
  EXPECT_EQ(group->DeleteMailbox(), E_UNEXPECTED);
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  mailbox.Release();
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("USER", "SALES", "NAME"), "Sales box");
  ASSERT_EQ(group->get_Mailbox(&mailbox), S_OK);
  mailbox.Release();

  // Renaming the group and rolling back leaves the mailbox user's name.
  ASSERT_EQ(t->Begin(), S_OK);
  // A new group name is passed on to the mailbox, which shows it at once. The rollback must
  // therefore undo both names, and the two stored texts checked below were never touched.
  ASSERT_EQ(group->put_Name(Bstr("Support")), S_OK);
  ASSERT_EQ(group->get_Mailbox(&mailbox), S_OK);
  EXPECT_EQ(Text(mailbox.p, &IACDMailbox::get_Name), "Support");
  mailbox.Release();
  ASSERT_EQ(t->Rollback(), S_OK);
  EXPECT_EQ(Stored("USER", "SALES", "NAME"), "Sales box");
  EXPECT_EQ(Stored("GROUPATTR", "SALES", "NAME"), "Sales");

  // Deleted at the commit: the user is removed from the server.
  ASSERT_EQ(t->Begin(), S_OK);
  // Deleting just marks the mailbox: the getter would no longer find it, but its entries stay
  // until the commit.
  ASSERT_EQ(group->DeleteMailbox(), S_OK);
  EXPECT_EQ(Stored("USER", "SALES", "NAME"), "Sales box");
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_TRUE(Keys("USER", "SALES").empty());
  EXPECT_EQ(group->get_Mailbox(&mailbox), kNotFound);

  // "MAILBOX" names the user when it is there.
  Put("GROUPATTR", "SALES", "MAILBOX", "BOX7");
  // A second group object with the same Id, made after the entry was put, looks for its mailbox
  // anew and follows "MAILBOX" instead of its own Id.
  CComPtr<IACDGroup> again = Group("SALES");
  ASSERT_EQ(again->get_Mailbox(&mailbox), S_OK);
  EXPECT_EQ(Text(mailbox.p, &IACDMailbox::get_Id), "BOX7");
  ASSERT_EQ(mailbox->put_Id(Bstr("BOX8")), E_UNEXPECTED);  // a stored user keeps its Id
}

TEST_F(AcdGroupTest, TheVogueLoopModeSwitchesTheEnterWaitTimeOff) {
  // The mode is compared with its case: "VOGUE" switches the wait time off, while "vogue" counts
  // like no entry.
  const struct {
    const char* mode;
    VARIANT_BOOL applies;
    long vogue;
  } cases[] = {{"VOGUE", VARIANT_FALSE, 1}, {"vogue", VARIANT_TRUE, 0}, {nullptr, VARIANT_TRUE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    // Erased first so that the last case, which puts nothing, does not see the mode of the one
    // before.
    directory.entries.erase({"SRV1/$SYSTEM", "ACDPARA", "GLOBAL", "LOOPMODE"});
    if (c.mode) directory.entries[{"SRV1/$SYSTEM", "ACDPARA", "GLOBAL", "LOOPMODE"}] = c.mode;
    CComPtr<IACDGroup> group = Group("SALES");
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that leaves the value
    // alone cannot pass.
    VARIANT_BOOL applies = 7;
    EXPECT_EQ(group->get_EnterWaitTimeApplies(&applies), S_OK);
    EXPECT_EQ(applies, c.applies);
    CComPtr<IACDLoop> loop;
    ASSERT_EQ(group->get_Loop(&loop), S_OK);
    EXPECT_EQ(Number(loop.p, &IACDLoop::get_VogueLoopMode), c.vogue);
  }
}

// No service is ever advised here, so the group has no directory to read from or write to.
TEST_F(AcdGroupTest, WithoutAContainerEveryDirectoryAccessIsUnexpected) {
  CComPtr<IACDGroup> group;
  ASSERT_EQ(CreateACDGroup(&group), S_OK);
  long value = 0;
  EXPECT_EQ(group->get_Priority(&value), E_UNEXPECTED);
  EXPECT_EQ(group->put_Name(Bstr("Sales")), E_UNEXPECTED);
  CComPtr<IACDMailbox> mailbox;
  EXPECT_EQ(group->CreateMailbox(&mailbox), E_UNEXPECTED);
  // The Id is kept in the object and needs no directory. Once set it is fixed, so the second put
  // is refused.
  ASSERT_EQ(group->put_Id(Bstr("A")), S_OK);
  EXPECT_EQ(group->put_Id(Bstr("B")), E_UNEXPECTED);
  // Its members are read from the directory too.
  CComPtr<IDynamicCollection> agents;
  EXPECT_EQ(group->get_Agents(&agents), E_UNEXPECTED);
  CComPtr<IStaticCollection> all;
  EXPECT_EQ(group->get_AllAgents(&all), E_UNEXPECTED);
}

TEST_F(AcdGroupTest, TheContainerLeavingDetachesTheMailboxAndHoldsNothingAlive) {
  Put("USER", "SALES", "PIN", "1");
  CComPtr<IACDGroup> group;
  ASSERT_EQ(CreateACDGroup(&group), S_OK);
  ASSERT_EQ(group->put_Id(Bstr("SALES")), S_OK);
  // The cookies are kept here, unlike in Group(), because one of the two connections is ended by
  // hand below.
  DWORD cookies[2] = {};
  const IID* services[2] = {&IID_ICorrelationDatabase, &IID_IqelObjects};
  for (int i = 0; i < 2; ++i) {
    CComPtr<IUnknown> service;
    objects->QueryInterface(*services[i], reinterpret_cast<void**>(&service));
    ASSERT_EQ(AtlAdvise(group, service, *services[i], &cookies[i]), S_OK);
  }
  CComPtr<IACDMailbox> mailbox;
  ASSERT_EQ(group->get_Mailbox(&mailbox), S_OK);
  CComPtr<IACDLoop> loop;
  ASSERT_EQ(group->get_Loop(&loop), S_OK);
  mailbox.Release();
  EXPECT_EQ(ACDMailbox::LiveObjects(), 1);  // held by the group alone

  // Takes away the connection object but leaves the correlation database attached. The group must
  // let go of its mailbox at this moment, since the mailbox's user came from that object.
  ASSERT_EQ(AtlUnadvise(group, IID_IqelObjects, cookies[1]), S_OK);
  EXPECT_EQ(ACDMailbox::LiveObjects(), 0);
  EXPECT_EQ(group->get_Mailbox(&mailbox), E_UNEXPECTED);  // no object factory to find its user
  EXPECT_EQ(Text(loop.p, &IACDLoop::get_Id), "SALES");     // the loop keeps its correlation database
  // Written through the loop after the connection object has left, which shows that the loop can
  // still store and not just return its Id.
  ASSERT_EQ(loop->put_Extension(Bstr("700")), S_OK);
  EXPECT_EQ(Stored("LOOP", "SALES", "ACD_DEVICE"), "700");

  // The loop holds the group's part without keeping the group alive.
  group.Release();
  // The loop is still held at this point, so a counted reference from the loop to its group would
  // keep the group alive here.
  EXPECT_EQ(ACDGroup::LiveObjects(), 0);
  loop.Release();
  EXPECT_EQ(ACDLoop::LiveObjects(), 0);
}

// The group's sheet as a script: what it was made with.
struct ScriptedGroupSheet : ConfigurationSheet {
  // Ends at once as if OK had been clicked, so that Show returns without opening a window.
  int DoModal() override { return IDOK; }
};

TEST_F(AcdGroupTest, TheGroupsSheetIsMadeWithTheFactoryAndTheLoginText) {
  CComPtr<IACDGroup> group = Group("SALES");
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(group->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  EXPECT_EQ(support->get_ConfigSheet(0, &sheet), S_OK);  // the group sheet, not shown here
  sheet.Release();
  std::string made;
  // The factory is called when the sheet is asked for. It notes the group's Id, the login text and
  // whether it was given the very same connection object.
  SetACDGroupSheetFactory([&](IACDGroup* g, IqelObjects* o, const std::string& login, HWND, ConfigurationSheet** out) {
    made = Text(g, &IACDGroup::get_Id) + " " + login + (o == objects.p ? " objects" : " other");
    *out = new ScriptedGroupSheet;
    return S_OK;
  });
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet), S_OK);
  EXPECT_EQ(sheet->Show(), S_OK);
  EXPECT_EQ(made, "SALES Office objects");
  // The lambda refers to the local text above, so it must be taken out before the test returns.
  SetACDGroupSheetFactory(nullptr);
}

// ---- the loop ----------------------------------------------------------------------------------

class AcdLoopTest : public AcdGroupTest {
 protected:
  // The base has to log in first, because Group() needs the connection object. The record is put
  // before the group is made.
  void SetUp() override {
    AcdGroupTest::SetUp();
    Put("GROUPATTR", "SALES", "CEA", "cea");
    group = Group("SALES");
    ASSERT_EQ(group->get_Loop(&loop), S_OK);
  }
  // The loop and the group are fixture members and outlive the test body, so they are released
  // before the base counts the live objects.
  void TearDown() override {
    loop.Release();
    group.Release();
    AcdGroupTest::TearDown();
  }
  CComPtr<IACDGroup> group;
  CComPtr<IACDLoop> loop;
};

TEST_F(AcdLoopTest, MaximumCallsAndTimeFactorsReadAndWriteTheirTexts) {
  // Without an entry the default is read: 30 calls and no formula. The array has one dimension, so
  // its five elements appear as five rows.
  EXPECT_EQ(Array(loop.p, &IACDLoop::get_MaxCalls), (Table{{"30"}, {"+"}, {"0"}, {"0"}, {"false"}}));
  // A text is a base, an operator, an operand and a letter: "10*2T" reads as 10, "*", 2, then 1
  // for T (0 for A), and true because there is a formula. "12" has none and reads as "+", 0, 0,
  // false. Blanks around the text are ignored.
  const struct {
    const char* stored;
    Table read;
  } reads[] = {
      {"10*2T", {{"10"}, {"*"}, {"2"}, {"1"}, {"true"}}},
      {" 8+3A ", {{"8"}, {"+"}, {"3"}, {"0"}, {"true"}}},
      {"12", {{"12"}, {"+"}, {"0"}, {"0"}, {"false"}}},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.stored);
    // The same loop object has to give the new value in each pass, so outside a transaction it
    // must read the directory again.
    Put("LOOP", "SALES", "ACD_MAXCALLS", r.stored);
    EXPECT_EQ(Array(loop.p, &IACDLoop::get_MaxCalls), r.read);
  }
  // The way back: with the flag cleared the operator and the numbers after it are left out, so 30,
  // "+", 0, 0 is stored as plain "30".
  const struct {
    std::vector<CComVariant> value;
    const char* stored;
  } writes[] = {
      {{V(5), V("-"), V(1), V(0), Flag(true)}, "5-1A"},
      {{V(10), V("*"), V(2), V(1), Flag(true)}, "10*2T"},
      {{V(30), V("+"), V(0), V(0), Flag(false)}, "30"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.stored);
    OwnedArray a(VariantVector(w.value));
    ASSERT_EQ(loop->put_MaxCalls(a), S_OK);
    EXPECT_EQ(Stored("LOOP", "SALES", "ACD_MAXCALLS"), w.stored);
  }

  Table none = Array(loop.p, &IACDLoop::get_TimeFactors);
  // With no entry stored there is still one row: factor 0 from 0 on, with -1 for no end.
  EXPECT_EQ(none, (Table{{"0", "0", "-1"}}));
  // Three entries are there before a table of two is put, so the third has to be deleted.
  for (int n = 1; n <= 3; ++n) Put("LOOP", "SALES", "TIMEFACTOR" + std::to_string(n), std::to_string(n * 60) + "-=1");
  // The columns are factor, start and end, but the text puts the factor last: 2, 120, -1 becomes
  // "120-=2" and 3, 0, 60 becomes "0-60=3".
  OwnedArray two(LongTable(3, {{2, 120, -1}, {3, 0, 60}}));
  ASSERT_EQ(loop->put_TimeFactors(two), S_OK);
  EXPECT_EQ(Keys("LOOP", "SALES"),
            (std::vector<std::string>{"ACD_MAXCALLS=30", "TIMEFACTOR1=120-=2", "TIMEFACTOR2=0-60=3"}));
  EXPECT_EQ(Array(loop.p, &IACDLoop::get_TimeFactors), (Table{{"2", "120", "-1"}, {"3", "0", "60"}}));
  Put("LOOP", "SALES", "TIMEFACTOR1", " 30-90=4 ");
  EXPECT_EQ(Array(loop.p, &IACDLoop::get_TimeFactors)[0], (std::vector<std::string>{"4", "30", "90"}));

  // Shapes and values without a stored form are refused before anything is written.
  directory.calls.clear();
  // In turn: a missing flag, an operator that is not known, a negative base, and a base given as
  // text instead of a number.
  OwnedArray shortVector(VariantVector({V(5), V("-"), V(1), V(0)})), badOperator(VariantVector({V(5), V("/"), V(1), V(0), Flag(true)})),
      negative(VariantVector({V(-5), V("+"), V(0), V(0), Flag(false)})), textBase(VariantVector({V("5"), V("+"), V(0), V(0), Flag(false)}));
  for (SAFEARRAY* bad : {static_cast<SAFEARRAY*>(shortVector), static_cast<SAFEARRAY*>(badOperator),
                         static_cast<SAFEARRAY*>(negative), static_cast<SAFEARRAY*>(textBase)})
    EXPECT_EQ(loop->put_MaxCalls(bad), E_INVALIDARG);
  // In turn: a seventh row, a missing column, variants where longs are expected, and a start below
  // zero.
  OwnedArray seven(LongTable(3, std::vector<std::vector<LONG>>(7, {1, 0, -1}))),
      twoFields(LongTable(2, {{1, 0}})), variants(VariantTable(3, {{V(1), V(0), V(-1)}})),
      negativeStart(LongTable(3, {{1, -5, -1}}));
  for (SAFEARRAY* bad : {static_cast<SAFEARRAY*>(seven), static_cast<SAFEARRAY*>(twoFields),
                         static_cast<SAFEARRAY*>(variants), static_cast<SAFEARRAY*>(negativeStart)})
    EXPECT_EQ(loop->put_TimeFactors(bad), E_INVALIDARG);
  EXPECT_TRUE(directory.calls.empty());
}

TEST_F(AcdLoopTest, ThePlayListKeepsItsFlagsAndRefusesEntriesItCouldNotReadBack) {
  Put("LOOP", "SALES", "PLAYBACKFILE1", "welcome.wav,20,X, ");
  Put("LOOP", "SALES", "PLAYBACKFILE2", "a.wav,5,,");
  Put("LOOP", "SALES", "PLAYBACKFILE3", "b.wav,7, ,X,extra");
  Put("LOOP", "SALES", "PLAYBACKFILE4", "c.wav");
  Put("LOOP", "SALES", "PLAYBACKFILE6", "after a gap.wav,1,X,X");
  // "X" reads as set and a blank as cleared, but an empty or missing flag reads as set, so "c.wav"
  // alone gives 0, true, true. A fifth field is ignored. The list ends at the first number without
  // an entry, which is 5, so the sixth is not read.
  EXPECT_EQ(Array(loop.p, &IACDLoop::get_PlaybackFiles), (Table{{"welcome.wav", "20", "true", "false"},
                                                                 {"a.wav", "5", "true", "true"},
                                                                 {"b.wav", "7", "false", "true"},
                                                                 {"c.wav", "0", "true", "true"}}));

  OwnedArray two(VariantTable(4, {{V("hello.wav"), V(30), Flag(false), Flag(false)},
                                  {V("music.wav"), V(0), Flag(true), Flag(true)}}));
  ASSERT_EQ(loop->put_PlaybackFiles(two), S_OK);
  // The old entries 3 and 4 are gone, and so is 6, which stood behind the gap and was not part of
  // the list as read.
  EXPECT_EQ(Keys("LOOP", "SALES"),
            (std::vector<std::string>{"PLAYBACKFILE1=hello.wav,30, , ", "PLAYBACKFILE2=music.wav,0,X,X"}));

  // A comma in a name, an entry longer than a stored text, more than six entries, a wrong
  // shape or element type: refused, the list unchanged.
  directory.calls.clear();
  const std::string longName(57, 'n');  // 57 + ",30, , " = 64 characters
  // A comma in the name would shift the fields when the entry is read back, so it is refused
  // although it could be stored.
  OwnedArray comma(VariantTable(4, {{V("a,b.wav"), V(30), Flag(false), Flag(false)}})),
      tooLong(VariantTable(4, {{V(longName.c_str()), V(30), Flag(false), Flag(false)}})),
      seven(VariantTable(4, std::vector<std::vector<CComVariant>>(7, {V("x.wav"), V(1), Flag(false), Flag(false)}))),
      threeFields(VariantTable(3, {{V("x.wav"), V(1), Flag(false)}})),
      numberFlag(VariantTable(4, {{V("x.wav"), V(1), V(1), Flag(false)}})),
      longs(LongTable(4, {{1, 2, 3, 4}}));
  for (SAFEARRAY* bad : {static_cast<SAFEARRAY*>(comma), static_cast<SAFEARRAY*>(tooLong), static_cast<SAFEARRAY*>(seven),
                         static_cast<SAFEARRAY*>(threeFields), static_cast<SAFEARRAY*>(numberFlag),
                         static_cast<SAFEARRAY*>(longs)})
    EXPECT_EQ(loop->put_PlaybackFiles(bad), E_INVALIDARG);
  EXPECT_TRUE(directory.calls.empty());
  // One letter less gives 56 + 7 = 63 characters, the longest text that is accepted.
  OwnedArray fits(VariantTable(4, {{V(std::string(56, 'n').c_str()), V(30), Flag(false), Flag(false)}}));
  EXPECT_EQ(loop->put_PlaybackFiles(fits), S_OK);

  // A failing single write is returned.
  directory.refusedKey = "PLAYBACKFILE2";
  EXPECT_EQ(loop->put_PlaybackFiles(two), E_FAIL);
  // Cleared before the transaction below, whose commit writes the same key.
  directory.refusedKey.clear();

  // In a transaction the refusal comes at the put; the commit writes in order.
  CComPtr<ITransaction> t = TransactionOf(group);
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(loop->put_PlaybackFiles(comma), E_INVALIDARG);
  ASSERT_EQ(loop->put_PlaybackFiles(two), S_OK);
  // Read before the commit, so the loop must answer from the held list and not from the directory.
  EXPECT_EQ(Array(loop.p, &IACDLoop::get_PlaybackFiles).size(), 2u);
  ASSERT_EQ(t->Commit(), S_OK);
  EXPECT_EQ(Stored("LOOP", "SALES", "PLAYBACKFILE2"), "music.wav,0,X,X");
}

}  // namespace
}  // namespace configurator
