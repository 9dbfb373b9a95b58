// Address solving, the directory object reference and journal deletion end to end: this test
// process is a client of the real Tpx, which carries every directory and journal request to the
// test messaging server and its directory, where the requests are counted.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client_doubles/recording_services.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/deputies.h"
#include "directory/folders.h"
#include "directory/inbox_rules.h"
#include "directory/privileges.h"
#include "directory/journal_cache.h"
#include "directory/session.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "directory/address_book.h"
#include "testing_server/directory_service.h"
#include "tpx_directory_test.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tsend.h"
#include "win32/msgbox.h"
#include "win32/utf.h"

namespace {

using namespace std::chrono_literals;

// Adds nothing to its base class, which supplies server_ and session_. The tests write directory
// entries with Put, call the client's directory functions, and then check the returned values
// together with what server_ received.
class DirectoryE2E : public directory_test::TpxDirectoryTest {};

// Runs one table of addresses twice, so that each address is solved first with empty caches and
// then from them. The entries written at the top are the whole directory the table relies on.
TEST_F(DirectoryE2E, AddressSolvingTableAndItsCache) {
  Put(kPublic, "USER", "ALICE", "NAME", "Alice Smith");
  // Stored in upper case, while BOB's address below is stored in lower case. The table asks for
  // ALICE in mixed case and for BOB in upper case, so a match that depended on case would fail for
  // at least one of them.
  Put(kPublic, "USER", "ALICE", "SMTP", "ALICE@EXAMPLE.ORG");
  Put(kPublic, "USER", "BOB", "SMTP", "bob@example.org");
  Put(kPrivate, "USER", "CAROL", "PRIVTEL", "+4930222");
  // ERIN's private number equals DAN's public PHONE, which sets up a conflict. The table expects
  // DAN, so a private entry does not win merely by being private.
  Put(kPrivate, "USER", "ERIN", "PRIVTEL", "+4930333");
  Put(kPublic, "USER", "DAN", "PHONE", "+4930333");
  Put(kPublic, "USER", "FRED", "FAXG3", "0301234");
  // A group keeps its whole address, prefix and service included, under the one key ADDRESS. Users
  // keep the bare address under a key named after the service, so a lookup has to cover both
  // layouts.
  Put(kPublic, "GROUPATTR", "SALES", "ADDRESS", "ZVK:SMTP/sales@Example.org");
  Put(kPrivate, "GROUPATTR", "FRIENDS", "ADDRESS", "ZVK:SMTP/friends@example.org");

  struct Case {
    const char* address;
    bool result;
    const char* id;
    bool isPrivate, group, list;
    // True where the id is not part of the address text and has to be searched for. It is false
    // for forms such as GRP:SALES or MAILBOX/NOBODY, where the id is simply cut out of the
    // address.
    bool readsDirectory;
  };
  const Case cases[] = {
      {"ZVK:TESTSRV/GRP:SALES", true, "SALES", false, true, false, false},
      {"ZVK:TESTSRV/PGRP:MINE", true, "MINE", true, true, false, false},
      {"ZVK:TESTSRV/LST:NEWS", true, "NEWS", false, false, true, false},
      {"ZVK:SMTP/Alice@Example.Org", true, "ALICE", false, false, false, true},   // upper case
      {"ZVK:SMTP/BOB@EXAMPLE.ORG", true, "BOB", false, false, false, true},       // lower case
      {"ZVK:SMTP/sales@Example.org", true, "SALES", false, true, false, true},   // group ADDRESS
      {"ZVK:SMTP/friends@example.org", true, "FRIENDS", true, true, false, true},
      {"ZVK:SMTP/nobody@example.org", false, "", false, false, false, true},
      {"ZVK:VOICE/+4930222", true, "CAROL", true, false, false, true},  // PRIVTEL, private
      {"ZVK:VOICE/+4930333", true, "DAN", false, false, false, true},   // public PHONE first
      {"ZVK:PHONE/+4930999", false, "", false, false, false, true},
      {"ZVK:FAXG3/0301234", true, "FRED", false, false, false, true},
      {"ZVK:MAILBOX/NOBODY", true, "NOBODY", false, false, false, false},
      {"ZVK:TESTSRV/WHOEVER", true, "WHOEVER", false, false, false, false},
      {"SMTP/alice@example.org", false, "", false, false, false, false},  // no "ZVK:" prefix
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      // Taken anew for each address, so that a read is charged to this lookup and not to an
      // earlier one.
      const std::size_t before = DirectoryReads();
      std::string id;
      // The flags start as true so that an expected false proves the function wrote it. Failed
      // lookups are held to this as well: they must set all three flags to false.
      bool isPrivate = true, group = true, list = true;
      EXPECT_EQ(directory::SolveAddressOrName(c.address, id, isPrivate, group, list), c.result) << c.address;
      EXPECT_EQ(id, c.id) << c.address;
      EXPECT_EQ(isPrivate, c.isPrivate) << c.address;
      EXPECT_EQ(group, c.group) << c.address;
      EXPECT_EQ(list, c.list) << c.address;
      // The first lookup reads the directory only where it must; a second one never does.
      EXPECT_EQ(DirectoryReads() > before, pass == 0 && c.readsDirectory) << c.address << " pass " << pass;
    }
  }

  // The key that matched a number, also from the cache.
  for (int pass = 0; pass < 2; ++pass) {
    // Id and key are compared as one string, so a mismatch shows both. The key tells which of a
    // contact's number fields matched, here PRIVTEL.
    std::string id, key;
    bool isPrivate = false;
    EXPECT_TRUE(directory::SolvePhoneNumber("+4930222", id, isPrivate, &key));
    EXPECT_EQ(id + "/" + key, "CAROL/PRIVTEL");
    EXPECT_TRUE(isPrivate);
  }

  // Real names: an unknown id gives itself, on the first and on every later call, read once.
  const std::size_t before = DirectoryReads();
  // Six calls in all, two in each round. Only the first round may read the directory, and the
  // false result for XYZ has to be remembered just like the name of ALICE.
  for (int pass = 0; pass < 3; ++pass) {
    std::string name;
    // The false return says that no name was found, yet name is still filled with the id, so a
    // caller always has something to show.
    EXPECT_FALSE(directory::GetRealNameCached("XYZ", name));
    EXPECT_EQ(name, "XYZ");
    EXPECT_TRUE(directory::GetRealNameCached("ALICE", name));
    EXPECT_EQ(name, "Alice Smith");
  }
  // Two reads for XYZ plus one for ALICE make 3. Without the cache, three rounds would make 9.
  EXPECT_EQ(DirectoryReads() - before, 3u);  // XYZ in both databases, ALICE once
  std::string name;
  // Joins both lookups: the address leads to the id ALICE, and the id leads to the real name.
  EXPECT_TRUE(directory::GetAddressDisplayName("ZVK:SMTP/alice@example.org", name));
  EXPECT_EQ(name, "Alice Smith");

  // Emptying the caches makes the next lookup read again.
  directory::RemoveCaches(false);
  // The number asked for below was solved in both passes above, so without the call to
  // RemoveCaches it would be answered with no read at all.
  const std::size_t reads = DirectoryReads();
  std::string id;
  bool p = false, g = false, l = false;
  EXPECT_TRUE(directory::SolveAddressOrName("ZVK:FAXG3/0301234", id, p, g, l));
  EXPECT_GT(DirectoryReads(), reads);
}

// Takes DbaObject through a series of situations in one directory. The sections build on each
// other: service is reused, and the object alice from the phone list is needed again at the end.
TEST_F(DirectoryE2E, DirectoryObjectScenarios) {
  Put(kPublic, "USER", "GINA", "NAME", "Gina public");
  Put(kPrivate, "USER", "GINA", "NAME", "Gina private");
  directory::DbaObject gina;
  EXPECT_TRUE(gina.SetAddress("ZVK:MAILBOX/GINA"));
  // GINA exists in both databases. Number 1 is the private one, which takes precedence here, as
  // the field value read next confirms.
  EXPECT_EQ(gina.Database(), 1);
  EXPECT_EQ(gina.GetField("NAME"), "Gina private");
  directory::DbaObject nobody;
  // Stricter than SolveAddressOrName, which accepts a MAILBOX id with no entry behind it: the
  // object resolves only to a contact that exists.
  EXPECT_FALSE(nobody.SetAddress("ZVK:MAILBOX/NOONE"));
  EXPECT_FALSE(nobody.IsResolved());

  // PREFERRED empty, only FAXG4 and VOICE: FAXG4 and false.
  Put(kPublic, "USER", "HANK", "PREFERRED", "");
  Put(kPublic, "USER", "HANK", "FAXG4", "030555");
  Put(kPublic, "USER", "HANK", "VOICE", "030556");
  directory::DbaObject hank;
  ASSERT_TRUE(hank.SetName("HANK"));
  std::string service;
  // False means that the service is a fallback and not the contact's own choice; service is filled
  // in all the same. Passing true as the second argument turns the fallback from FAXG4 to VOICE.
  EXPECT_FALSE(hank.GetPreferredService(service, false, false));
  EXPECT_EQ(service, "FAXG4");
  EXPECT_FALSE(hank.GetPreferredService(service, true, false));
  EXPECT_EQ(service, "VOICE");
  Put(kPublic, "USER", "HANK", "PREFERRED", "SMTP");
  // The object was resolved before PREFERRED changed, and SetName is not called again. The new
  // value must still be seen, so the field may not be frozen when the object is resolved.
  EXPECT_TRUE(hank.GetPreferredService(service, false, false));
  EXPECT_EQ(service, "SMTP");
  directory::DbaObject group;
  // Set assigns the reference directly, with no lookup; no TEAM entry has been written. Database 1
  // together with the group flag gives the service PGRP, with no PREFERRED field involved.
  group.Set("TEAM", 1, true, false);
  EXPECT_TRUE(group.GetPreferredService(service, false, false));
  EXPECT_EQ(service, "PGRP");

  // Two contacts in turn: the second's numbers come without the name suffix; known numbers once.
  // The telephone keys hold several values (KEY, KEY.01, ...).
  dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
    // Any key outside this list gets flags 0 and so counts as holding a single value.
    for (const char* multi : {"PHONE", "PRIVTEL", "SMS", "GSM", "VOICE"})
      if (std::string(key) == multi) return dba::kKeyMulti;
    return 0;
  });
  Put(kPublic, "USER", "ALICE", "NAME", "Alice Smith");
  Put(kPublic, "USER", "ALICE", "PHONE", "+4930111");
  Put(kPublic, "USER", "ALICE", "PHONE.01", "+4930119");
  Put(kPublic, "USER", "ALICE", "GSM", "+4917012");
  Put(kPublic, "USER", "DAN", "NAME", "Dan");
  Put(kPublic, "USER", "DAN", "PRIVTEL", "+4930333");
  // The same number as ALICE's PHONE, under another contact and another key. It must not appear a
  // second time in the menu.
  Put(kPublic, "USER", "DAN", "VOICE", "+4930111");
  directory::DbaObject alice, dan;
  ASSERT_TRUE(alice.SetName("ALICE"));
  ASSERT_TRUE(dan.SetName("DAN"));
  // Both calls add to one list that lives outside the objects, so their order matters: ALICE comes
  // first and gives the list its display name.
  alice.CollectPhoneNumbers();
  dan.CollectPhoneNumbers();
  const directory::PhoneMenuList menu = directory::GetPhoneMenuList();
  EXPECT_EQ(menu.displayName, "Alice Smith");
  // ALICE brings three numbers and DAN two; the shared +4930111 is dropped, which leaves four. The
  // label follows the key (PHONE, GSM, PRIVTEL), and the name in brackets appears on the first
  // entry only, not even on ALICE's second number.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"+4930111", "Call Business phone +4930111 (Alice Smith)"},
      {"+4930119", "Call Business phone +4930119"},
      {"+4917012", "Call Mobile Phone +4917012"},
      {"+4930333", "Call Private number +4930333"},
  };
  EXPECT_EQ(menu.entries, expected);
  // The lookup is not tied to this fixture object, so it is taken out again before the next
  // section and the tests that follow.
  dba::SetKeyFlagsLookup(nullptr);

  // No phone field, a user without SYS_SEDIT: message 9146, false.
  Put(kPublic, "USER", "IVY", "NAME", "Ivy");
  // Collects each box as "caption: text", so one comparison covers both parts and the size tells
  // how many boxes were shown.
  std::vector<std::string> boxes;
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& call) {
    boxes.push_back(win32::Utf16ToUtf8(call.caption) + ": " + win32::Utf16ToUtf8(call.text));
    // Answers with the default button, except that a default of Yes becomes No. The question about
    // adding a number is thus declined, and a plain information box is just closed.
    return win32::MessageBoxDefaultButton(call.style) == IDYES ? IDNO : win32::MessageBoxDefaultButton(call.style);
  });
  directory::DbaObject ivy;
  ASSERT_TRUE(ivy.SetName("IVY"));
  std::string number;
  // Without the privilege there is nothing to ask, so the user only gets the notice and the call
  // fails.
  EXPECT_FALSE(ivy.GetPhoneNumberOrAsk(number, nullptr));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Information: No telephone entry found in your database.\nYou do not have access rights to add a phone "
            "number to the database for this contact.");
  // With SYS_SEDIT and a contact without credentials the user is asked instead (answered no).
  session_.SetPrivilege(client::Privilege::SystemEdit, true);
  EXPECT_FALSE(ivy.GetPhoneNumberOrAsk(number, nullptr));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("Do you want to add phone information"), std::string::npos) << boxes[1];
  // A stored number is returned at once. ALICE has two PHONE values and the first is taken; the
  // box count staying at 2 shows that nobody was asked.
  EXPECT_TRUE(alice.GetPhoneNumberOrAsk(number, nullptr));
  EXPECT_EQ(number, "+4930111");
  EXPECT_EQ(boxes.size(), 2u);
}

// Gives the same key two different values, one in the local directory and one on the server, so
// that the value returned reveals which source was read.
TEST_F(DirectoryE2E, ValuesComeFromTheServerUntilTheFirstSynchronisation) {
  Put(kPublic, "USER", "ALICE", "NAME", "Local copy");
  server_.SetCorrelation(kPublic, "USER", "ALICE", "NAME", "From the server");
  // This flag alone switches the source. While it is false the server answers, even though a local
  // value exists.
  session_.SetFirstSyncDone(false);
  std::string value;
  EXPECT_TRUE(directory::ReadDirectoryValue(kPublic, "USER", "ALICE", "NAME", value));
  EXPECT_EQ(value, "From the server");
  // A key the server does not have is a failure.
  EXPECT_FALSE(directory::ReadDirectoryValue(kPublic, "USER", "ALICE", "PHONE", value));
  session_.SetFirstSyncDone(true);
  EXPECT_TRUE(directory::ReadDirectoryValue(kPublic, "USER", "ALICE", "NAME", value));
  EXPECT_EQ(value, "Local copy");
  // A user's time zone after the first synchronisation: the zone number in hexadecimal.
  const std::size_t reads = DirectoryReads();
  // No TIMEZONE entry was written for ALICE, yet the read succeeds: the value is worked out from
  // the user's time zone and is not a stored text.
  EXPECT_TRUE(directory::ReadDirectoryValue(kPublic, "USER", "ALICE", "TIMEZONE", value));
  char hex[16];
  // Builds the expected text from the same zone function, so the test does not depend on which
  // zone is in force. The format has upper-case digits and no leading zeros or prefix.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(UTC_GetUserTimeZone("ALICE")));
  EXPECT_EQ(value, hex);
  EXPECT_GE(DirectoryReads(), reads);
}

// Relies on the generator giving the same sequence for the same seed. The first run stores all 20
// keys it draws, so the second run meets a taken key on each of its 20 attempts.
TEST_F(DirectoryE2E, GroupMemberKeysGiveUpAfterTwentyCollisions) {
  // The keys one seed yields, each taken in turn; the same seed then meets only taken keys.
  directory::SeedGroupKeyRandom(4711);
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    std::string key;
    ASSERT_TRUE(directory::NewGroupMemberKey(0, key, "TEAM", 50));
    // Six drawn characters and the six of ",SL=50" make 12. The check stops the test before
    // substr(6), which throws on a string shorter than six characters.
    ASSERT_EQ(key.size(), 12u) << key;
    EXPECT_EQ(key.substr(6), ",SL=50");
    // Storing the key is what makes it taken; NewGroupMemberKey only proposes one. The member name
    // carries the loop index, so MEMBER3 can later be matched with keys[3].
    Put(kPublic, "GROUP", "TEAM", key.c_str(), ("MEMBER" + std::to_string(i)).c_str());
    keys.push_back(key);
  }
  directory::SeedGroupKeyRandom(4711);
  std::string key;
  // Giving up is reported by false and an empty key, so no key that is already in use is handed
  // back.
  EXPECT_FALSE(directory::NewGroupMemberKey(0, key, "TEAM", 50));
  EXPECT_EQ(key, "");
  // Membership levels read back from the keys.
  int level = 0;
  // Looks the member up by value and returns the key it is stored under; the level 50 is read from
  // the ",SL=50" part of that key.
  EXPECT_TRUE(directory::GetGroupMemberLevel("TEAM", "MEMBER3", key, level));
  EXPECT_EQ(key, keys[3]);
  EXPECT_EQ(level, 50);
  Put(kPublic, "GROUP", "TEAM", "OLDKEY", "VETERAN");
  EXPECT_TRUE(directory::GetGroupMemberLevel("TEAM", "VETERAN", key, level));
  // OLDKEY has no ",SL=" part, and such a member gets level 100.
  EXPECT_EQ(level, 100);
}

// Builds a record for the server's journal. For an unread message the flag is not written at all,
// so the field keeps whatever the constructor gave it.
t_send JournalEntry(std::uint32_t mid, bool read) {
  t_send r;
  r.set_mid(mid);
  r.set_doc_type(TS_DOCTYPE_DOCUMENT);
  r.set_subject("message " + std::to_string(mid));
  if (read) r.set_u32(876, 1);  // the read flags (offset 884 of the client's copy)
  return r;
}

// Builds a record for the client's own maps. Unlike JournalEntry, it writes the read flags in both
// cases.
directory::JRNREC InboxRecord(std::uint32_t mid, bool read) {
  directory::JRNREC r;
  r.set_kind(directory::kKindInbox);
  r.set_u32(directory::jrn::kMid, mid);
  r.set_u32(directory::jrn::kReadFlags, read ? 1 : 0);
  return r;
}

// Follows records from the server's journal into the client, then deletes in several batches. The
// server keeps every batch it gets, so later checks count from the start of the test.
TEST_F(DirectoryE2E, JournalRecordsAndDeletionBatches) {
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession clientSession;
  app.settings.deleteUnreadDocs = true;
  // Declared after the three doubles and therefore destroyed before them, so the pointers it holds
  // stay valid for its whole life.
  client::ScopedServices services(&frame, &app, &clientSession);
  directory::SetJournalMutexNumber(4242);

  // A record that is in no map comes from the journal (by mid, through the provider).
  std::vector<t_send> journal;
  // The server's journal holds mids 1 to 62, with only mid 7 unread.
  for (std::uint32_t mid = 1; mid <= 62; ++mid) journal.push_back(JournalEntry(mid, mid != 7));
  server_.SetJournalRecords(journal);
  // The file name is known to the session and not to the journal record; the lookup below has to
  // merge the two.
  session_.SetMidFile(5, "/tmp/msg5.pmf");
  directory::JRNREC r = directory::JRNREC::Ask();
  std::uint32_t found = 0;
  // The caller asks with kKindAsk, leaving the kind open, and found reports where the record came
  // from. The maps hold nothing yet, so the journal must supply it.
  ASSERT_TRUE(directory::GetJournalRecord(5, r, directory::kKindAsk, &found));
  EXPECT_EQ(found, directory::kKindJournal);
  EXPECT_EQ(r.kind(), directory::kKindJournal);
  EXPECT_EQ(r.subject(), "message 5");
  EXPECT_EQ(r.text(directory::jrn::kFileName, 128), "/tmp/msg5.pmf");
  EXPECT_FALSE(directory::GetJournalRecord(999, r, directory::kKindInbox));

  // 62 inbox messages, one unread among them: asked once, then 31 + 31 with mode 2; the
  // previewed message clears the preview.
  std::vector<std::uint32_t> ids;
  for (std::uint32_t mid = 1; mid <= 62; ++mid) {
    // Mids 7 and 40 are both unread here, so the single question expected below stands for two
    // unread messages.
    directory::PutJournalEntry(directory::JournalMap::Inbox, InboxRecord(mid, mid != 7 && mid != 40));
    ids.push_back(mid);
  }
  // Mid 40 is among the messages to be deleted, which is what makes the preview go blank.
  frame.previewMids = {40};
  int asked = 0;
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& call) {
    ++asked;
    EXPECT_EQ(win32::Utf16ToUtf8(call.caption), "Confirm deletion of unread message");
    return IDOK;
  });
  EXPECT_EQ(directory::DeleteJournalEntries(ids, 7, true, false), 62u);
  EXPECT_EQ(asked, 1);
  // Deletion requests reach the server through another process, so the test waits for them, up to
  // 30 seconds. The 62 mids arrive in two batches of 31.
  auto batches = server_.WaitForJournalDeletes(2, 30s);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].mids.size(), 31u);
  EXPECT_EQ(batches[1].mids.size(), 31u);
  EXPECT_EQ(batches[0].mode, 2);
  EXPECT_EQ(frame.log.Take(), std::vector<std::string>{"ShowNoPreview(1077)"});
  EXPECT_EQ(session_.RemovedMids().size(), 62u);

  // Cancel deletes nothing.
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall&) { return IDCANCEL; });
  // The user's refusal stops the whole call: the return value is 0, even though only two of the 62
  // messages were unread.
  EXPECT_EQ(directory::DeleteJournalEntries(ids, 7, true, true), 0u);

  // 62 journal-view entries outside its map: 30 + 30 + 2 with mode 32; one inside: mode 16.
  directory::JRNREC viewed = InboxRecord(500, true);
  directory::PutJournalEntry(directory::JournalMap::JournalView, viewed);
  std::vector<std::uint32_t> view;
  // Mids 100 to 161 are 62 entries that were put in no map. With mid 500, which is in the
  // journal-view map, the list has 63.
  for (std::uint32_t mid = 100; mid < 162; ++mid) view.push_back(mid);
  view.push_back(500);
  EXPECT_EQ(directory::DeleteJournalEntries(view, 28, false, false), 63u);
  // The number waited for counts from the start of the test: two inbox batches and four from this
  // call. The cancelled call must not have added one.
  batches = server_.WaitForJournalDeletes(6, 30s);
  ASSERT_EQ(batches.size(), 6u);
  std::vector<std::pair<int, std::size_t>> shape;
  // Skips the two inbox batches. In the remaining four the limit is 30 per batch, so 62 splits
  // into 30, 30 and 2, and the entry found in the map travels on its own in mode 16.
  for (std::size_t i = 2; i < batches.size(); ++i) shape.emplace_back(batches[i].mode, batches[i].mids.size());
  EXPECT_EQ(shape, (std::vector<std::pair<int, std::size_t>>{{32, 30}, {32, 30}, {32, 2}, {16, 1}}));
}

// Deletes one unread and one read message as a queue agent and checks that the server is told
// about the unread one alone.
TEST_F(DirectoryE2E, AnAgentDeletingAnUnreadMessageReportsIt) {
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession clientSession;
  client::ScopedServices services(&frame, &app, &clientSession);
  // A different number from the one in the previous test, so the two tests do not share a journal
  // mutex.
  directory::SetJournalMutexNumber(4243);
  Put(kPublic, "USER", "ALICE", "ACD_ID", "17");
  session_.SetAcdAgent(true);
  directory::PutJournalEntry(directory::JournalMap::Inbox, InboxRecord(301, false));
  directory::PutJournalEntry(directory::JournalMap::Inbox, InboxRecord(302, true));
  EXPECT_EQ(directory::DeleteJournalEntries({301, 302}, 7, false, false), 2u);
  // One journal report (kind 2, status 25000) for the unread message only.
  const auto report = server_.WaitFor(testing_server::IsReportFor(301), 30s);
  // Stops the test if no report arrived in time, because the next line dereferences it.
  ASSERT_TRUE(report);
  const testing_server::Object* object = report->message.Find(1);
  ASSERT_TRUE(object);
  t_send record;
  // The size must match before the copy, since memcpy takes exactly kSize bytes from the object,
  // however many it has.
  ASSERT_EQ(object->data.size(), t_send::kSize);
  std::memcpy(record.bytes.data(), object->data.data(), t_send::kSize);
  EXPECT_EQ(record.u16(tsend_offset::kStatusId), 25000);
  EXPECT_EQ(record.u16(tsend_offset::kSuccessCode), 2);
  ASSERT_EQ(server_.WaitForJournalDeletes(1, 30s).size(), 1u);
  // No further waiting is needed: the deletion batch has already arrived, so this only looks at
  // what the server has received by now.
  EXPECT_FALSE(server_.WaitFor(testing_server::IsReportFor(302), 0s));
}

// Deletes two users whose names begin alike and checks that each takes only their own recordings
// along.
TEST_F(DirectoryE2E, DeletedUserTakesItsGreetingsFromTheServer) {
  testing_server::DistributionService files;
  files.Serve(server_);
  // Only the first two belong to BOB: the name must be followed by an underscore, and case does
  // not matter. BOBBY_ANN_1.wav merely begins with the same letters, and BOB.wav has no
  // underscore.
  for (const char* name : {"BOB_ANN_1.wav", "bob_NAME_2.wav", "BOBBY_ANN_1.wav", "ALICE_ANN_1.wav", "BOB.wav"})
    files.AddFile("/userdata/vmdata", name, "RIFF");
  // The same file name in another directory, which must survive.
  files.AddFile("/userdata/other", "BOB_ANN_1.wav", "RIFF");
  Put(kPublic, "USER", "BOB", "NAME", "Bob");
  Put(kPublic, "USER", "BOB", "PHONE", "+4930");
  Put(kPublic, "USER", "BOBBY", "NAME", "Bobby");

  // Passed to both deletions. The first call fills it and sets fetched, so the second can work
  // from the listing it already holds.
  directory::VoiceFileList list;
  EXPECT_TRUE(directory::DeleteUserWithVoiceFiles("BOB", false, list));
  EXPECT_TRUE(list.fetched);
  const std::vector<std::string> left = {"/userdata/other/BOB_ANN_1.wav", "/userdata/vmdata/ALICE_ANN_1.wav",
                                         "/userdata/vmdata/BOB.wav", "/userdata/vmdata/BOBBY_ANN_1.wav"};
  EXPECT_EQ(files.Files(), left);
  // Both fields of BOB are gone with him, while BOBBY, whose name starts the same way, is still a
  // user.
  EXPECT_FALSE(directory::IsUserName("BOB", 0));
  EXPECT_TRUE(directory::IsUserName("BOBBY", 0));

  // The listing is fetched once per run.
  const std::size_t commands = files.Commands().size();
  EXPECT_TRUE(directory::DeleteUserWithVoiceFiles("BOBBY", false, list));
  EXPECT_EQ(files.Commands().size(), commands + 1);  // one "rm", no new "ls"
  // Four files were left after BOB; BOBBY's single recording goes, which leaves three.
  EXPECT_EQ(files.Files().size(), 3u);
}

// Repeats the main folder and deputy cases with the entries held by the test server.
TEST_F(DirectoryE2E, FoldersAndDeputiesOnTheServer) {
  const char* system = "TESTSRV/$SYSTEM";
  Put(system, "FOLDER", "WELLKNOWN", "1", "$inbox");
  Put(system, "FOLDER", "WELLKNOWN", "3", "$trash");
  Put(system, "INBOX", "ALICE", "300", "#Old");
  Put(system, "INBOX", "ALICE", "301", "#Old/Sub");
  // Gives ALICE credentials; CreateFolder refuses users who have none.
  Put(kPublic, "USER", "ALICE", "PASSWORD", "x");
  Put(kPublic, "USER", "BOB", "PREFERRED", "STAND-IN");
  Put(kPublic, "USER", "BOB", "STAND-IN", "ALICE");

  // The highest number in use is 301, so the new folder gets 302. Zero in the next check means
  // refused, as $trash takes no subfolders.
  EXPECT_EQ(directory::CreateFolder("ALICE", "$inbox/New"), 302);
  EXPECT_EQ(directory::CreateFolder("ALICE", "$trash/New"), 0);
  EXPECT_TRUE(directory::RenameFolder("ALICE", "Old", "Kept"));
  std::vector<std::string> paths;
  for (database::folder_iterator it("ALICE"); !it.at_end(); it.next()) paths.push_back(it.path());
  // The rename moved the subfolder along, from Old/Sub to Kept/Sub. Well-known folders come first,
  // then the user's own in the order 300, 301, 302.
  EXPECT_EQ(paths, (std::vector<std::string>{"$inbox", "$trash", "Kept", "Kept/Sub", "$inbox/New"}));

  EXPECT_FALSE(directory::SetDeputy("ALICE", "BOB", true));  // BOB -> ALICE already
  EXPECT_TRUE(directory::SetDeputy("ALICE", "CAROL", true));
  char deputy[64] = {};
  // Reads back what SetDeputy stored. CAROL has no entry of her own in this test and is accepted
  // as deputy nevertheless.
  EXPECT_TRUE(DBA_DeputyGetA("ALICE", deputy));
  EXPECT_STREQ(deputy, "CAROL");
}

// Sends a rules file to the server three times: accepted, refused, and empty. After each step the
// local and the server side are compared.
TEST_F(DirectoryE2E, InboxRulesStoredThroughTheDistributionService) {
  testing_server::DistributionService files;
  files.Serve(server_);
  const std::string temp = (root() / "rules-tmp").string();
  std::filesystem::create_directories(temp);
  const std::string server = "/userdata/PrivRules/ALICE.rules";
  directory::PrivateRules store("ALICE", temp);
  directory::RulesContext context;
  directory::InboxRule rule;
  // Written in lower case on purpose: the line in the file carries the address in upper case.
  rule.source = "zvk:testsrv/bob";
  rule.kind = directory::RULE_READ;
  rule.addressValid = true;

  const std::string written = directory::MakeUniqueUserFileName(temp, "rul");
  ASSERT_TRUE(directory::WriteRulesFile(written, {rule}, context));
  ASSERT_TRUE(store.SetRulesFile(written));
  EXPECT_EQ(files.File(server).value_or("<none>"), "ZVK:*.*/*[ORG=ZVK:TESTSRV/BOB]=ZVK:*.*/*[FLAG=READ]\r\n");

  // A refused upload fails and keeps the written local copy as the rules.
  files.Refuse("put", server);
  rule.kind = directory::RULE_FLAGGED;
  const std::string refused = directory::MakeUniqueUserFileName(temp, "rul");
  ASSERT_TRUE(directory::WriteRulesFile(refused, {rule}, context));
  EXPECT_FALSE(store.SetRulesFile(refused));
  std::string local;
  ASSERT_TRUE(store.GetRulesFile(local));
  // The store now points to the refused file, so the user's latest rules are not lost, while the
  // server goes on with the earlier ones.
  EXPECT_EQ(local, refused);
  std::vector<std::string> lines;
  ASSERT_TRUE(directory::ReadTextLines(local, lines));
  // ReadTextLines drops the line ending, so no CR LF is expected here, unlike in the server's raw
  // content.
  EXPECT_EQ(lines, std::vector<std::string>{"ZVK:*.*/*[ORG=ZVK:TESTSRV/BOB]=ZVK:*.*/*[FLAG=FLAGGED]"});
  EXPECT_EQ(files.File(server).value_or("<none>"), "ZVK:*.*/*[ORG=ZVK:TESTSRV/BOB]=ZVK:*.*/*[FLAG=READ]\r\n");

  // Saving no rules removes the server's file.
  const std::string empty = directory::MakeUniqueUserFileName(temp, "rul");
  // An empty rule list still yields a file. It is SetRulesFile that turns a file without rules
  // into a removal on the server.
  ASSERT_TRUE(directory::WriteRulesFile(empty, {}, context));
  EXPECT_TRUE(store.SetRulesFile(empty));
  EXPECT_FALSE(files.File(server));
}

}  // namespace

#endif  // TPX_PROGRAM
