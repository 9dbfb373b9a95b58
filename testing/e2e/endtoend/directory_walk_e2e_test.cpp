// The directory library end to end: this test process is a client of the real Tpx, which carries
// every request over TCP to the test messaging server and its SQLite directory. Random directory
// content is walked with every stepping function and cursor class, and each walk must yield the
// sequence a reference model (plain sorting of the stored entries) gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "e2e/provider_env.h"
#include "foundation/char_table.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_dbsync.h"
#include "win32/thread.h"
#include "win32/winuser.h"
#include "tpxclient/smi.h"

namespace {

using namespace std::chrono_literals;

using Ids = std::vector<std::uint32_t>;

// Reads a fixed-size record field up to its terminator, or to its full size if there is none. The
// sizes passed below have to match the arrays in T_CORREL.
std::string S(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
std::string Dom(const T_CORREL& r) { return S(r.domain, 64); }
std::string Cls(const T_CORREL& r) { return S(r.classname, 16); }
std::string Obj(const T_CORREL& r) { return S(r.classvalue, 64); }
std::string Key(const T_CORREL& r) { return S(r.keyname, 16); }
std::string Val(const T_CORREL& r) { return S(r.keyvalue, 64); }

// The messaging server and its directory live in this process, the provider runs as a child, and
// the test itself is the client. entries_ is a second copy of the stored content, from which Model
// computes the expected walks without using the library under test.
class DirectoryWalk : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Content and directory service are in place before the server starts, so the first request
    // already meets the complete directory.
    Seed();
    directory_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    ASSERT_TRUE(tpx::startup("DirectoryWalk", nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    // The DBA functions take no handle, so their state is shared by the whole test process;
    // closing first makes DBA_Init start anew for this test.
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
  }
  void TearDown() override {
    DBA_Exit();
    tpx::clear_user_address();
    // SetUp may have stopped before the client was started, in which case there is nothing to
    // clean up.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  // Random content: a few domains, classes, objects and keys, values drawn from a small set (so
  // that several objects share one) with OEM letters above 0x7F, and some entries marked deleted.
  void Seed() {
    // A fixed seed and plain remainders, instead of a library distribution, give the same content
    // on every run and with every standard library.
    std::mt19937 random(29);
    // TESTSRV is also the beginning of TESTSRV/$SYSTEM, as PHONE is of PHONE.01 below, so a walk
    // that compared only a prefix would run into its neighbour.
    const char* domains[] = {"TESTSRV", "TESTSRV/$SYSTEM", "ZED"};
    const char* classes[] = {"USER", "GROUP", "MASK"};
    const char* objects[] = {"ALICE", "BOB", "CAROL", "DAVE", "EVE", "M\x81LLER", "Z"};
    const char* keys[] = {"NAME", "PHONE", "PHONE.01", "PHONE.02", "MAIL", "A", "ZZ"};
    // "10" sorts before "2" because values are compared as text. The literal with \x81 is split
    // because b and e are hex digits and would otherwise be read as part of the escape.
    const char* values[] = {"", "1", "10", "2", ("\x81" "ber"), "a b", "zz", "\x99l"};
    for (const char* d : domains)
      for (const char* c : classes)
        for (const char* o : objects)
          for (const char* k : keys) {
            // Keeps about half of the 3 * 3 * 7 * 7 = 441 combinations, which leaves gaps in
            // objects and keys for the walks to step over.
            if (random() % 2 != 0) continue;
            T_CORREL r;
            std::strcpy(r.domain, d);
            std::strcpy(r.classname, c);
            std::strcpy(r.classvalue, o);
            std::strcpy(r.keyname, k);
            std::strcpy(r.keyvalue, values[random() % std::size(values)]);
            r.flags = random() % 7 == 0 ? 1 : 0;
            const std::uint32_t id = directory_.Put(r);
            // Reads the record back from the directory because the model needs its a_id and update
            // number, which are not set above.
            entries_.push_back(*directory_.Get(id));
          }
    ASSERT_GT(entries_.size(), 60u);
  }

  // The model: ids of the entries that pass the filter, sorted by the key, hidden ones (flag 1)
  // left out unless `deleted_too`. Never empty for the ranges the tests walk.
  template <typename KeyOf>
  Ids Model(const std::function<bool(const T_CORREL&)>& filter, KeyOf key_of, bool descending = false,
            bool deleted_too = false, int line = __builtin_LINE()) const {
    std::vector<T_CORREL> v;
    for (const auto& r : entries_)
      if ((deleted_too || !(r.flags & 1)) && filter(r)) v.push_back(r);
    // std::string compares characters as unsigned, so letters above 0x7F come after the ASCII
    // ones: "\x81" "ber" follows "zz". The directory has to sort the same way for the walks to
    // match.
    std::stable_sort(v.begin(), v.end(), [&](const T_CORREL& a, const T_CORREL& b) { return key_of(a) < key_of(b); });
    if (descending) std::reverse(v.begin(), v.end());
    Ids ids;
    for (const auto& r : v) ids.push_back(r.a_id);
    // The line defaults to that of the caller, so a failure points to the walk concerned. This is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(ids.empty()) << "line " << line
                              << ": the random content leaves this range empty; a walk would prove nothing";
    return ids;
  }
  // This order and the three below differ in how they rank object, key and value. Each includes
  // object and key, a pair Seed stores at most once per class, so no ties remain. For ALICE/PHONE
  // and BOB/MAIL, this one puts ALICE first, KeyOrder puts BOB first.
  static auto ObjectOrder() { return [](const T_CORREL& r) { return std::tuple(Dom(r), Cls(r), Obj(r), Key(r)); }; }
  static auto ValueOrder() {
    return [](const T_CORREL& r) { return std::tuple(Dom(r), Cls(r), Key(r), Val(r), Obj(r)); };
  }
  static auto KeyOrder() { return [](const T_CORREL& r) { return std::tuple(Dom(r), Cls(r), Key(r), Obj(r)); }; }
  static auto ValueIndexOrder() {
    return [](const T_CORREL& r) { return std::tuple(Dom(r), Cls(r), Val(r), Obj(r), Key(r)); };
  }
  // An empty class or object means no restriction, while the domain is compared whole, so TESTSRV
  // does not take in TESTSRV/$SYSTEM. The strings are captured by value because the filter
  // outlives the call.
  static std::function<bool(const T_CORREL&)> In(std::string d, std::string c = {}, std::string o = {}) {
    return [=](const T_CORREL& r) {
      return Dom(r) == d && (c.empty() || Cls(r) == c) && (o.empty() || Obj(r) == o);
    };
  }

  // Collects ids until the cursor equals a default-constructed one, which stands for the end. The
  // limit of 1000 stops a walk that goes round in circles; it lies above the 441 entries Seed can
  // store, so it cannot cut a correct walk short.
  template <typename Cursor>
  static Ids Walk(Cursor c) {
    Ids ids;
    for (Cursor end; c != end && ids.size() < 1000; ++c) ids.push_back(c->a_id);
    return ids;
  }

  // First of each run of equal keys in an ordered id list.
  template <typename Group>
  Ids FirstOfEach(const Ids& ids, Group group) const {
    // Only neighbours are compared, so the ids have to be sorted with equal groups together:
    // entries of ALICE, ALICE, BOB give the first of ALICE and the one of BOB.
    Ids out;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (i == 0 || group(Find(ids[i])) != group(Find(ids[i - 1]))) out.push_back(ids[i]);
    return out;
  }
  // The id has to be one that Seed stored, as there is no check for a miss. The reference points
  // into entries_, which is not changed after Seed.
  const T_CORREL& Find(std::uint32_t id) const {
    return *std::find_if(entries_.begin(), entries_.end(), [&](const T_CORREL& r) { return r.a_id == id; });
  }

  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  std::vector<T_CORREL> entries_;
  std::unique_ptr<e2e::Child> provider_;
};

TEST_F(DirectoryWalk, CursorsYieldTheModelSequences) {
  const auto all = [](const T_CORREL&) { return true; };
  // Without a domain the class has no effect: the expected sequence is the whole directory, not
  // just USER. The reverse cursor differs, and with a null domain yields nothing.
  EXPECT_EQ(Walk(DBA_ObjectCursor(nullptr, "USER", nullptr, nullptr)), Model(all, ObjectOrder()));
  EXPECT_EQ(Walk(DBA_ObjectCursor("TESTSRV", nullptr, nullptr, nullptr)), Model(In("TESTSRV"), ObjectOrder()));
  EXPECT_EQ(Walk(DBA_ObjectCursor("ZED", "GROUP", nullptr, nullptr)), Model(In("ZED", "GROUP"), ObjectOrder()));
  EXPECT_EQ(Walk(DBA_ObjectCursor("ZED", "USER", "M\x81LLER", nullptr)),
            Model(In("ZED", "USER", "M\x81LLER"), ObjectOrder()));
  EXPECT_EQ(Walk(DBA_ObjectCursorRev("TESTSRV", "USER", nullptr, nullptr)),
            Model(In("TESTSRV", "USER"), ObjectOrder(), true));
  EXPECT_EQ(Walk(DBA_ObjectCursorRev(nullptr, "USER", nullptr, nullptr)), Ids{});

  // One entry exactly, or none.
  const T_CORREL& some = Find(Model(In("TESTSRV", "MASK"), ObjectOrder()).at(0));
  // With all four parts given the cursor stops after the exact match, and a missing key gives an
  // empty walk instead of the next entry.
  EXPECT_EQ(Walk(DBA_ObjectCursor(some.domain, some.classname, some.classvalue, some.keyname)), Ids{some.a_id});
  EXPECT_EQ(Walk(DBA_ObjectCursor(some.domain, some.classname, some.classvalue, "NOKEY")), Ids{});

  EXPECT_EQ(Walk(DBA_ClassObjectCursor("TESTSRV", "USER")),
            FirstOfEach(Model(In("TESTSRV", "USER"), ObjectOrder()), Obj));
  // A prefix of length 0 matches every domain, and each is represented by its first visible entry.
  EXPECT_EQ(Walk(DBA_DomainCursor(0, "")), FirstOfEach(Model(all, ObjectOrder()), Dom));

  const auto in_key = [](std::string d, std::string c, std::string k) {
    return [=](const T_CORREL& r) { return Dom(r) == d && Cls(r) == c && Key(r) == k; };
  };
  EXPECT_EQ(Walk(DBA_ValueCursor("TESTSRV", "USER", "PHONE", nullptr, nullptr)),
            Model(in_key("TESTSRV", "USER", "PHONE"), ValueOrder()));
  EXPECT_EQ(Walk(DBA_ValueCursorRev("TESTSRV", "GROUP", "NAME", nullptr, nullptr)),
            Model(in_key("TESTSRV", "GROUP", "NAME"), ValueOrder(), true));
  // Without a key the walk covers the whole class, ordered by key name first and by value within
  // each key.
  EXPECT_EQ(Walk(DBA_ValueCursor("ZED", "USER", nullptr, nullptr, nullptr)), Model(In("ZED", "USER"), ValueOrder()));
  EXPECT_EQ(Walk(DBA_KeyNameCursor("TESTSRV", "USER", "MAIL", nullptr)),
            Model(in_key("TESTSRV", "USER", "MAIL"), KeyOrder()));

  // Values given in ANSI find the entries stored in OEM (every value the class holds).
  std::set<std::string> values;
  for (const auto& r : entries_)
    if (Dom(r) == "ZED" && Cls(r) == "USER" && !(r.flags & 1) && !Val(r).empty()) values.insert(Val(r));
  ASSERT_GE(values.size(), 3u);
  // Makes sure the content holds a letter that differs between the two character sets; with plain
  // ASCII values the conversion would go untested.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const std::string& v) {
    return std::any_of(v.begin(), v.end(), [](char ch) { return static_cast<unsigned char>(ch) > 0x7F; });
  }));
  for (const std::string& oem : values) {
    char ansi[64];
    CharTable::OemToAnsi(oem.c_str(), ansi);
    // The model compares the stored OEM text while the cursor is given the ANSI form, so the two
    // agree only if the library converts the search value. The record it returns is checked to be
    // ANSI again.
    const auto holds = [oem](const T_CORREL& r) { return Dom(r) == "ZED" && Cls(r) == "USER" && Val(r) == oem; };
    EXPECT_EQ(Walk(DBA_ValueIndexCursor("ZED", "USER", ansi, nullptr, nullptr)), Model(holds, ValueIndexOrder()))
        << oem;
    if (DBA_ValueIndexCursor c("ZED", "USER", ansi, nullptr, nullptr), end; c != end) {
      EXPECT_STREQ(c->keyvalue, ansi);
    }
  }

  EXPECT_EQ(Walk(DBA_IdCursor(0, 0)), Model(all, [](const T_CORREL& r) { return r.a_id; }));
  EXPECT_EQ(Walk(DBA_IdCursor(some.a_id)), Ids{some.a_id});
  const auto by_update = [](const T_CORREL& r) { return r.update; };
  // Going forward by update number also shows entries marked deleted, hence deleted_too; the
  // reverse cursor leaves them out.
  EXPECT_EQ(Walk(DBA_UpdateCursor("ZED")), Model(In("ZED"), by_update, false, true));
  EXPECT_EQ(Walk(DBA_UpdateCursorRev("ZED")), Model(In("ZED"), by_update, true));
  // Exact: at the end unless that change number exists, even when later changes do.
  const Ids zed = Model(In("ZED"), by_update, false, true);
  // The change number of the third entry, so the exact walk from it has to yield the list without
  // its first two.
  const std::uint32_t u = Find(zed.at(2)).update;
  EXPECT_EQ(Walk(DBA_UpdateCursor("ZED", u, true)), Ids(zed.begin() + 2, zed.end()));
  EXPECT_EQ(Walk(DBA_UpdateCursor("ZED", u + 100000, true)), Ids{});
}

TEST_F(DirectoryWalk, SteppingFunctionsYieldTheModelSequences) {
  const auto all = [](const T_CORREL&) { return true; };
  // The stepping functions keep their position in the caller's buffers: each call reads the last
  // entry from them and writes the next one back. Empty strings mean before the first entry.
  char d[64] = "", c[16] = "", o[64] = "", k[16] = "", v[64];
  T_CORREL r;
  Ids ids;
  while (ids.size() < 1000 && DBA_DCorrelNextEntry(d, c, o, k, v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, Model(all, ObjectOrder()));

  // Sets the shared buffers o and k itself, so a walk does not depend on where an earlier one
  // ended. The start position is exclusive: the first entry returned is the one after or before
  // it.
  const auto walk_class = [&](bool forward, const char* start_o, const char* start_k) {
    Ids out;
    std::strcpy(o, start_o);
    std::strcpy(k, start_k);
    while (out.size() < 1000 && (forward ? DBA_DCorrelNextClassEntry("TESTSRV", "USER", o, k, v, &r, 1)
                                         : DBA_DCorrelPrevClassEntry("TESTSRV", "USER", o, k, v, &r, 1)))
      out.push_back(r.a_id);
    return out;
  };
  const Ids users = Model(In("TESTSRV", "USER"), ObjectOrder());
  EXPECT_EQ(walk_class(true, "", ""), users);
  const T_CORREL& last = Find(users.back());
  Ids back = walk_class(false, last.classvalue, last.keyname);
  // The backward walk started on the last entry and so did not return it; it is put in front to
  // compare with the complete reversed list.
  back.insert(back.begin(), last.a_id);
  EXPECT_EQ(back, Model(In("TESTSRV", "USER"), ObjectOrder(), true));
  EXPECT_STREQ(k, "");  // emptied at the end

  // Keys of one object, forwards and back.
  const T_CORREL& first = Find(users.front());
  const Ids keys = Model(In("TESTSRV", "USER", Obj(first)), ObjectOrder());
  ids.clear();
  k[0] = 0;
  while (ids.size() < 1000 && DBA_DCorrelNextObjectKey("TESTSRV", "USER", first.classvalue, k, v, &r, 1))
    ids.push_back(r.a_id);
  EXPECT_EQ(ids, keys);
  ids.clear();
  // k is deliberately not reset: the forward walk over one object leaves it on the last key, and
  // the way back starts before that. Keys A, MAIL, NAME would give MAIL, A.
  while (ids.size() < 1000 && DBA_DCorrelPrevObjectKey("TESTSRV", "USER", first.classvalue, k, v, &r, 1))
    ids.push_back(r.a_id);
  EXPECT_EQ(ids, Ids(keys.rbegin() + 1, keys.rend()));

  // Index 8: the class in (key name, object) order; the objects that have a key.
  ids.clear();
  o[0] = k[0] = 0;
  while (ids.size() < 1000 && DBA_DCorrelNextClassKey("ZED", "GROUP", o, k, v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, Model(In("ZED", "GROUP"), KeyOrder()));
  const auto has_key = [](const T_CORREL& x) { return Dom(x) == "ZED" && Cls(x) == "USER" && Key(x) == "PHONE"; };
  const Ids holders = Model(has_key, KeyOrder());
  ids.clear();
  o[0] = 0;
  while (ids.size() < 1000 && DBA_DCorrelNextObjectWithKey("ZED", "USER", o, "PHONE", v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, holders);
  // As with the keys above, o still names the last holder, so the walk back begins with the one
  // before it.
  ids.clear();
  while (ids.size() < 1000 && DBA_DCorrelPrevObjectWithKey("ZED", "USER", o, "PHONE", v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, Ids(holders.rbegin() + 1, holders.rend()));

  // Index 7: (value, object) pairs of a key, and the distinct values.
  const Ids pairs = Model(has_key, ValueOrder());
  ids.clear();
  // Here the position is the pair of value and object, so both have to be emptied to start at the
  // first pair.
  o[0] = v[0] = 0;
  while (ids.size() < 1000 && DBA_DCorrelFindNextObject("ZED", "USER", o, "PHONE", v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, pairs);
  EXPECT_STREQ(v, "");
  const T_CORREL& top = Find(pairs.back());
  // The forward walk emptied v at its end, so the position has to be set to the last pair again
  // before going back.
  std::strcpy(o, top.classvalue);
  std::strcpy(v, top.keyvalue);
  ids.clear();
  while (ids.size() < 1000 && DBA_DCorrelFindPrevObject("ZED", "USER", o, "PHONE", v, &r, 1)) ids.push_back(r.a_id);
  EXPECT_EQ(ids, Ids(pairs.rbegin() + 1, pairs.rend()));
  ids.clear();
  v[0] = 0;
  char value[64] = "";
  // The first holder of each value greater than the one before (the empty value itself skipped).
  while (ids.size() < 1000 && DBA_DCorrelNextValue("ZED", "USER", "PHONE", value, o, &r, 1)) {
    ids.push_back(r.a_id);
    // The loop moves the position itself: the value just found becomes the lower bound of the next
    // call.
    std::strcpy(value, r.keyvalue);
  }
  // The pairs are sorted by value, then object, so the first of each run is the holder the walk
  // must return. For the values "", "1", "1", "2" that leaves the first "1" and the "2", since
  // nothing greater than the empty start can be empty.
  Ids distinct = FirstOfEach(pairs, Val);
  if (!distinct.empty() && Val(Find(distinct.front())).empty()) distinct.erase(distinct.begin());
  EXPECT_EQ(ids, distinct);

  // Index 35: the entries holding a value.
  const std::string held = Val(Find(Model(In("TESTSRV", "MASK"), ObjectOrder()).at(0)));
  const auto holds = [held](const T_CORREL& x) { return Dom(x) == "TESTSRV" && Cls(x) == "MASK" && Val(x) == held; };
  ids.clear();
  o[0] = k[0] = 0;
  while (ids.size() < 1000 && DBA_DCorrelNextValueEntry("TESTSRV", "MASK", o, k, held.c_str(), &r, 1))
    ids.push_back(r.a_id);
  EXPECT_EQ(ids, Model(holds, ValueIndexOrder()));
}

TEST_F(DirectoryWalk, WritesReadsAndObjectReadsThroughTheProvider) {
  // No domain is passed; the record read back shows that the one given to DBA_Init is used. The
  // functions ending in A take and return ANSI text, so 0xF6 here is stored as 0x94.
  ASSERT_TRUE(DBA_CorrelWriteEntryA("USER", "NEWCOMER", "NAME", "J\xF6rg"));
  char value[64];
  T_CORREL r;
  ASSERT_TRUE(DBA_CorrelReadEntryA("USER", "NEWCOMER", "NAME", value, &r, 1));
  EXPECT_STREQ(value, "J\xF6rg");
  EXPECT_STREQ(r.domain, "TESTSRV");
  EXPECT_STREQ(directory_.Get(r.a_id)->keyvalue, "J\x94rg");  // stored in OEM
  for (const char* key : {"K1", "K2", "K3"}) ASSERT_TRUE(DBA_CorrelWriteEntry("USER", "NEWCOMER", key, key));
  // The result file travels as a file object through the provider.
  T_CORREL records[10];
  // On the way in, count is the capacity of records; on return, the number filled.
  std::uint32_t count = 10;
  // The start key is exclusive: the object has K1, K2, K3 and NAME, and reading from K1 returns
  // the last three.
  ASSERT_TRUE(DBA_CorrelReadObject("USER", "NEWCOMER", "K1", records, &count, 1));
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(records[0].keyname, "K2");
  EXPECT_STREQ(records[1].keyname, "K3");
  EXPECT_STREQ(records[2].keyname, "NAME");
}

// Once a domain is synchronised, the provider's copy answers the walks within it without asking
// the server; walks that reach beyond it (a shorter domain prefix, ids) go to the server whole and
// yield the server's sequences.
TEST_F(DirectoryWalk, TheCopyOfASynchronisedDomainNeverMixesWithTheServer) {
  ASSERT_TRUE(tpx::AplOpenDbSyncInterface(nullptr, tpx::MessageTarget{nullptr, GetCurrentThreadId(), WM_APP}));
  // Has to succeed before the walks, since from here on the provider holds a copy of this one
  // domain and of no other.
  ASSERT_EQ(APL_DbSyncCall(1, "TESTSRV/$SYSTEM"), 1) << tpx::last_error();
  // A wait of 0 ms only looks at requests already received. That is enough because a walk has its
  // answers, and the server therefore its requests, by the time it returns.
  const auto reads_since = [&](std::uint64_t from) {
    return server_.WaitFor(testing_server::IsRequest(SMI_DBA_READ), 0ms, from).has_value();
  };

  std::uint64_t from = server_.NextSequence();
  EXPECT_EQ(Walk(DBA_ObjectCursor("TESTSRV/$SYSTEM", nullptr, nullptr, nullptr)),
            Model(In("TESTSRV/$SYSTEM"), ObjectOrder()));
  // An object missing from the copy is a final answer too: the provider must not turn to the
  // server to make sure.
  EXPECT_EQ(Walk(DBA_ObjectCursor("TESTSRV/$SYSTEM", "USER", "NOBODY", nullptr)), Ids{});  // "not found"
  EXPECT_FALSE(reads_since(from)) << "the copy answers within its domain";

  from = server_.NextSequence();
  EXPECT_EQ(Walk(DBA_ObjectCursor("ZED", nullptr, nullptr, nullptr)), Model(In("ZED"), ObjectOrder()));
  EXPECT_TRUE(reads_since(from)) << "a domain outside the copy is the server's";
  const auto testsrv = [](const T_CORREL& r) { return Dom(r).rfind("TESTSRV", 0) == 0; };
  // The prefix of 7 characters covers both TESTSRV and TESTSRV/$SYSTEM, only the latter of which
  // is in the copy. An answer from the copy alone would lack TESTSRV.
  EXPECT_EQ(Walk(DBA_DomainCursor(7, "TESTSRV")), FirstOfEach(Model(testsrv, ObjectOrder()), Dom));
  EXPECT_EQ(Walk(DBA_IdCursor(0, 0)), Model([](const T_CORREL&) { return true; }, [](const T_CORREL& r) {
              return r.a_id;
            }));
}

}  // namespace
