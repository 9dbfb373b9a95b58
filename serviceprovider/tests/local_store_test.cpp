// The local store against a reference model: records applied from transfer files that an
// independent script writes from the record layouts, then random reads and deletes answered by
// both.
#include "serviceprovider/local_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
namespace w = tpx::wire;

// Index layouts as the record descriptions give them: (offset, length, integer).
struct Seg {
  std::uint32_t offset, length;
  bool integer;
};
struct ModelIndex {
  std::uint16_t db, request_index;
  std::vector<Seg> segs;
  bool by_server;  // a client's key is put behind the server index
};
const std::vector<ModelIndex>& ModelIndexes() {
  const Seg srv{10, 2, true}, mid{0, 4, true}, upd{4, 4, true}, org{36, 64, false}, orga{100, 64, false},
      rec{228, 64, false}, suc{758, 2, true}, tim{764, 8, false}, st{1358, 2, true}, box{1616, 4, true},
      dom{36, 64, false}, cls{100, 16, false}, cv{116, 64, false}, kn{180, 16, false}, kv{196, 64, false};
  static const std::vector<ModelIndex> all = {
      {1, 1, {srv, mid}, true},           {1, 16, {srv, upd}, true},          {1, 2, {org, upd}, false},
      {1, 3, {rec, upd}, false},          {1, 13, {srv, suc, upd}, true},     {1, 25, {srv, tim, upd}, true},
      {1, 32, {rec, box, st, st, mid}, false}, {1, 33, {rec, st, st, box, mid}, false},
      {1, 34, {rec, st, st, orga, box, mid}, false},
      {2, 5, {srv, mid}, true},           {2, 14, {srv, upd}, true},          {2, 6, {dom, cls, cv, kn}, false},
      {2, 7, {dom, cls, kn, kv, cv}, false}, {2, 8, {dom, cls, kn, cv}, false}, {2, 31, {dom, upd}, false},
      {2, 35, {dom, cls, kv, cv, kn}, false}};
  return all;
}

Bytes KeyOf(const ModelIndex& x, const Bytes& r) {
  Bytes k;
  for (const Seg& s : x.segs) k.insert(k.end(), r.begin() + s.offset, r.begin() + s.offset + s.length);
  return k;
}
// Numbers big-endian, so that byte order is the index order.
Bytes SortForm(const ModelIndex& x, Bytes k) {
  std::size_t at = 0;
  for (const Seg& s : x.segs) {
    if (s.integer) std::reverse(k.begin() + at, k.begin() + at + s.length);
    at += s.length;
  }
  return k;
}
std::size_t RecLen(std::uint16_t db) { return db == 1 ? 2024 : 268; }

// The store's behaviour, on ordered maps.
class Model {
 public:
  using Id = std::pair<std::uint16_t, std::uint32_t>;  // server, record id
  std::map<Id, Bytes> records[3];

  void Put(std::uint16_t db, const Bytes& r) {
    const Id id{w::GetU16(r.data() + 10), w::GetU32(r.data())};
    auto it = records[db].find(id);
    if (it != records[db].end()) {
      it->second = r;
      return;
    }
    const std::uint16_t flags = w::GetU16(r.data() + 8);
    if (db == 2 ? flags == 1 : (flags & 0x20) != 0) return;
    records[db][id] = r;
  }

  // Ordered views of the indexes: sort key -> record id; built once the records are in, then
  // kept up to date by Change.
  std::map<const ModelIndex*, std::map<Bytes, Id>> views;
  void BuildViews() {
    views.clear();
    for (const ModelIndex& x : ModelIndexes())
      for (const auto& [id, r] : records[x.db]) views[&x][SortForm(x, KeyOf(x, r))] = id;
  }
  // Replaces (or with null removes) a stored record.
  void Change(std::uint16_t db, const Id& id, const Bytes* now) {
    const Bytes before = records[db].at(id);
    for (const ModelIndex& x : ModelIndexes()) {
      if (x.db != db) continue;
      views[&x].erase(SortForm(x, KeyOf(x, before)));
      if (now) views[&x][SortForm(x, KeyOf(x, *now))] = id;
    }
    if (now)
      records[db][id] = *now;
    else
      records[db].erase(id);
  }
};

struct ReadCase {
  const ModelIndex* index;
  Bytes key;  // as the client sends it
  std::uint16_t mask, max_count, match, flags, direction;
};

// What the model answers: nullopt = not answered locally; else the records (one-record and count
// forms as lists too).
std::optional<std::vector<Bytes>> ModelRead(const Model& m, std::uint16_t server, const ReadCase& c, int& form) {
  const ModelIndex& x = *c.index;
  Bytes key = c.key;
  std::uint16_t flags = c.flags, match = c.match;
  if (x.by_server) {
    key.insert(key.begin(), {static_cast<std::uint8_t>(server), static_cast<std::uint8_t>(server >> 8)});
    match += 2;
    if (flags & 0x4) flags = (flags & ~0x4) | 0x2;
  }
  const bool back = flags & 0x40, fwd = flags & 0x80, count = flags & 0x100;
  flags &= ~0x1C0;
  form = (flags & 0x30) == 0x10 ? 0 : count ? 1 : 2;
  const auto& view = m.views.at(&x);
  const auto rec = [&](auto it) -> const Bytes& { return m.records[x.db].at(it->second); };
  const std::size_t ml = std::min<std::size_t>(match, key.size());
  const auto check = [&](const Bytes& k) {
    return (flags & 3) == 0 || (flags & 4) || std::equal(k.begin(), k.begin() + ml, key.begin());
  };
  const auto hidden = [&](const Bytes& r) { return c.mask && (w::GetU16(r.data() + 8) & c.mask) == c.mask; };
  const Bytes sort = SortForm(x, key);
  auto step = [&](std::map<Bytes, Model::Id>::const_iterator it, bool forward) {
    if (forward) return it == view.end() ? view.end() : std::next(it);
    return it == view.begin() ? view.end() : std::prev(it);
  };
  std::map<Bytes, Model::Id>::const_iterator at = view.find(sort);
  if (at != view.end()) {
    if (fwd || back) {
      do at = step(at, fwd); while (at != view.end() && hidden(rec(at)));
    }
    if (at != view.end() && !check(SortForm(x, at->first))) at = view.end();
  } else if (flags & 6) {
    at = c.direction == 1 ? view.upper_bound(sort) : (view.lower_bound(sort) == view.begin() ? view.end() : std::prev(view.lower_bound(sort)));
    if (at != view.end() && (flags & 2) && !(flags & 4) &&
        !std::equal(key.begin(), key.begin() + ml, SortForm(x, at->first).begin()))
      at = view.end();
  }
  std::vector<Bytes> out;
  std::optional<std::uint32_t> last;
  while (at != view.end() && out.size() < c.max_count) {
    const std::uint32_t id = w::GetU32(rec(at).data());
    if (!hidden(rec(at)) && !(last && *last == id)) {
      out.push_back(rec(at));
      last = id;
    }
    if (out.size() >= c.max_count) break;
    at = step(at, c.direction == 1);
    if (at != view.end() && !check(SortForm(x, at->first))) break;
  }
  if (out.empty() && x.db == sp::kDbJournal) return std::nullopt;  // asked from the server instead
  return out;  // a directory miss is an answer: "not found"
}

std::unique_ptr<sp::CSmiHdr> ReadRequest(const ReadCase& c) {
  Bytes body(20);
  const std::uint16_t head[] = {0x1011, c.index->db, c.index->request_index, static_cast<std::uint16_t>(c.key.size()),
                                static_cast<std::uint16_t>(RecLen(c.index->db)), c.mask, c.max_count, c.match,
                                c.flags, c.direction};
  for (int i = 0; i < 10; ++i) w::PutU16(body.data() + 2 * i, head[i]);
  body.insert(body.end(), c.key.begin(), c.key.end());
  auto h = std::make_unique<sp::CSmiHdr>();
  h->fields().request_type = SMI_DBA_READ;
  h->fields().mode = SMI_REQUEST;
  h->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, body.data(),
                                             static_cast<std::uint32_t>(body.size())));
  return h;
}

std::unique_ptr<sp::CSmiHdr> DeleteRequest(std::uint16_t set, const std::vector<std::uint32_t>& mids) {
  Bytes body(16 + 4 * mids.size());
  const std::uint16_t head[] = {0x1011, 1, 1, 4, 2024, set, static_cast<std::uint16_t>(mids.size()), 0};
  for (int i = 0; i < 8; ++i) w::PutU16(body.data() + 2 * i, head[i]);
  for (std::size_t i = 0; i < mids.size(); ++i) w::PutU32(body.data() + 16 + 4 * i, mids[i]);
  auto h = std::make_unique<sp::CSmiHdr>();
  h->fields().request_type = SMI_DBA_DELETE;
  h->fields().mode = SMI_REQUEST;
  h->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBADEL, SMI_OBJTYPE_DATA, body.data(),
                                             static_cast<std::uint32_t>(body.size())));
  return h;
}

// The records of an answer in the form the request asked for.
std::vector<Bytes> AnswerRecords(const sp::CSmiHdr& answer, std::uint16_t db, int form) {
  const sp::CSmiObj* o = answer.FindObject(SMI_OBJTAG_DBAREAD);
  EXPECT_NE(o, nullptr);
  if (!o) return {};
  std::vector<Bytes> out;
  if (form == 0) {
    EXPECT_FALSE(o->is_file());
    if (!o->payload().empty()) out.emplace_back(o->payload().begin(), o->payload().end());
    return out;
  }
  std::string bytes;
  if (form == 1) {
    bytes = o->payload();
  } else {
    EXPECT_TRUE(o->is_file());
    std::ifstream in(o->payload(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.size(), o->length());
    std::remove(o->payload().c_str());
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return out;
  EXPECT_EQ(w::GetU16(p), 0x1002);
  EXPECT_EQ(w::GetU16(p + 2), db);
  const std::uint16_t n = w::GetU16(p + 4);
  if (form == 1) return std::vector<Bytes>(n);
  std::size_t at = 12;
  for (std::uint16_t i = 0; i < n && at + 8 <= bytes.size(); ++i) {
    EXPECT_EQ(w::GetU16(p + at), 0x1003);
    const std::size_t len = w::GetU16(p + at + 4);
    out.emplace_back(p + at + 8, p + at + 8 + std::min(len, bytes.size() - at - 8));
    at += 8 + len;
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

// Records compared without the delete stamps (local time of the delete).
Bytes Unstamped(Bytes r) {
  if (r.size() >= 36) {
    std::fill(r.begin() + 12, r.begin() + 20, 0);
    std::fill(r.begin() + 28, r.begin() + 36, 0);
  }
  return r;
}

std::unique_ptr<sp::CSmiHdr> TransferAnswer(const std::string& path) {
  auto h = std::make_unique<sp::CSmiHdr>();
  h->fields().request_type = SMI_DBA_READ;
  h->fields().mode = SMI_ANSWER;
  h->AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_FILE, path.c_str(),
                                             static_cast<std::uint32_t>(fs::file_size(path))));
  return h;
}

class LocalStoreTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    dir_ = root() / "database";
    fs::create_directories(dir_);
    store_.storage().Init(dir_.string());
    store_.set_answer_directory_reads(true);
    ASSERT_TRUE(store_.open_database());
  }
  void TearDown() override {
    store_.close_database();
    RootTest::TearDown();
  }
  // Runs the transfer-file writer; the listing lines "file server".
  std::vector<std::pair<std::string, std::uint16_t>> WriteTransferFiles(const std::string& args) {
    const fs::path out = root() / "transfer";
    const std::string command = "/usr/bin/python3 " VELDRA_SOURCE_DIR "/serviceprovider/tests/transfer_files.py " +
                                out.string() + " " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << "needs python3 (Debian package python3)";
    std::vector<std::pair<std::string, std::uint16_t>> files;
    std::ifstream list(out / "files.txt");
    std::string name;
    int server = 0;
    while (list >> name >> server) files.emplace_back((out / name).string(), static_cast<std::uint16_t>(server));
    return files;
  }

  fs::path dir_;
  sp::LocalStore store_;
};

// Reads the records of a transfer file the way the model takes them.
void ApplyToModel(Model& m, const std::string& path, std::uint16_t server) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint16_t db = w::GetU16(p + 2), n = w::GetU16(p + 4);
  std::size_t at = 12;
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::size_t len = w::GetU16(p + at + 4);
    Bytes r(p + at + 8, p + at + 8 + len);
    w::PutU16(r.data() + 10, server);
    m.Put(db, r);
    at += 8 + len;
  }
}

TEST_F(LocalStoreTest, RandomRecordsReadsAndDeletesAgreeWithTheModel) {
  const auto files = WriteTransferFiles("20261217 10000");
  ASSERT_FALSE(files.empty());
  Model model;
  std::uint32_t total = 0;
  for (const auto& [path, server] : files) {
    ApplyToModel(model, path, server);
    std::uint32_t count = 0;
    auto answer = TransferAnswer(path);
    store_.read_in(server, *answer, count);
    total += count;
    EXPECT_FALSE(fs::exists(path)) << "a transfer file is removed once applied";
  }
  ASSERT_EQ(total, 10000u);
  model.BuildViews();

  std::mt19937 rng(4711);
  const auto pick = [&](auto n) { return static_cast<decltype(n)>(rng() % n); };
  const std::uint16_t flag_sets[] = {0x11, 0x12, 0x21, 0x22, 0x24, 0x20, 0xA2, 0x62, 0x122, 0x124, 0x51, 0x91, 0x14, 0x10};
  const std::uint16_t masks[] = {0, 0, 0x4, 0x10, 0x2, 0xFFFF};
  const std::uint16_t sets[] = {0xFFFF, 0x2, 0x4, 0x1};
  int answered = 0, forwarded = 0, deletes = 0;
  for (int op = 0; op < 1000; ++op) {
    const std::uint16_t server = pick(5u) == 0 ? 5 : 3;
    if (op % 5 == 4) {
      // Journal delete by message ids, some of which are not stored.
      std::vector<std::uint32_t> mids;
      for (int i = 0, n = 1 + pick(4); i < n; ++i) mids.push_back((server == 5 ? 10000u : 0u) + 1 + pick(6500u));
      const std::uint16_t set = sets[pick(4u)];
      auto request = DeleteRequest(set, mids);
      EXPECT_EQ(store_.delete_out(server, *request), set == 0xFFFF);
      for (std::uint32_t mid : mids) {
        auto it = model.records[1].find({server, mid});
        if (it == model.records[1].end()) continue;
        Bytes r = it->second;
        const std::uint16_t flags = w::GetU16(r.data() + 8) | set;
        w::PutU16(r.data() + 8, flags);
        if (set & 0x2) w::PutU16(r.data() + 1358, 4);
        model.Change(1, {server, mid}, flags == 0xFFFF ? nullptr : &r);
      }
      ++deletes;
      continue;
    }
    const auto& all = ModelIndexes();
    const ModelIndex& x = all[pick(all.size())];
    ReadCase c{&x, {}, masks[pick(std::size(masks))], static_cast<std::uint16_t>(1 + pick(30u)), 0,
               flag_sets[pick(std::size(flag_sets))], static_cast<std::uint16_t>(1 + pick(2u))};
    // A key of a stored record, changed a little or not at all.
    const auto& recs = model.records[x.db];
    auto it = recs.begin();
    std::advance(it, pick(recs.size()));
    Bytes key = KeyOf(x, it->second);
    if (x.by_server) key.erase(key.begin(), key.begin() + 2);
    switch (pick(4u)) {
      case 0: key.back() ^= 1; break;
      case 1: key[key.size() / 2] += 1; break;
      default: break;
    }
    c.key = key;
    c.match = static_cast<std::uint16_t>(pick(key.size() + 1));
    SCOPED_TRACE("op " + std::to_string(op) + " db " + std::to_string(x.db) + " index " +
                 std::to_string(x.request_index) + " flags " + std::to_string(c.flags));
    int form = 0;
    const auto expected = ModelRead(model, server, c, form);
    auto answer = store_.read_out(server, *ReadRequest(c));
    ASSERT_EQ(answer != nullptr, expected.has_value());
    if (!answer) {
      ++forwarded;
      continue;
    }
    ++answered;
    std::vector<Bytes> got = AnswerRecords(*answer, x.db, form);
    std::vector<Bytes> want = *expected;
    if (form == 0 && want.size() != 1) want.clear();  // one-record answers carry exactly one
    ASSERT_EQ(got.size(), want.size());
    if (form == 1) continue;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Unstamped(got[i]), Unstamped(want[i])) << "record " << i;
  }
  EXPECT_GT(answered, 300);
  EXPECT_GT(forwarded, 50);
  EXPECT_EQ(deletes, 200);
}

// With the synchronised domains known, the copy answers only what stays within one of them (a
// miss there is "not found") and exact id reads it finds; the rest goes to the server whole.
TEST_F(LocalStoreTest, DirectoryReadsStayInTheSynchronisedDomains) {
  Model model;
  for (const auto& [path, server] : WriteTransferFiles("52 600")) {
    ApplyToModel(model, path, server);
    std::uint32_t count = 0;
    store_.read_in(server, *TransferAnswer(path), count);
  }
  // "ORG" is synchronised, "ORG/SALES" (which its prefix also matches) is not; "EMPTY" is
  // synchronised but the copy holds nothing of it.
  const auto synchronised = [](const std::string& domain) { return domain == "ORG" || domain == "EMPTY"; };
  std::uint32_t org_id = 0;
  for (const auto& [id, record] : model.records[sp::kDbCorrel])
    if (id.first == 3 && std::string(reinterpret_cast<const char*>(record.data() + 36)) == "ORG") org_id = id.second;
  ASSERT_NE(org_id, 0u);
  const auto& indexes = ModelIndexes();
  const auto index = [&](std::uint16_t db, std::uint16_t n) {
    return &*std::find_if(indexes.begin(), indexes.end(),
                          [&](const ModelIndex& x) { return x.db == db && x.request_index == n; });
  };
  const auto domain_key = [](const char* domain, std::size_t size) {
    Bytes key(size, 0);
    std::memcpy(key.data(), domain, std::strlen(domain));
    return key;
  };
  const auto id_key = [](std::uint32_t id) {
    Bytes key(4);
    w::PutU32(key.data(), id);
    return key;
  };
  struct Case {
    const char* what;
    ReadCase read;
    bool answered;
  } cases[] = {
      {"walk within a synchronised domain", {index(2, 6), domain_key("ORG", 160), 1, 1, 64, 0x92, 1}, true},
      {"missing object of a synchronised domain", {index(2, 6), domain_key("ORG", 160), 1, 1, 160, 0x11, 1}, true},
      {"domain prefix that reaches other domains", {index(2, 6), domain_key("ORG", 160), 1, 1, 3, 0x92, 1}, false},
      {"open read from a synchronised domain", {index(2, 6), domain_key("ORG", 160), 1, 1, 64, 0x14, 1}, false},
      {"domain not synchronised", {index(2, 6), domain_key("ORG/SALES", 160), 1, 1, 64, 0x92, 1}, false},
      {"synchronised domain the copy lacks", {index(2, 7), domain_key("EMPTY", 224), 1, 1, 64, 0x12, 1}, false},
      {"stored id", {index(2, 5), id_key(org_id), 1, 1, 4, 0x11, 1}, true},
      {"id the copy lacks", {index(2, 5), id_key(9999), 1, 1, 4, 0x11, 1}, false},
      {"walk by id", {index(2, 5), id_key(0), 1, 1, 0, 0x94, 1}, false},
  };
  for (const Case& c : cases) {
    auto answer = store_.read_out(3, *ReadRequest(c.read), synchronised);
    EXPECT_EQ(answer != nullptr, c.answered) << c.what;
    if (!answer) continue;
    EXPECT_EQ(answer->fields().status, sp::kSmiStatusOk) << c.what;  // a miss is an answer too
    answer->DeleteFiles();
  }
}

TEST_F(LocalStoreTest, ServerIndexesAndGuidsAreInternalRecords) {
  EXPECT_EQ(store_.server_index("ALPHA"), 0);
  EXPECT_EQ(store_.server_index("BETA"), 1);
  EXPECT_EQ(store_.server_index("ALPHA"), 0);
  EXPECT_EQ(store_.local_dbguid("ALPHA"), "");
  EXPECT_TRUE(store_.set_local_dbguid("ALPHA", "{1234}"));
  EXPECT_TRUE(store_.set_local_dbguid("ALPHA", "{5678}"));
  EXPECT_EQ(store_.local_dbguid("ALPHA"), "{5678}");
  EXPECT_EQ(store_.local_dbguid("BETA"), "");
  // They survive a close and reopen, and a new server still gets the next index.
  store_.close_database();
  ASSERT_TRUE(store_.open_database());
  EXPECT_EQ(store_.server_index("GAMMA"), 2);
  EXPECT_EQ(store_.local_dbguid("ALPHA"), "{5678}");

  // The GUID request and its answer.
  auto request = sp::LocalStore::build_guid_request();
  EXPECT_EQ(SmiHeader::Text(request->fields().third_address), "$TPX");
  EXPECT_EQ(request->FindObject(SMI_OBJTAG_DBAREAD)->payload().size(), 180u);
  sp::CSmiHdr answer;
  std::uint8_t r[268] = {};
  std::strcpy(reinterpret_cast<char*>(r + 36), "$GLOBAL");
  std::strcpy(reinterpret_cast<char*>(r + 100), "GLOBALLY");
  std::strcpy(reinterpret_cast<char*>(r + 116), "UNIQUE");
  std::strcpy(reinterpret_cast<char*>(r + 180), "ID");
  std::strcpy(reinterpret_cast<char*>(r + 196), "{abcd}");
  answer.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, r, 268));
  std::string guid;
  EXPECT_TRUE(sp::LocalStore::check_guid(guid, answer));
  EXPECT_EQ(guid, "{abcd}");
}

TEST_F(LocalStoreTest, ServerUpdateIdsFarAboveTheLocalOnesAskForAnErase) {
  const auto files = WriteTransferFiles("7 300 --journal-only");
  ASSERT_EQ(files.size(), 3u);
  std::uint32_t count = 0;
  EXPECT_GT(store_.read_in(3, *TransferAnswer(files[0].first), count), 0u);
  EXPECT_FALSE(store_.erase_requested());
  // A page whose first update id jumps by more than 500000000, and one with the highest id.
  for (std::uint32_t first : {900000000u, 0xFFFFFFFFu}) {
    store_.clear_erase_request();
    std::fstream f(files[1].first, std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t u[4];
    w::PutU32(u, first);
    f.seekp(12 + 8 + 4);
    f.write(reinterpret_cast<const char*>(u), 4);
    f.close();
    fs::copy_file(files[1].first, files[1].first + ".keep", fs::copy_options::overwrite_existing);
    store_.read_in(3, *TransferAnswer(files[1].first), count);
    EXPECT_TRUE(store_.erase_requested()) << first;
    fs::rename(files[1].first + ".keep", files[1].first);
  }
  // A bad record tag ends the file with result 0.
  std::fstream f(files[2].first, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(12 + 8 + 2024);
  f.write("\0\0", 2);
  f.close();
  EXPECT_EQ(store_.read_in(3, *TransferAnswer(files[2].first), count), 0u);
}

}  // namespace
