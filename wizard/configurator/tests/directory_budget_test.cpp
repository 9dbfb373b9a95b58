// The directory calls that refreshing the users collection and committing a user cost, counted
// on the recording directory: the budget written beside the users benchmark in the README.
// Each is checked at two sizes of the directory, so that a cost growing with the number of users
// where it should not shows as a changed count.
#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
}  // namespace configurator
