// The addressing searches and name resolution against the real directory: this test process is a
// client of the real Tpx, which carries every directory request to the test messaging server and
// its SQLite directory, filled by the fixture generator.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_addressing/dba_directory.h"
#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"
#include "dba/directory.h"
#include "e2e/provider_env.h"
#include "foundation/char_table.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"

namespace veldra::addressing {
namespace {

// The login user's number conversion for German numbers: the trunk 0 becomes +49.
std::string GermanInternalForm(std::string_view number) {
  std::string digits;
  for (char c : number)
    if ((c >= '0' && c <= '9') || c == '+') digits += c;
  if (digits.size() > 2 && digits[0] == '0' && digits[1] != '0') return "+49" + digits.substr(1);
  if (digits.size() > 2 && digits[0] == '0' && digits[1] == '0') return "+" + digits.substr(2);
  return digits;
}

T_CORREL DirectoryEntry(const char* domain, const char* cls, const char* object, const char* key, const char* value) {
  T_CORREL r{};
  std::strncpy(r.domain, domain, sizeof r.domain - 1);
  std::strncpy(r.classname, cls, sizeof r.classname - 1);
  std::strncpy(r.classvalue, object, sizeof r.classvalue - 1);
  std::strncpy(r.keyname, key, sizeof r.keyname - 1);
  std::strncpy(r.keyvalue, value, sizeof r.keyvalue - 1);
  CharTable::AnsiToOemInPlace(r.keyvalue);
  return r;
}

class AddressingDirectory : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    testing_server::DirectoryFixtureOptions options;
    options.users = 400;
    options.privateContacts = 30;
    fixture_ = testing_server::GenerateDirectoryFixture(directory_, options);
    // Named entries the resolution table relies on.
    directory_.PutAll({
        DirectoryEntry("correl", "USER", "SMITH", "NAME", "Max Mail"),
        DirectoryEntry("correl", "USER", "SMITH", "SMTP", "max@example.org"),
        DirectoryEntry("correl", "USER", "JONES", "NAME", "Jo Fax"),
        DirectoryEntry("correl", "USER", "JONES", "PREFERRED", "FAXG3"),
        DirectoryEntry("correl", "USER", "JONES", "FAXG3", "030 1234567"),
        DirectoryEntry("NODE1", "USER", "NODE_NODE2", "ISGROUP", "1"),
    });
    directory_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    ASSERT_TRUE(tpx::startup("AddressingDirectory", nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    DbaDirectoryConfig config;
    config.privateDomain = options.privateDomain;
    config.sessionNode = "NODE1";
    config.normalizeNumber = GermanInternalForm;
    config.showMessage = [this](int id, const std::vector<std::string>&) { messages_.push_back(id); };
    dir_ = std::make_shared<DbaDirectory>(config);
  }
  void TearDown() override {
    DBA_Exit();
    tpx::clear_user_address();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  testing_server::DirectoryFixture fixture_;
  std::unique_ptr<e2e::Child> provider_;
  std::shared_ptr<DbaDirectory> dir_;
  std::vector<int> messages_;
};

TEST_F(AddressingDirectory, SearchesFindWhatTheFixtureHolds) {
  // Prefix lookup: exact case, one tenant.
  std::set<std::string> expected;
  for (const auto& u : fixture_.users)
    if (!u.isPrivate && u.name.rfind("Sch", 0) == 0 && u.tenant == "TENANT1") expected.insert(u.id);
  std::set<std::string> found;
  for (const auto& h : dir_->PeopleByPrefix(false, "Sch", "TENANT1")) found.insert(h.objectId);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(found, expected);

  // The full walk of a four-character search: both databases, the tenant, prefix hits first.
  SearchResults results;
  results.fragment = "mith";
  ASSERT_TRUE(RunNameSearch(*dir_, "TENANT2", results));
  std::set<std::string> walked, model;
  for (const auto& u : fixture_.users)
    if (LowerAnsi(u.name).find("mith") != std::string::npos && (u.isPrivate || u.tenant == "TENANT2"))
      model.insert(u.id);
  for (const auto& h : results.hits) walked.insert(h.objectId);
  EXPECT_EQ(walked, model);
  bool others = false;
  for (const auto& h : results.hits) {
    const bool prefix = LowerAnsi(h.displayName).rfind("mith", 0) == 0;
    EXPECT_FALSE(prefix && others) << h.displayName;
    others = others || !prefix;
  }

  // The find-contact walk sees every private contact with its values.
  int contacts = 0;
  dir_->WalkUsers(true, std::function<bool(const ContactRecord&)>([&](const ContactRecord& r) {
    ++contacts;
    EXPECT_TRUE(r.values.count("NAME")) << r.key;
    return true;
  }));
  EXPECT_EQ(contacts, 30);
}

// Directory requests as the directory library makes them, counted; the stop flag is raised when
// the count reaches `g_stopAt`.
std::atomic<int> g_calls{0};
int g_stopAt = 0;
std::atomic<bool> g_stop{false};
bool CountingCall(const void* request, void* answer, std::uint32_t timeout_ms) {
  if (++g_calls == g_stopAt) g_stop = true;
  return tpx::call(request, answer, timeout_ms);
}

TEST_F(AddressingDirectory, SearchCallsReadEachTenantOnceAndEndAtTheStop) {
  dba::SetCallForTesting(CountingCall);
  std::size_t range = 0;  // shared users whose name begins with "S"
  for (const auto& u : fixture_.users) range += !u.isPrivate && u.name.rfind('S', 0) == 0;
  ASSERT_GT(range, 10u);
  const auto requests = [](auto&& call) {
    g_calls = 0;
    call();
    return static_cast<std::size_t>(g_calls.load());
  };
  // The first lookup reads each name and its tenant; the second only the names, same hits.
  std::vector<SearchHit> first, second;
  EXPECT_EQ(requests([&] { first = dir_->PeopleByPrefix(false, "S", "TENANT1"); }), 2 * range + 1);
  EXPECT_EQ(requests([&] { second = dir_->PeopleByPrefix(false, "S", "TENANT1"); }), range + 1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i)
    EXPECT_EQ(first[i].objectId, second[i].objectId);

  // A stop raised by the third request ends a call there, inside its loop: the prefix lookup (on
  // a directory object whose tenant cache is cold), the tenant pass and the name pass of a walk.
  DbaDirectoryConfig config;
  auto cold = std::make_shared<DbaDirectory>(config);
  g_stopAt = 3;
  g_stop = false;
  EXPECT_EQ(requests([&] { cold->PeopleByPrefix(false, "S", "TENANT1", SIZE_MAX, &g_stop); }), 3u);
  int visited = 0;
  const auto visit = std::function<bool(const DirectoryRecord&)>([&](const DirectoryRecord&) { return ++visited > 0; });
  g_stop = false;
  EXPECT_EQ(requests([&] { cold->WalkUsers(false, visit, &g_stop); }), 3u);
  EXPECT_EQ(visited, 0);
  g_stop = false;
  EXPECT_EQ(requests([&] { dir_->WalkUsers(true, visit, &g_stop); }), 3u);  // no tenants: names only
  EXPECT_EQ(visited, 2);

  // While the window's thread holds the directory, a search call makes no request; its stop ends
  // it there.
  g_stopAt = 0;
  g_stop = false;
  cold->BeginForeground();
  EXPECT_EQ(requests([&] {
              std::thread held([&] { cold->WalkUsers(false, visit, &g_stop); });
              g_stop = true;
              held.join();
            }),
            0u);
  cold->EndForeground();
  dba::SetCallForTesting(nullptr);
}

TEST_F(AddressingDirectory, ResolutionThroughTheRealDirectory) {
  struct Case {
    std::string line;
    ComposeKind compose;
    bool ok;
    std::vector<std::string> addresses;
    std::vector<int> kinds;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"Max Mail;", ComposeKind::Other, false, {}, {}, {9114}},  // SMTP, no PREFERRED, no service
      {"Max Mail [SMTP];", ComposeKind::Other, true, {"ZVK:SMTP/max@example.org"}, {1}, {}},
      {"Jo Fax;", ComposeKind::Other, true, {"ZVK:FAXG3/+49301234567"}, {0}, {}},
      {"Team 1 [GRP];", ComposeKind::Other, true, {"ZVK:NODE1/GRP:G000000"}, {0}, {}},
      {"Team 1 [PGRP];", ComposeKind::Other, false, {}, {}, {9046}},
      {"friends 2 [pgrp];", ComposeKind::Other, true, {"ZVK:NODE1/PGRP:Q000001"}, {0}, {}},
      {"Mailing 3 [LIST];", ComposeKind::Other, true, {"ZVK:NODE1/LST:L000002"}, {0}, {}},
      {"zvk:node1/max;", ComposeKind::Other, true, {"ZVK:NODE1/max"}, {1}, {}},
      {"zvk:node2/max;", ComposeKind::Other, true, {"ZVK:NODE2/max"}, {0}, {}},
      {"zvk:node1/max [SMTP];", ComposeKind::Other, false, {}, {}, {9034}},
      {"089 555666;", ComposeKind::Other, true, {"ZVK:FAXG3/+4989555666"}, {1}, {}},
      {"089555666;", ComposeKind::Voice, true, {"ZVK:VOICE/p089555666"}, {0}, {}},
  };
  for (const auto& c : cases) {
    messages_.clear();
    ResolutionOptions options;
    options.showMessages = true;
    options.compose = c.compose;
    const ResolutionResult r = ResolveNames(c.line, *dir_, options);
    EXPECT_EQ(r.ok, c.ok) << c.line;
    EXPECT_EQ(r.addresses, c.addresses) << c.line;
    EXPECT_EQ(r.kinds, c.kinds) << c.line;
    EXPECT_EQ(messages_, c.messages) << c.line;
    for (const auto& a : r.addresses) EXPECT_TRUE(qel_address::is_valid(a, true)) << a;
  }
}

// The fax numbers of the fixture users, resolved by name with their service, come out in the
// form Python's phonenumbers gives as E.164 for the German numbers.
TEST_F(AddressingDirectory, NormalisedFaxNumbersEqualPhonenumbersE164) {
  std::ostringstream numbers;
  std::vector<std::string> ours;
  int taken = 0;
  for (const auto& u : fixture_.users) {
    if (u.isPrivate || u.fax.empty() || taken == 40) continue;
    ++taken;
    const ResolutionResult r = ResolveNames(u.name + " [FAXG3];", *dir_, ResolutionOptions{});
    ASSERT_TRUE(r.ok) << u.name;
    ASSERT_EQ(r.addresses.size(), 1u);
    ours.push_back(r.addresses[0].substr(std::strlen("ZVK:FAXG3/")));
    numbers << u.fax << "\n";
  }
  const std::string script =
      "import sys, phonenumbers\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    n = phonenumbers.parse(line, 'DE')\n"
      "    assert phonenumbers.is_possible_number(n), line\n"
      "    print(phonenumbers.format_number(n, phonenumbers.PhoneNumberFormat.E164))\n";
  const std::string judged = testing_support::RunPython(script, numbers.str());
  std::vector<std::string> theirs;
  std::istringstream lines(judged);
  for (std::string line; std::getline(lines, line);) theirs.push_back(line);
  EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace veldra::addressing

#endif  // TPX_PROGRAM
