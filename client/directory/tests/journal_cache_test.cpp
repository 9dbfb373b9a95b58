// Where GetJournalRecord takes a record from, and the kinds of boxes and lists.
#include <gtest/gtest.h>

#include "client_doubles/recording_services.h"
#include "directory/address_book.h"
#include "directory/address_solving.h"
#include "directory/journal_cache.h"
#include "directory/session.h"

namespace {

using directory::JRNREC;

// The file name "entry-file" is a marker that no row below expects: GetJournalRecord must not pass
// on the name stored in a map or journal entry.
JRNREC Entry(std::uint32_t mid, const char* subject, std::uint32_t folder = 0) {
  JRNREC r;
  r.set_u32(directory::jrn::kMid, mid);
  r.set_text(directory::jrn::kSubject, 80, subject);
  r.set_text(directory::jrn::kFileName, 128, "entry-file");
  r.set_u32(directory::jrn::kFolder, folder);
  return r;
}

class JournalCache : public testing::Test {
 protected:
  void SetUp() override {
    directory::RemoveCaches(true);
    directory::SetJournalReader([this](std::uint32_t mid, std::uint8_t* entry, std::uint16_t box) {
      // Logged before the mid is tested, so that reads which fail are counted as well.
      reads.push_back({mid, box});
      if (mid != 77) return false;
      const JRNREC r = Entry(77, "from the journal");
      std::memcpy(entry, r.entry(), directory::kEntrySize);
      return true;
    });
  }
  void TearDown() override {
    // The reader captures this fixture, so it has to be removed before the fixture is destroyed.
    directory::SetJournalReader(nullptr);
    directory::RemoveCaches(true);
  }
  std::vector<std::pair<std::uint32_t, std::uint16_t>> reads;
  directory::SessionState session_;
  // Declared after session_ and so destroyed before it, which keeps the session alive for as long
  // as it is installed.
  directory::ScopedSession installed_{&session_};
};

TEST_F(JournalCache, RecordPrecedence) {
  directory::PutJournalEntry(directory::JournalMap::Inbox, Entry(1, "inbox"));
  directory::PutJournalEntry(directory::JournalMap::Outbox, Entry(1, "outbox"));
  directory::PutJournalEntry(directory::JournalMap::Inbox, Entry(2, "inbox only", 5));
  directory::PutJournalEntry(directory::JournalMap::Outbox, Entry(3, "outbox and pending"));
  directory::EntryBytes pending{};
  std::memcpy(pending.data(), Entry(3, "pending").entry(), pending.size());
  // The pending bytes begin at the entry while kFileName counts from the start of the record,
  // hence the subtraction of kEntry. Ten bytes are the nine characters and the closing zero, which
  // lands on the last letter of the longer "entry-file".
  std::memcpy(pending.data() + directory::jrn::kFileName - directory::jrn::kEntry, "send-file", 10);
  session_.AddPendingSend(3, pending);
  session_.SetMidFile(1, "local-1");

  struct Case {
    std::uint32_t mid, kind;
    bool ok;
    std::uint32_t found;
    const char* subject;
    const char* file;
  };
  // Kind 39 leaves the place open and comes back as the kind of the place that answered: 42 for
  // the outbox or a pending send, 41 for the inbox, 43 for the journal. A journal record asked for
  // as 51 keeps 51.
  const Case cases[] = {
      {1, 39, true, 42, "outbox", "local-1"},  // in both maps: the outbox entry
      {1, 41, true, 41, "inbox", "local-1"},
      {3, 42, true, 42, "pending", "send-file"},  // pending sends first, with their own file name
      {3, 39, true, 42, "pending", "send-file"},
      {2, 39, true, 41, "inbox only", ""},
      {77, 39, true, 43, "from the journal", ""},
      {77, 51, true, 51, "from the journal", ""},
      {78, 41, false, 41, "", ""},
  };
  for (const Case& c : cases) {
    JRNREC r = JRNREC::Ask();
    std::uint32_t found = 0;
    EXPECT_EQ(directory::GetJournalRecord(c.mid, r, c.kind, &found), c.ok) << c.mid << "/" << c.kind;
    if (!c.ok) continue;
    EXPECT_EQ(found, c.found) << c.mid << "/" << c.kind;
    EXPECT_EQ(r.kind(), c.found) << c.mid << "/" << c.kind;
    EXPECT_EQ(r.subject(), c.subject) << c.mid << "/" << c.kind;
    EXPECT_EQ(r.text(directory::jrn::kFileName, 128), c.file) << c.mid << "/" << c.kind;
  }
  // The journal is asked with box 0xFFFF, the outbox kind with box 1.
  JRNREC r;
  directory::GetJournalRecord(90, r, 42);
  // Lookups answered by a pending send or a map leave no trace here. Mid 77 appears twice because
  // the first read is not kept for the second, and 78 is asked for although kind 41 names the
  // inbox.
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {{77, 0xFFFF}, {77, 0xFFFF}, {78, 0xFFFF}, {90, 1}};
  EXPECT_EQ(reads, expected);

  std::uint32_t folder = 9;
  EXPECT_EQ(directory::GetJournalBox(2, &folder), 41u);
  EXPECT_EQ(folder, 5u);
  // The variable still holds 5 from the call before, so the 0 below proves that an entry without a
  // folder overwrites it.
  EXPECT_EQ(directory::GetJournalBox(3, &folder), 42u);
  EXPECT_EQ(folder, 0u);
  EXPECT_EQ(directory::GetJournalBox(4), 43u);
  for (auto [list, kind] : {std::pair{6, 41u}, {7, 41u}, {8, 42u}, {28, 43u}, {9, 39u}})
    EXPECT_EQ(directory::GetListRecordKind(list), kind) << list;

  // Emptying the caches with the journal flag empties the maps.
  directory::RemoveCaches(false);
  EXPECT_TRUE(directory::JournalMapHolds(directory::JournalMap::Inbox, 1));
  directory::RemoveCaches(true);
  EXPECT_FALSE(directory::JournalMapHolds(directory::JournalMap::Inbox, 1));
}

TEST_F(JournalCache, FailedBatchKeepsTheIdsOfLaterBatches) {
  // The second batch fails: only the first 31 ids leave the session and the views.
  int batch = 0;
  std::vector<std::uint16_t> sizes;
  // The 70 ids would go out as 31, 31 and 8. Returning the mode means success and 0 means failure;
  // after the failed second batch the third is not sent.
  directory::SetJournalDeleteSender([&](std::uint16_t mode, std::uint16_t count, const std::uint32_t*) {
    sizes.push_back(count);
    return static_cast<std::uint16_t>(++batch == 2 ? 0 : mode);
  });
  std::vector<std::uint32_t> told;
  directory::SetDeletedIdsListener([&](int, const std::vector<std::uint32_t>& mids) { told = mids; });
  std::vector<std::uint32_t> ids;
  for (std::uint32_t mid = 1; mid <= 70; ++mid) ids.push_back(mid);
  EXPECT_EQ(directory::DeleteJournalEntries(ids, 8, false, true), 31u);
  EXPECT_EQ(sizes, (std::vector<std::uint16_t>{31, 31}));
  EXPECT_EQ(session_.RemovedMids(), std::vector<std::uint32_t>(ids.begin(), ids.begin() + 31));
  EXPECT_EQ(told, session_.RemovedMids());
  // A list kind that deletes nothing.
  EXPECT_EQ(directory::DeleteJournalEntries(ids, 9, false, false), 0u);
  // Both callbacks refer to locals of this test and TearDown does not remove them, so they must go
  // here.
  directory::SetJournalDeleteSender(nullptr);
  directory::SetDeletedIdsListener(nullptr);
}

TEST_F(JournalCache, ContactWindowOfAMessagesPeer) {
  doubles::RecordingApp app;
  client::ScopedServices services(nullptr, &app, nullptr);
  JRNREC in = Entry(10, "from bob");
  in.set_text(directory::jrn::kOriginator, 64, "ZVK:MAILBOX/BOB");
  in.set_text(directory::jrn::kRecipient, 64, "ZVK:MAILBOX/ALICE");
  directory::PutJournalEntry(directory::JournalMap::Inbox, in);
  JRNREC out = Entry(11, "to a stranger");
  out.set_text(directory::jrn::kRecipient, 64, "not an address");
  out.set_text(directory::jrn::kRecipientTransport, 64, "ZVK:SMTP/x@y.z");
  directory::PutJournalEntry(directory::JournalMap::Outbox, out);

  directory::AddressWindowResult r;
  // The originator of an inbox entry, resolved: its id, no window.
  EXPECT_TRUE(directory::OpenAddressWindow(41, 10, r, false, false, false));
  EXPECT_EQ(r.id, "BOB");
  EXPECT_EQ(r.address, "ZVK:MAILBOX/BOB");
  EXPECT_EQ(r.record.subject(), "from bob");
  // Take also empties the log, so each check sees just the calls made since the one before.
  EXPECT_TRUE(app.log.Take().empty());
  // With the open flag its record window opens.
  EXPECT_TRUE(directory::OpenAddressWindow(41, 10, r, false, false, true));
  EXPECT_EQ(app.log.Take(), std::vector<std::string>{"OpenContactWindow(BOB,0,null,null)"});
  // The recipient of an outbox entry that resolves to nobody: the first address kept; a new
  // contact window for it only when asked.
  EXPECT_FALSE(directory::OpenAddressWindow(42, 11, r, false, false, false));
  // The result object is reused, so this also shows that a call returning false still replaces the
  // earlier "ZVK:MAILBOX/BOB".
  EXPECT_EQ(r.address, "not an address");
  EXPECT_TRUE(app.log.Take().empty());
  EXPECT_FALSE(directory::OpenAddressWindow(42, 11, r, true, false, false));
  EXPECT_EQ(app.log.Take(), std::vector<std::string>{"OpenContactWindow(,0,not an address,)"});
  // Neither map holds mid 99 and the reader knows only 77, so there is no peer to open, whatever
  // the flags say.
  EXPECT_FALSE(directory::OpenAddressWindow(41, 99, r, true, false, true));
}

}  // namespace
