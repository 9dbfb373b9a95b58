// The message lists built from the maps, the MidText values (read back by Python's configparser)
// and the autopreview with its cache and its one-time open or fetch.
#include <gtest/gtest.h>

#include "client_mailbox/message_lists.h"
#include "directory/session.h"
#include "mailbox_fixture.h"

namespace mailbox_test {
namespace {

using directory::JournalMap;
using directory::JRNREC;
namespace jrn = directory::jrn;

// The read flag is preset to 1 so that a record counts as read unless the caller overwrites it,
// which keeps it out of the kFilterUnread list.
JRNREC Record(std::uint32_t mid, std::uint32_t kind) {
  JRNREC r;
  r.set_kind(kind);
  r.set_u32(jrn::kMid, mid);
  r.set_u32(jrn::kReadFlags, 1);
  return r;
}

// The ids keep the order of the items, so comparing the result with an expected vector checks the
// sorting of a list as well as its members.
std::vector<std::uint32_t> Mids(const std::vector<std::unique_ptr<CFileObject>>& items) {
  std::vector<std::uint32_t> out;
  for (const auto& i : items) out.push_back(i->Mid());
  return out;
}

class MessageLists : public MailboxTest {
 protected:
  // The walker and the opener are lambdas that hold references to locals of the test body, so they
  // must be unset once that body has returned. The preview cache outlives a test too, and both
  // autopreview tests expect their first id at index 0, which needs an empty cache.
  void TearDown() override {
    mailbox::SetJournalWalker(nullptr);
    mailbox::SetPreviewOpener(nullptr);
    mailbox::ClearAutopreviewCache();
    MailboxTest::TearDown();
  }
};

TEST_F(MessageLists, FillMidListFiltersEachListKind) {
  directory::SessionState dir;
  directory::ScopedSession scoped(&dir);
  // The flags given here replace the preset 1 from Record, so passing 0 is what makes message 11
  // unread.
  const auto inbox = [](std::uint32_t mid, std::uint32_t folder, std::uint32_t flags, std::uint16_t subKind) {
    JRNREC r = Record(mid, directory::kKindInbox);
    r.set_u32(jrn::kFolder, folder);
    r.set_u32(jrn::kReadFlags, flags);
    r.set_u16(jrn::kSubKind, subKind);
    directory::PutJournalEntry(JournalMap::Inbox, r);
  };
  inbox(11, 3, 0, 0);          // unread
  // The shift binds tighter than the or, so this sets bit 0 (read) and bit 27. Only the second
  // makes 12 the sole hit of kFilterFlagged.
  inbox(12, 3, 1 | 1u << 27, 0);  // read, flagged
  inbox(13, 1, 1, 2);          // folder 1 of sub kind 2
  inbox(14, 1, 1, 0);          // folder 1 of another sub kind
  inbox(15, 0, 1, 0);          // from the group TEAM (resolved without a directory read)
  inbox(16, 0, 1, 0);          // from the group OTHER
  // The originator is added by reading the stored entry, changing the copy and putting it back
  // under the same id. List 9 then has to show 15 once and leave 16 out.
  for (const auto& [mid, from] : {std::pair{15u, "ZVK:TESTSRV/GRP:TEAM"}, std::pair{16u, "ZVK:TESTSRV/GRP:OTHER"}}) {
    JRNREC r;
    ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, mid, r));
    r.set_text(jrn::kOriginator, 64, from);
    directory::PutJournalEntry(JournalMap::Inbox, r);
  }
  const auto outbox = [](std::uint32_t mid, std::uint16_t state, std::uint32_t entryFlags) {
    JRNREC r = Record(mid, directory::kKindOutbox);
    r.set_u16(jrn::kTransportState, state);
    r.set_u32(jrn::kEntryFlags, entryFlags);
    directory::PutJournalEntry(JournalMap::Outbox, r);
  };
  // Each row lands in at most one of the state lists: 21 in list 8, 22 in list 64, and 23 in list
  // 63 although its state equals that of 22, because the mark 0x2000 decides. State 7 keeps 24 out
  // of all three, so only the contact list can show it.
  outbox(21, 2, 0);       // finished
  outbox(22, 1, 0);       // still open
  outbox(23, 1, 0x2000);  // marked
  outbox(24, 7, 0);       // in no outbox list; to the list TEAM
  {
    JRNREC r;
    ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Outbox, 24, r));
    r.set_text(jrn::kRecipient, 64, "ZVK:TESTSRV/LST:TEAM");
    directory::PutJournalEntry(JournalMap::Outbox, r);
  }
  // The pending send 90 is entered twice, as bytes in the directory session and as an id in the
  // mailbox session. List 64 must show it after the journal entry 22, and it is the only item
  // whose Pending() is true.
  directory::EntryBytes pending{};
  pending[0] = 90;
  dir.AddPendingSend(90, pending);
  session_->SetPendingSendIds({90});
  // Of the values used, 1 in the map and 2 in the walk appear in list 28, while 0x11 and 0x22 do
  // not. That leaves 41 and 43 from the walk, followed by 31 from the map.
  const auto deleted = [](std::uint32_t mid, std::uint16_t by) {
    JRNREC r = Record(mid, directory::kKindJournal);
    r.set_u16(jrn::kDeletedBy, by);
    return r;
  };
  directory::PutJournalEntry(JournalMap::JournalView, deleted(31, 1));
  directory::PutJournalEntry(JournalMap::JournalView, deleted(32, 0x11));
  const std::vector<JRNREC> walk = {deleted(41, 2), deleted(42, 0x22), deleted(43, 2 | 0)};
  // The walker acts as a cursor: it receives the id returned last and answers with the entry after
  // it. Id 0 gives 41, 41 gives 42, 42 gives 43, and 43 matches nothing, so false ends the walk.
  // An entry that the list filters out, such as 42, must still be passed back as the cursor or 43
  // would not be reached.
  mailbox::SetJournalWalker([&](const std::string& user, int kind, std::uint32_t, std::uint32_t mid, JRNREC& out,
                                std::uint16_t box) {
    EXPECT_EQ(user, kAlice);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(box, 0xFFFF);
    // The first entry is matched against 0 because it has no predecessor to read the id from.
    for (std::size_t i = 0; i < walk.size(); ++i)
      if (mid == (i == 0 ? 0 : walk[i - 1].mid())) {
        out = walk[i];
        return true;
      }
    return false;
  });

  struct Case {
    int kind;
    std::uint32_t folder, flags;
    std::vector<std::uint32_t> mids;
    std::string contact = {};
  };
  // Folder 0 with a filter flag finds 11 and 12 although both lie in folder 3, so 0 does not
  // restrict the folder there. Folder 1 yields 13 but not 14, which differs only in its sub kind.
  // List 9 joins inbox and outbox entries for one contact and stays empty without a contact name.
  const Case cases[] = {{7, 3, 0, {11, 12}},      {7, 0, mailbox::kFilterUnread, {11}},
                        {7, 0, mailbox::kFilterFlagged, {12}}, {7, 1, 0, {13}},
                        {8, 0, 0, {21}},           {63, 0, 0, {23}},
                        {64, 0, 0, {22, 90}},      {28, 0, 0, {41, 43, 31}},
                        {9, 0, 0, {15, 24}, "TEAM"}, {9, 0, 0, {}, ""},
                        {5, 0, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "list " << c.kind << " folder " << c.folder << " flags " << c.flags);
    std::vector<std::unique_ptr<CFileObject>> items;
    items.push_back(std::make_unique<CFileObject>(41, 1, 0));  // emptied first
    mailbox::FillMidList(c.kind, c.folder, 4, items, c.contact, c.flags);
    EXPECT_EQ(Mids(items), c.mids);
    for (const auto& i : items) {
      // List 9 mixes both boxes, so the expected kind depends on the id: 15 is below 20 and comes
      // from the inbox (41), 24 from the outbox (42).
      const bool fromInbox = c.kind == 7 || (c.kind == 9 && i->Mid() < 20);
      EXPECT_EQ(i->kind, fromInbox ? 41u : c.kind == 28 ? 43u : 42u);
      EXPECT_EQ(i->Pending(), i->Mid() == 90);
      // This has to be an ASSERT, since std::get on the next line throws when the variant holds
      // another type.
      ASSERT_TRUE(std::holds_alternative<std::uint32_t>(i->sort));  // column 4: the message id
      EXPECT_EQ(std::get<std::uint32_t>(i->sort), i->Mid());
      if (c.kind == 7) { EXPECT_EQ(i->key, std::to_string(c.kind == 7 && i->Mid() >= 13 ? 1 : 3)); }
    }
  }
  // Column -1 asks for no sort value, so the variant stays at monostate while the same two
  // messages are still listed.
  std::vector<std::unique_ptr<CFileObject>> unsorted;
  mailbox::FillMidList(7, 3, -1, unsorted, "", 0);
  ASSERT_EQ(unsorted.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(unsorted[0]->sort));
  EXPECT_NE(Trace().find("End fill mid list"), std::string::npos);
}

// MidText values as written, as Python's configparser reads them back, and as the autopreview
// shows them; the inbox copy remembers the content type.
TEST_F(MessageLists, MidTextValuesReadBackAndShown) {
  struct Case {
    std::uint32_t mid;
    std::string content;
    std::uint32_t format;
    std::string value, shown;
    int type;
  };
  // In the first row the leading blanks vanish, the empty line becomes a literal backslash and r,
  // and the single newline becomes a space. The preview turns the backslash pair into a real
  // newline. The second row ends after the fourth paragraph break, so e and f are lost. In the
  // last row 3000 letters are cut to 1599 after the prefix, and the preview shows 1596 of them.
  const Case cases[] = {
      {1, " \t Hello\r\n\r\nWorld\nagain", 4, "txt:Hello\\rWorld again", "Hello\nWorld again", 4},
      {2, "a\n\nb\n\nc\n\nd\n\ne\n\nf", 2, "txt:a\\rb\\rc\\rd\\r", "a\nb\nc\nd\n", 4},
      {3, "ignored", 64, "wav:", "<voice-mail>", 64},
      {4, "ignored", 0x10000000, "wav:", "<voice-mail>", 64},
      {5, "ignored", 16, "fax:", "<fax>", 16},
      {6, "ignored", 2048, "2048", "<?>", 0x40000},
      {7, std::string(3000, 'y'), 512, "txt:" + std::string(1599, 'y'), std::string(1596, 'y'), 4},
  };
  for (const Case& c : cases) {
    JRNREC r = Record(c.mid, directory::kKindInbox);
    // The inbox entry must exist before the text is stored, because the end of the test looks it
    // up to find the content type in it.
    directory::PutJournalEntry(JournalMap::Inbox, r);
    const std::filesystem::path file = root() / ("content" + std::to_string(c.mid));
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before StoreMidText opens the file. Binary mode keeps the \r\n pairs as written.
    std::ofstream(file, std::ios::binary) << c.content;
    ASSERT_TRUE(mailbox::StoreMidText(file.string(), c.mid, c.format));
  }
  // Interpolation is off so that a percent sign in a value would be taken literally, and latin-1
  // can decode any byte.
  const std::string json = testing_support::RunPython(
      "import configparser, json\n"
      "p = configparser.ConfigParser(interpolation=None)\n"
      "p.read(r'" + session_->SettingsFile() + "', encoding='latin-1')\n"
      "print(json.dumps(dict(p['MidText'])))\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mid);
    std::string expectJson = "\"" + std::to_string(c.mid) + "\": \"";
    // json.dumps doubles each backslash, so the expected text does the same. The closing quote
    // added in the search makes a value that runs on too long fail.
    for (char ch : c.value) expectJson += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_NE(json.find(expectJson + "\""), std::string::npos) << json;
    std::string text;
    int index = -1;
    EXPECT_EQ(mailbox::GetAutopreviewText(c.mid, text, index), c.type);
    EXPECT_EQ(text, c.shown);
    // The ids run from 1 without gaps and each is previewed once, so message n sits at cache index
    // n - 1.
    EXPECT_EQ(index, static_cast<int>(c.mid) - 1);
    JRNREC r;
    ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, c.mid, r));
    EXPECT_EQ(r.u32(jrn::kSpare), c.type == 0x40000 ? 0u : static_cast<std::uint32_t>(c.type));
  }
}

// The cache keeps the 40 most recent; an id without a value is opened or fetched once.
TEST_F(MessageLists, AutopreviewCacheAndOneTimeFetch) {
  const std::filesystem::path file = root() / "voice";
  std::ofstream(file) << "x";
  // The loop stores 41 messages, 100 to 140, one more than the cache holds. The last one pushes
  // out 100 and moves 101 to index 0.
  for (std::uint32_t mid = 100; mid <= 140; ++mid) {
    ASSERT_TRUE(mailbox::StoreMidText(file.string(), mid, 64));
    std::string text;
    int index = -1;
    ASSERT_EQ(mailbox::GetAutopreviewText(mid, text, index), 64);
  }
  std::string text;
  int index = -1;
  mailbox::GetAutopreviewText(101, text, index);
  EXPECT_EQ(index, 0);  // 100 was dropped
  // The stored value of 100 is still in the settings, so it can be read back. It takes the last
  // place, index 39, in the full cache.
  mailbox::GetAutopreviewText(100, text, index);
  EXPECT_EQ(index, 39);

  directory::SessionState dir;
  directory::ScopedSession scoped(&dir);
  std::vector<std::pair<std::uint32_t, bool>> opened;
  mailbox::SetPreviewOpener([&](std::uint32_t mid, bool fetch) { opened.push_back({mid, fetch}); });
  JRNREC remote = Record(7, directory::kKindInbox);
  // Message 7 has a length but no local file, so it has to be fetched. Message 8 has a file and is
  // only opened, and 9 has neither, so the opener is not called for it.
  remote.set_u32(jrn::kLength, 500);
  directory::PutJournalEntry(JournalMap::Inbox, remote);
  directory::PutJournalEntry(JournalMap::Inbox, Record(8, directory::kKindInbox));
  dir.SetMidFile(8, file.string());
  directory::PutJournalEntry(JournalMap::Inbox, Record(9, directory::kKindInbox));  // nothing to fetch
  // The second round must return 0 again without calling the opener, so the list below holds one
  // call each for 7 and 8.
  for (int round = 0; round < 2; ++round)
    for (std::uint32_t mid : {7u, 8u, 9u}) EXPECT_EQ(mailbox::GetAutopreviewText(mid, text, index), 0);
  EXPECT_EQ(opened, (std::vector<std::pair<std::uint32_t, bool>>{{7, true}, {8, false}}));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Fetching mid for autopreview 7"), std::string::npos);
  EXPECT_NE(trace.find("Mid is there for autopreview 8"), std::string::npos);
}

}  // namespace
}  // namespace mailbox_test
