// The directory calls that refreshing the users collection and committing a user cost, counted
// on the recording directory: the budget written beside the users benchmark in the README.
// Each is checked at two sizes of the directory, so that a cost growing with the number of users
// where it should not shows as a changed count.
#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
}  // namespace configurator
