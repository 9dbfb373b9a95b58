// The addressing searches and name resolution against the real directory: this test process is a
// client of the real Tpx, which carries every directory request to the test messaging server and
// its SQLite directory, filled by the fixture generator.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_addressing/dba_directory.h"
#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"
#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/record_pages.h"
#include "e2e/provider_env.h"
#include "foundation/char_table.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"
#include "win32/codepage.h"
#include "win32/path_map.h"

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
// the count reaches `g_stopAt`. The result files the answers name are noted, to see that each is
// gone once read.
std::atomic<int> g_calls{0};
int g_stopAt = 0;
std::atomic<bool> g_stop{false};
std::atomic<std::atomic<bool>*> g_stopTarget{&g_stop};  // the flag the count raises
std::mutex g_filesMutex;
std::vector<std::string> g_resultFiles;
bool CountingCall(const void* request, void* answer, std::uint32_t timeout_ms) {
  if (++g_calls == g_stopAt) g_stopTarget.load()->store(true);
  const bool ok = tpx::call(request, answer, timeout_ms);
  if (const std::uint8_t* o = ok ? SMI_FindObject(answer, SMI_MAX_SIZE, SMI_OBJTAG_DBAREAD) : nullptr;
      o && SmiObjectHead::Read(o).type == SMI_OBJTYPE_FILE) {
    const char* name = reinterpret_cast<const char*>(o + SMI_OBJECT_HEAD_SIZE);
    std::lock_guard lock(g_filesMutex);
    g_resultFiles.emplace_back(name, strnlen(name, SMI_FILENAME_SIZE));
  }
  return ok;
}

std::size_t ResultFilesLeft() {
  std::lock_guard lock(g_filesMutex);
  std::size_t left = 0;
  for (const auto& name : g_resultFiles) {
    std::string native;
    if (!win32::MapPath(win32::MultiByteToWide(name.c_str()), native)) native = name;
    left += std::filesystem::exists(native);
  }
  g_resultFiles.clear();
  return left;
}

// The search's directory as it was read before pages: one cursor step a record, each tenant read
// on its own. What the paged reads give is compared with it.
class CursorDirectory : public SearchDirectory {
 public:
  std::vector<SearchHit> PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                        std::size_t, const std::atomic<bool>*) override {
    std::vector<SearchHit> hits;
    const std::string text(prefix);
    for (DBA_ValueCursor c(static_cast<std::uint32_t>(96 + text.size()), Domain(privateDb), "USER", "NAME",
                           text.c_str(), nullptr);
         !c.AtEnd(); ++c) {
      if (!privateDb && !tenant.empty() && Tenant(c->classvalue) != tenant) continue;
      hits.push_back({c->keyvalue, c->classvalue, privateDb});
    }
    return hits;
  }
  std::vector<SearchHit> UsersByKeyPrefix(bool, std::string_view, std::string_view, std::string_view,
                                          std::size_t) override {
    return {};  // the background search reads names only
  }
  void WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit,
                 const std::atomic<bool>*) override {
    for (DBA_KeyNameCursor c(Domain(privateDb), "USER", "NAME", nullptr); !c.AtEnd(); ++c) {
      DirectoryRecord r{c->classvalue, c->keyvalue, {}, true};
      if (!privateDb) {
        auto t = Tenant(c->classvalue);
        r.tenantReadable = t.has_value();
        r.tenant = t.value_or("");
      }
      if (!visit(r)) return;
    }
  }

 private:
  static const char* Domain(bool privateDb) { return privateDb ? "PRIVATE" : "correl"; }
  static std::optional<std::string> Tenant(const char* id) {
    char value[64] = {};
    T_CORREL r{};
    if (!DBA_DCorrelReadEntryA("correl", "USER", id, "TENANT", value, &r, 1)) return std::nullopt;
    return std::string(value);
  }
};

// Requests of a paged read of n records: full pages, then the short (or empty) one that ends it.
std::size_t Pages(std::size_t n, std::size_t page) { return n / page + 1; }

TEST_F(AddressingDirectory, PagedSearchesGiveTheCursorsAnswersInFewRequests) {
  // Users the tenant check must leave out: one without TENANT, one of a third tenant.
  directory_.PutAll({DirectoryEntry("correl", "USER", "U900001", "NAME", "Schulz Notenant"),
                     DirectoryEntry("correl", "USER", "U900002", "NAME", "Schulz Other"),
                     DirectoryEntry("correl", "USER", "U900002", "TENANT", "TENANT3")});
  dba::SetCallForTesting(CountingCall);
  const auto requests = [](auto&& call) {
    g_calls = 0;
    call();
    return static_cast<std::size_t>(g_calls.load());
  };
  constexpr std::size_t kPage = 7;  // small pages: every range crosses several page boundaries
  DbaDirectoryConfig config;
  config.privateDomain = "PRIVATE";
  config.pageRecords = kPage;
  DbaDirectory paged(config);
  CursorDirectory cursors;
  // What the fixture holds for the counts: users by name prefix and database, and tenants.
  const auto named = [&](std::string_view head, bool isPrivate) {
    std::size_t n = 0;
    for (const auto& u : fixture_.users) n += u.isPrivate == isPrivate && u.name.rfind(head, 0) == 0;
    return n + (!isPrivate && std::string_view("Schulz").rfind(head, 0) == 0 ? 2 : 0);
  };
  const std::size_t shared = named("", false) + 2;  // Max Mail, Jo Fax
  const std::size_t contacts = named("", true);
  const std::size_t tenants = shared - 3;  // all but the two named entries and U900001

  struct Case {
    const char* fragment;
    const char* tenant;
  };
  const Case cases[] = {{"sc", "TENANT1"}, {"Kr", "TENANT2"}, {"M\xFC", "TENANT1"}, {"Sc", ""},
                        {"mith", "TENANT2"}, {"hmid", ""}, {"zzzz", "TENANT1"}};
  bool tenantsRead = false;
  // Shared users without TENANT: not among the tenants' pages, so each is read on its own once
  // (by the first search that meets it) and then known to have none.
  std::map<std::string, std::string> untenanted = {
      {"Schulz Notenant", "U900001"}, {"Max Mail", "SMITH"}, {"Jo Fax", "JONES"}};
  const auto meet = [&](std::string_view head) {
    std::size_t reads = 0;
    for (auto it = untenanted.begin(); it != untenanted.end();)
      if (it->first.rfind(head, 0) == 0) ++reads, it = untenanted.erase(it);
      else ++it;
    return reads;
  };
  for (const auto& c : cases) {
    SearchResults ours, before;
    ours.fragment = before.fragment = c.fragment;
    std::size_t expected = 0;
    const bool walk = std::strlen(c.fragment) == 4;
    if (*c.tenant && !tenantsRead) expected += Pages(tenants, kPage), tenantsRead = true;
    if (walk) {
      expected += Pages(shared, kPage) + Pages(contacts, kPage) + meet("");
    } else {
      std::set<std::string> variants;
      for (int swap = 0; swap < 4; ++swap) {
        std::string v = c.fragment;
        if (swap & 1) v[0] = SwapCaseAnsi(v[0]);
        if (swap & 2) v[1] = SwapCaseAnsi(v[1]);
        if (variants.insert(v).second)
          expected += Pages(named(v, false), kPage) + Pages(named(v, true), kPage) + (*c.tenant ? meet(v) : 0);
      }
    }
    EXPECT_EQ(requests([&] { ASSERT_TRUE(RunNameSearch(paged, c.tenant, ours)); }), expected) << c.fragment;
    ASSERT_TRUE(RunNameSearch(cursors, c.tenant, before));
    ASSERT_EQ(ours.hits.size(), before.hits.size()) << c.fragment;
    for (std::size_t i = 0; i < ours.hits.size(); ++i) {
      EXPECT_EQ(ours.hits[i].objectId, before.hits[i].objectId) << c.fragment << " " << i;
      EXPECT_EQ(ours.hits[i].displayName, before.hits[i].displayName) << c.fragment << " " << i;
      EXPECT_EQ(ours.hits[i].isPrivate, before.hits[i].isPrivate) << c.fragment << " " << i;
      if (*c.tenant) {
        EXPECT_NE(ours.hits[i].objectId.rfind("U9", 0), 0u) << ours.hits[i].displayName;
      }
    }
    if (std::string_view(c.fragment) != "zzzz") {
      EXPECT_FALSE(ours.hits.empty()) << c.fragment;
    }
  }
  EXPECT_EQ(ResultFilesLeft(), 0u);

  // The window's look-ups want the first name or two: cursor steps, tenants read one by one; the
  // same first names.
  DbaDirectory cold(config);
  const auto all = cursors.PeopleByPrefix(false, "S", "TENANT1", SIZE_MAX, nullptr);
  ASSERT_GE(all.size(), 2u);
  for (std::size_t limit : {1u, 2u, 20u}) {
    const auto first = cold.PeopleByPrefix(false, "S", "TENANT1", limit);
    ASSERT_EQ(first.size(), limit);
    for (std::size_t i = 0; i < limit; ++i) EXPECT_EQ(first[i].objectId, all[i].objectId) << limit << " " << i;
  }
  EXPECT_EQ(ResultFilesLeft(), 0u);

  // The find-contact walk in pages: every private contact with its values.
  int seen = 0;
  EXPECT_EQ(requests([&] {
              paged.WalkUsers(true, std::function<bool(const ContactRecord&)>([&](const ContactRecord& r) {
                ++seen;
                EXPECT_TRUE(r.values.count("NAME")) << r.key;
                return true;
              }));
            }),
            Pages([&] {
              std::size_t entries = 0;
              for (const auto& u : fixture_.users)
                if (u.isPrivate)
                  for (const auto* v : {&u.name, &u.tenant, &u.smtp, &u.preferred, &u.fax, &u.phone, &u.voice, &u.gsm})
                    entries += !v->empty();
              return entries;
            }(), kPage));
  EXPECT_EQ(seen, static_cast<int>(contacts));
  EXPECT_EQ(ResultFilesLeft(), 0u);
  dba::SetCallForTesting(nullptr);
}

TEST_F(AddressingDirectory, SearchCallsEndAtTheStopBetweenPages) {
  dba::SetCallForTesting(CountingCall);
  const auto requests = [](auto&& call) {
    g_calls = 0;
    call();
    return static_cast<std::size_t>(g_calls.load());
  };
  DbaDirectoryConfig config;
  config.privateDomain = "PRIVATE";
  config.pageRecords = 5;
  // A stop raised by the third request ends a call there: the page that request brought is not
  // looked at and no further page is asked for; in the tenants' pages of a cold directory object,
  // in the names' pages of a warm one and in the private database (no tenants). Every range here
  // holds more than three pages.
  struct Case {
    const char* what;
    bool warm, privateDb, walk;
    int visited;  // records handed on before the stop
  };
  const Case cases[] = {{"prefix, tenants' pages", false, false, false, 0},
                        {"prefix, names' pages", true, false, false, 0},
                        {"walk, tenants' pages", false, false, true, 0},
                        {"walk, names' pages", true, false, true, 10},
                        {"walk, private", false, true, true, 10}};
  for (const auto& c : cases) {
    DbaDirectory dir(config);
    if (c.warm) {
      g_stopAt = 0;
      std::atomic<bool> never{false};
      dir.WalkUsers(false, [](const DirectoryRecord&) { return true; }, &never);
    }
    int visited = 0;
    std::vector<SearchHit> hits;
    g_stopAt = 3;
    g_stop = false;
    EXPECT_EQ(requests([&] {
                if (c.walk)
                  dir.WalkUsers(c.privateDb, [&](const DirectoryRecord&) { return ++visited > 0; }, &g_stop);
                else
                  hits = dir.PeopleByPrefix(c.privateDb, "S", "TENANT1", SIZE_MAX, &g_stop);
              }),
              3u)
        << c.what;
    EXPECT_EQ(visited, c.visited) << c.what;
    EXPECT_LE(hits.size(), 10u) << c.what;
  }
  // A whole search stopped between pages reports the stop (its results are never shown).
  {
    DbaDirectory dir(config);
    SearchResults results;
    results.fragment = "mith";
    g_stopTarget = &results.stop;
    g_stopAt = 4;
    EXPECT_EQ(requests([&] { EXPECT_FALSE(RunNameSearch(dir, "TENANT1", results)); }), 4u);
    g_stopTarget = &g_stop;
  }
  EXPECT_EQ(ResultFilesLeft(), 0u);

  // While the window's thread holds the directory, a search call makes no request; its stop ends
  // it there.
  DbaDirectory held(config);
  g_stopAt = 0;
  g_stop = false;
  held.BeginForeground();
  int visited = 0;
  const auto visit = std::function<bool(const DirectoryRecord&)>([&](const DirectoryRecord&) { return ++visited > 0; });
  EXPECT_EQ(requests([&] {
              std::thread walk([&] { held.WalkUsers(false, visit, &g_stop); });
              g_stop = true;
              walk.join();
            }),
            0u);
  held.EndForeground();
  dba::SetCallForTesting(nullptr);
}

// Result files as a faulty or hostile directory might write them: each page is refused whole, the
// search shows nothing from it, nothing crashes and the file is gone.
TEST_F(AddressingDirectory, MalformedResultFilesAreRefused) {
  // The change the server makes to the result files it answers with (shared with its thread).
  struct Corruption {
    std::mutex mutex;
    std::function<void(std::string&)> change;
  };
  auto corruption = std::make_shared<Corruption>();
  const auto corrupt = [&](std::function<void(std::string&)> change) {
    std::lock_guard lock(corruption->mutex);
    corruption->change = std::move(change);
  };
  testing_server::RequestHandler read = server_.GetRequestHandler(SMI_DBA_READ);
  server_.SetRequestHandler(SMI_DBA_READ, [corruption, read, directory = &directory_](const testing_server::Exchange& ex) {
    std::function<void(std::string&)> change;
    {
      std::lock_guard lock(corruption->mutex);
      change = corruption->change;
    }
    if (!change) return read(ex);
    testing_server::Message answer = directory->Answer(ex.request);
    if (testing_server::Object* o = answer.Find(SMI_OBJTAG_DBAREAD); o && o->is_file()) change(o->data);
    ex.Send(answer);
  });
  constexpr std::size_t kHead = dba::kResultFileHead, kRecord = dba::kResultRecordHead + dba::kCorrelSize;
  const auto word = [](std::string& f, std::size_t at, std::uint16_t v) {
    if (f.size() >= at + 2) tpx::wire::PutU16(reinterpret_cast<std::uint8_t*>(f.data() + at), v);
  };
  const auto count = [](const std::string& f) {
    return tpx::wire::GetU16(reinterpret_cast<const std::uint8_t*>(f.data() + 4));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
  };
  const Case cases[] = {
      {"empty file", [](std::string& f) { f.clear(); }},
      {"header cut", [](std::string& f) { f.resize(kHead - 1); }},
      {"wrong file marker", [&](std::string& f) { word(f, 0, 0x1003); }},
      {"last record cut", [](std::string& f) { f.pop_back(); }},
      {"more announced than held", [&](std::string& f) { word(f, 4, static_cast<std::uint16_t>(count(f) + 1)); }},
      {"wrong record marker", [&](std::string& f) { word(f, kHead, 0x1002); }},
      {"record length 267", [&](std::string& f) { word(f, kHead + 4, 267); }},
      {"more records than asked", [&](std::string& f) {
         f += f.substr(f.size() - kRecord);
         word(f, 4, static_cast<std::uint16_t>(count(f) + 1));
       }},
      {"record of another domain", [](std::string& f) {
         std::memcpy(f.data() + kHead + dba::kResultRecordHead + dba::correl_offset::kDomain, "other", 6);
       }},
      {"records out of order", [](std::string& f) {
         std::string first = f.substr(kHead, kRecord);
         f.replace(kHead, kRecord, f.substr(kHead + kRecord, kRecord));
         f.replace(kHead + kRecord, kRecord, first);
       }},
  };
  dba::SetCallForTesting(CountingCall);
  std::uint16_t match = 0;
  const auto key = dba::KeyNameRangeKey(dba::kIndexKeyValue, "correl", "USER", "NAME", "S", &match);
  for (const auto& c : cases) {
    corrupt(c.change);
    std::vector<T_CORREL> page(3);
    EXPECT_FALSE(dba::ReadRecordPage(dba::kIndexKeyValue, key, match, 1, 4, page)) << c.what;
    EXPECT_TRUE(page.empty()) << c.what;
    DbaDirectoryConfig config;
    config.pageRecords = 4;
    DbaDirectory dir(config);
    std::atomic<bool> never{false};
    EXPECT_TRUE(dir.PeopleByPrefix(false, "S", "", SIZE_MAX, &never).empty()) << c.what;
    int visited = 0;
    dir.WalkUsers(false, [&](const DirectoryRecord&) { return ++visited > 0; }, &never);
    EXPECT_EQ(visited, 0) << c.what;
    EXPECT_EQ(ResultFilesLeft(), 0u) << c.what;
  }
  corrupt(nullptr);
  // The same reads unchanged.
  std::vector<T_CORREL> page;
  EXPECT_TRUE(dba::ReadRecordPage(dba::kIndexKeyValue, key, match, 1, 4, page));
  EXPECT_EQ(page.size(), 4u);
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

// Names and numbers are solved as the main client solves them: a name of both databases is the
// private one's, several shared users of one name are offered for a choice when asked, and a
// number is found under any of the telephone keys of either database.
TEST_F(AddressingDirectory, NamesAndNumbersAsTheMainClientSolvesThem) {
  const std::string priv = testing_server::DirectoryFixtureOptions{}.privateDomain;
  directory_.PutAll({
      DirectoryEntry("correl", "USER", "ANN", "NAME", "Ann Both"),
      DirectoryEntry(priv.c_str(), "USER", "PANN", "NAME", "Ann Both"),
      DirectoryEntry("correl", "USER", "BO1", "NAME", "Bo Same"),
      DirectoryEntry("correl", "USER", "BO2", "NAME", "Bo Same"),
      DirectoryEntry(priv.c_str(), "USER", "PANN", "PRIVTEL", "+4930999"),
  });
  std::vector<std::string> offered;
  DbaDirectoryConfig config;
  config.privateDomain = priv;
  config.sessionNode = "NODE1";
  config.chooseName = [&](const std::vector<std::string>& ids) {
    offered = ids;
    return ids.back();
  };
  DbaDirectory dir(config);
  auto ann = dir.FindByName("Ann Both", true);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->id, "PANN");
  EXPECT_TRUE(offered.empty());  // one shared user of the name: no choice
  auto bo = dir.FindByName("Bo Same", true);
  ASSERT_TRUE(bo);
  EXPECT_EQ(bo->id, "BO2");
  EXPECT_EQ(offered, (std::vector<std::string>{"BO1", "BO2"}));
  auto owner = dir.UserOfNumber("+4930999");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->id, "PANN");
  EXPECT_EQ(*owner->Value("NAME"), "Ann Both");
  EXPECT_FALSE(dir.UserOfNumber("+4930000"));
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
