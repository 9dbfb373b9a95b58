// The journal operations and the read-receipt answer end to end: this test process is a client of
// the real Tpx, which carries the cancel requests and the directory reads and writes to the test
// messaging server.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <cstring>

#include "directory/address_solving.h"
#include "directory/journal_cache.h"
#include "message/message_document.h"
#include "message/message_journal.h"
#include "message/recipients.h"
#include "message/tracking.h"
#include "testing/wait.h"
#include "tpx_directory_test.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_store_forward.h"
#include "win32/byte_order.h"

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;

class MessageE2E : public directory_test::TpxDirectoryTest {
 protected:
  // The cancel requests the server has received, by message id.
  std::vector<std::uint32_t> Stornos() const {
    std::vector<std::uint32_t> mids;
    for (const auto& r : server_.ReceivedMessages()) {
      if (r.message.request_type() != SMI_STORNO) continue;
      const auto* object = r.message.Find(SMI_OBJTAG_STORNO);
      if (object && object->data.size() >= 4)
        mids.push_back(win32::GetLe32(reinterpret_cast<const std::uint8_t*>(object->data.data())));
    }
    return mids;
  }
};

TEST_F(MessageE2E, StornoOfADeliveredEntrySendsNothing) {
  tpx::MessageTarget target;
  target.thread_id = pump_->id();
  target.message = WM_APP + 24;
  ASSERT_TRUE(tpx::AplOpenStoreForwardInterface(nullptr, target));
  std::uint16_t state = 6;  // in the mailbox: finished
  message::JournalServices services = message::JournalServices::Default();
  services.readRecord = [&state](std::uint32_t mid, JRNREC& r, std::uint32_t kind) {
    r = JRNREC{};
    r.set_kind(kind);
    r.set_u32(jrn::kMid, mid);
    r.set_u16(jrn::kTransportState, state);
    return true;
  };
  message::MessageJournal doc(services);
  JRNREC sent;
  sent.set_kind(42);
  sent.set_u32(jrn::kMid, 4242);
  doc.SetRecord(sent);
  EXPECT_EQ(doc.Storno(), 0);
  state = 1;  // still in transfer
  EXPECT_EQ(doc.Storno(), 1);
  ASSERT_TRUE(testing_support::PollUntil([&] { return !Stornos().empty(); }));
  // The pipe keeps the order: a request of the first call would have arrived first.
  EXPECT_EQ(Stornos(), std::vector<std::uint32_t>{4242});
}

TEST_F(MessageE2E, ReadReceiptAnswerInTheUserRecord) {
  const message::ReadReceiptStore store = message::ReadReceiptStore::Default();
  int mode = -1;
  EXPECT_FALSE(message::GetReadReceiptMode(store, "ALICE", mode));
  Put(kPublic, "USER", "ALICE", "NAME", "Alice");
  Put(kPublic, "USER", "ALICE", "READRCPT_MODE", "2");
  directory::RemoveCaches(true);
  ASSERT_TRUE(message::GetReadReceiptMode(store, "ALICE", mode));
  EXPECT_EQ(mode, 2);
  ASSERT_TRUE(message::SetReadReceiptMode(store, "ALICE", 1));
  directory::RemoveCaches(true);
  ASSERT_TRUE(message::GetReadReceiptMode(store, "ALICE", mode));
  EXPECT_EQ(mode, 1);
}

TEST_F(MessageE2E, StoredListsBecomeContactsWithDirectoryNames) {
  Put(kPublic, "USER", "ALICE", "NAME", "Alice Liddell");
  directory::RemoveCaches(true);
  message::RecipientLists lists;
  message::StoredLists stored;
  stored.to = "\"ALICE\" <ZVK:MAILBOX/ALICE>, <ZVK:SMTP/x@y.z>";
  stored.cc = "bob@example.com";
  stored.from = "<ZVK:MAILBOX/CARL>";
  message::LoadStoredLists(lists, stored);
  message::LoadStoredLists(lists, stored);  // read again: not repeated
  ASSERT_EQ(lists.originalTo.size(), 2u);
  EXPECT_TRUE(lists.originalTo[0].IsResolved());
  EXPECT_EQ(lists.originalTo[0].GetName(), "ALICE");
  EXPECT_EQ(lists.toText, "Alice Liddell; x@y.z");
  ASSERT_EQ(lists.originalCc.size(), 1u);
  EXPECT_EQ(lists.ccText, "bob@example.com");
  EXPECT_EQ(lists.from, "<ZVK:MAILBOX/CARL>");
  message::AddRecipient(lists, "ALICE", false);
  ASSERT_EQ(lists.added.size(), 1u);
  EXPECT_EQ(lists.added[0].Database(), 0);
}

TEST_F(MessageE2E, PrivateGroupsExpandThroughTheDirectory) {
  const char* kAliasDomain = "TESTSRV/A1";
  Put(kPublic, "USER", "ALICE", "ALIAS", "A1");
  Put(kAliasDomain, "GROUP", "TEAM", "M1", "ZVK:SMTP/x@y.z");
  Put(kAliasDomain, "GROUP", "TEAM", "M2", "BOB");
  Put(kAliasDomain, "GROUP", "TEAM", "M3", "ZVK:TESTSRV/PGRP:TEAM");  // itself
  Put(kPublic, "USER", "BOB", "PREFERRED", "FAXG3");
  Put(kPublic, "USER", "BOB", "FAXG3", "0301234");
  directory::RemoveCaches(true);
  message::DbaGroupDirectory dir;
  EXPECT_EQ(message::WriteStoredList({{"ZVK:TESTSRV/PGRP:team", "GRP:"}}, "ZVK:TESTSRV/ALICE", dir),
            "\"x@y.z\" <ZVK:SMTP/x@y.z>, \"0301234\" <ZVK:FAXG3/0301234>");
}

// The window's header texts through the journal field formatting and the address book's query of
// the sender against the directory of the test server.
TEST_F(MessageE2E, HeaderTextsNameTheSendersDirectoryEntry) {
  Put(kPublic, "USER", "ALICE", "NAME", "Alice Liddell");
  Put(kPublic, "USER", "ALICE", "SMTP", "alice@example.com");
  directory::RemoveCaches(true);
  JRNREC r;
  r.set_kind(directory::kKindInbox);
  r.set_u32(jrn::kMid, 5151);
  r.set_text(jrn::kOriginator, 64, "ZVK:SMTP/alice@example.com");
  r.set_text(jrn::kSubject, 80, "Tea at four");
  directory::PutJournalEntry(directory::JournalMap::Inbox, r);
  message::MessageDocument doc;
  doc.Journal().SetRecord(r);
  ASSERT_NE(doc.TitleText(), nullptr);
  EXPECT_STREQ(doc.TitleText(), "Tea at four");
  EXPECT_NE(doc.SenderText(), nullptr);
  EXPECT_EQ(doc.SenderContact().GetName(), "ALICE");
  EXPECT_EQ(doc.SenderContact().Database(), 0);
  directory::RemoveJournalEntry(directory::JournalMap::Inbox, 5151);
}

}  // namespace

#endif  // TPX_PROGRAM
