// The journal walk answered by the service provider's local copy of the journal instead of the
// server: the walk's requests go, as the provider would take them, to its local store, which
// holds the records of a transfer file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_mailbox/box_reader.h"
#include "dba/directory.h"
#include "directory/journal_record.h"
#include "serviceprovider/local_store.h"
#include "testing/root_fixture.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tsend.h"
#include "tpxclient/wire.h"
#include "win32/timezone.h"

namespace {

namespace fs = std::filesystem;
constexpr char kAlice[] = "ZVK:SYS/ALICE";

sp::LocalStore* g_store = nullptr;
int g_reads = 0;

// The provider's handling of a read: the local copy answers, flattened back for the library.
bool StoreCall(const void* request, void* answer, std::uint32_t) {
  const std::size_t size = SMI_Size(request, SMI_MAX_SIZE);
  if (!size) return false;
  std::unique_ptr<sp::CSmiHdr> h;
  try {
    h = sp::CSmiHdr::FromAppletFlat(request, size);
  } catch (const std::exception&) {
    return false;
  }
  if (!h || h->fields().request_type != SMI_DBA_READ) return false;
  ++g_reads;
  std::unique_ptr<sp::CSmiHdr> local = g_store->read_out(0, *h, {});
  if (!local) return false;  // the provider would ask the server
  local->fields().mode = SMI_ANSWER;
  local->WriteFlat(answer, SMI_MAX_SIZE);
  return true;
}

class JournalWalkStore : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    fs::create_directories(root() / "database");
    store_.storage().Init((root() / "database").string());
    ASSERT_TRUE(store_.open_database());
    g_store = &store_;
    g_reads = 0;
    dba::SetCallForTesting(&StoreCall);
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("SYS", 1));
    tpx::set_user_address("SYS", "ALICE");
  }
  void TearDown() override {
    tpx::clear_user_address();
    DBA_Exit();
    dba::SetCallForTesting(nullptr);
    g_store = nullptr;
    store_.close_database();
    RootTest::TearDown();
  }
  // The records as one transfer file of the journal, applied for server index 0.
  void Apply(const std::vector<t_send>& records) {
    namespace w = tpx::wire;
    std::string file(12, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(file.data());
    w::PutU16(h, 0x1002);
    w::PutU16(h + 2, 1);
    w::PutU16(h + 4, static_cast<std::uint16_t>(records.size()));
    w::PutU32(h + 8, 1);
    for (const t_send& r : records) {
      std::uint8_t head[8] = {};
      w::PutU16(head, 0x1003);
      w::PutU16(head + 2, 1);
      w::PutU16(head + 4, static_cast<std::uint16_t>(t_send::kSize));
      file.append(reinterpret_cast<const char*>(head), sizeof head);
      file.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    const fs::path path = root() / "journal.dat";
    std::ofstream(path, std::ios::binary) << file;
    sp::CSmiHdr answer;
    answer.fields().request_type = SMI_DBA_READ;
    answer.fields().mode = SMI_ANSWER;
    answer.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_FILE, path.c_str(),
                                                   static_cast<std::uint32_t>(file.size())));
    std::uint32_t count = 0;
    store_.read_in(0, answer, count);
    ASSERT_EQ(count, records.size());
  }

  sp::LocalStore store_;
};

// The walk of inbox state 4 in the order of folder and id, skipping another state and another
// recipient, ends after the last entry; each step is one read answered by the copy.
TEST_F(JournalWalkStore, WalksTheLocalCopyInFolderAndIdOrder) {
  struct Walked {
    std::uint32_t mid, folder;
    std::uint16_t state;
    const char* recipient;
  } const walked[] = {{10, 2, 4, kAlice}, {5, 3, 4, kAlice}, {20, 2, 4, kAlice}, {7, 0, 4, kAlice},
                      {8, 0, 3, kAlice},  {9, 1, 4, "ZVK:SYS/BOB"}, {11, 2, 4, kAlice}, {3, 5, 2, kAlice}};
  std::vector<t_send> records;
  for (const Walked& w : walked) {
    t_send r;
    r.set_mid(w.mid);
    r.set_u32(4, w.mid);
    r.set_text(36, 64, "ZVK:SYS/BOB");
    r.set_text(228, 64, w.recipient);
    r.set_u16(1358, w.state);
    r.set_u32(1616, w.folder);
    r.set_subject("message " + std::to_string(w.mid));
    records.push_back(r);
  }
  Apply(records);
  mailbox::SetJournalDateZone(std::nullopt);

  std::vector<std::uint32_t> walk;
  directory::JRNREC r;
  for (std::uint32_t folder = 0, mid = 0; mailbox::JournalNextEntry(kAlice, 4, folder, mid, r, 0xFFFF);) {
    folder = r.u32(directory::jrn::kFolder);
    mid = r.mid();
    walk.push_back(mid);
    EXPECT_EQ(r.subject(), "message " + std::to_string(mid));
  }
  EXPECT_EQ(walk, (std::vector<std::uint32_t>{7, 10, 11, 20, 5}));
  EXPECT_EQ(g_reads, 6);
  EXPECT_FALSE(mailbox::JournalNextEntry("ZVK:SYS/NOBODY", 4, 0, 0, r, 0xFFFF));
  ASSERT_TRUE(mailbox::JournalNextEntry(kAlice, 2, 0, 0, r, 0xFFFF));
  EXPECT_EQ(r.mid(), 3u);
}

}  // namespace
