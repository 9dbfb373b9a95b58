// The box readers on dump files written by the Python generator: batches of 400 with the next
// request, the foreign originator, update-id rollover, hidden and damaged entries, the update
// list with its new-mail events, logout, and the folder check.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "client_mailbox/box_reader.h"
#include "directory/journal_cache.h"
#include "directory/session.h"
#include "mailbox_fixture.h"
#include "win32/timezone.h"

namespace mailbox_test {
namespace {

using directory::JournalMap;
using mailbox::BoxReader;
using veldra::Ev;

class BoxReading : public MailboxTest {};

// The full read: what is stored, which requests were made, what the trace says.
TEST_F(BoxReading, FullReadStoresWhatTheBatchesAllow) {
  // starts lists the start values the requests must carry, in order, so its length is also the
  // expected number of requests; trace is a piece of text that the trace must contain.
  struct Case {
    const char* name;
    bool outbox;
    std::vector<DumpBatch> batches;
    std::size_t stored;
    std::vector<std::uint32_t> starts;
    const char* trace;
  };
  std::vector<DumpEntry> foreign = Entries(1, 400);
  // The tenth entry of an outbox dump comes from somebody else: the nine before it are stored and
  // the read ends, with no second request although the batch was full.
  foreign[9].originator = "ZVK:TESTSRV/BOB";
  std::vector<DumpEntry> rollover = Entries(1, 400);
  // Update ids now run 1, 2, 3, 2: the fourth is lower than the one before, so the read stops with
  // three entries stored.
  rollover[3].update = 2;
  std::vector<DumpEntry> hidden = Entries(1, 5);
  // Bit 0x100 hides an entry; the low 1 is the value the other entries have too. Only this entry
  // is left out, and the read goes on to the fifth.
  hidden[1].readFlags = 0x101;
  // The first case continues at 401, one past the last update id of the first batch. A record cut
  // short or a missing file still counts as a finished read: the call returns true with what was
  // stored until then.
  const std::vector<Case> cases = {
      {"523 announced", false, {{Entries(1, 523), 523}, {Entries(401, 523)}}, 523, {0, 401},
       "Journal of user contains more than 400 entries -> additional entries ignored"},
      {"foreign originator at the tenth", true, {{foreign}, {Entries(401, 410)}}, 9, {0}, "(Outbox)"},
      {"update id rollover", false, {{rollover}, {Entries(401, 410)}}, 3, {0},
       "Stop reading inbox/outbox because of update id rollover"},
      {"hidden entry", false, {{hidden}}, 4, {0}, "Reading inbox/outbox end, with 4 entries (Inbox)"},
      {"cut record", false, {{Entries(1, 3), -1, 100}}, 2, {0},
       "Error while reading journal entries from file (can't read T_SEND)"},
      {"no file", false, {}, 0, {0}, "Reading inbox/outbox end, with 0 entries (Inbox)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    directory::ClearJournalMaps();
    requests_.clear();
    // The foreign and rollover cases leave their second dump unrequested; without this the next
    // case would be handed that file first.
    files_.clear();
    Script(c.batches);
    BoxReader reader(session_, frame_, Requester());
    EXPECT_TRUE(reader.ReadBoxJournal(c.outbox ? mailbox::kListOutbox : mailbox::kListInbox));
    const JournalMap map = c.outbox ? JournalMap::Outbox : JournalMap::Inbox;
    EXPECT_EQ(directory::JournalMapIds(map).size(), c.stored);
    std::vector<std::uint32_t> starts;
    for (const DumpRequest& r : requests_) {
      starts.push_back(r.start);
      EXPECT_EQ(r.max, 400);
      EXPECT_EQ(r.box, c.outbox ? 1 : 2);
      EXPECT_EQ(r.outbox, c.outbox);
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_NE(Trace().find(c.trace), std::string::npos);
    // A file no longer in the queue was handed to the reader, which must have deleted it; those
    // still queued it never saw.
    for (const std::string& f : generated_)
      if (std::find(files_.begin(), files_.end(), f) == files_.end()) { EXPECT_FALSE(std::filesystem::exists(f)) << f; }
  }
  EXPECT_TRUE(Posts(veldra::VeldraMessage()).empty());  // a full read posts nothing
}

// Entries sets the id to 1000 + i and the update id to i, so the third entry tells the two marks
// apart: 3 for the last update id, 1003 for the highest inbox id.
TEST_F(BoxReading, FullReadKeepsTheEntryAndTheBoxState) {
  std::vector<DumpEntry> e = Entries(1, 3);
  e[2].subject = "Quarterly report";
  Script({{e}});
  BoxReader reader(session_, frame_, Requester());
  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListInbox));
  directory::JRNREC r;
  ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, 1003, r));
  EXPECT_EQ(r.kind(), directory::kKindInbox);
  EXPECT_EQ(r.subject(), "Quarterly report");
  EXPECT_EQ(r.u32(directory::jrn::kUpdateId), 3u);
  EXPECT_EQ(session_->LastUpdateId(mailbox::Box::Inbox), 3u);
  EXPECT_EQ(session_->HighestInboxId(), 1003u);
}

// Logout between two batches stops the read: false, nothing posted, the file deleted.
TEST_F(BoxReading, LogoutStopsBothReaders) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update read" : "full read");
    Script({{Entries(1, 400)}, {Entries(400, 410)}});
    // Runs inside the requester with lock_ held and after the request was recorded, so logout
    // begins while the second dump is being handed over; that file must still be deleted. A hook
    // set here must not call Script, which takes the same mutex.
    onRequest_ = [this] {
      if (requests_.size() == 2) session_->SetLoggingOut(true);
    };
    BoxReader reader(session_, frame_, Requester());
    std::vector<mailbox::JrnUpdateInfo> list;
    EXPECT_FALSE(update ? reader.ReadBoxUpdates(mailbox::kListInbox, list) : reader.ReadBoxJournal(mailbox::kListInbox));
    EXPECT_TRUE(DumpsDeleted());
    EXPECT_TRUE(Posts(veldra::VeldraMessage()).empty());
    EXPECT_NE(Trace().find(update ? "Stop reading update inbox/outbox because of login-out"
                                  : "Stop reading inbox/outbox because of login-out"),
              std::string::npos);
    // The second round shares the session: the flag has to be off, the update read has to begin at
    // update id 1, and the hook counts requests from zero.
    session_->SetLoggingOut(false);
    session_->SetLastUpdateId(mailbox::Box::Inbox, 0);
    requests_.clear();
  }
}

// The inbox update read: the new-mail event by the count of new unread entries.
TEST_F(BoxReading, UpdateReadPostsNewMailByCount) {
  struct Case {
    const char* name;
    std::vector<DumpEntry> entries;
    WPARAM code;
    LPARAM value;
  };
  const auto unread = [](std::uint32_t from, std::uint32_t to) { return Entries(from, to, 0); };
  std::vector<DumpEntry> inFolder1 = unread(21, 21);
  inFolder1[0].folder = 1;
  std::vector<DumpEntry> mixed = Entries(31, 33);
  mixed[1].readFlags = 0;
  std::vector<DumpEntry> old = unread(40, 40);
  old[0].mid = 1005;  // below the highest id seen
  // The cases build on each other in one session: update ids rise from case to case, and the last
  // one needs the ids up to 1033 seen before it, so that 1005 counts as old. Reordering them
  // changes the results.
  const std::vector<Case> cases = {
      {"one new", unread(1, 1), static_cast<WPARAM>(Ev::NewMail), 1001},
      {"three new", unread(11, 13), static_cast<WPARAM>(Ev::NewMail), 0},
      {"none unread", Entries(14, 16), static_cast<WPARAM>(Ev::NoNewMail), 0},
      {"unread in folder 1", inFolder1, static_cast<WPARAM>(Ev::NoNewMail), 0},
      {"one of three unread", mixed, static_cast<WPARAM>(Ev::NewMail), 1032},
      {"old id unread again", old, static_cast<WPARAM>(Ev::NoNewMail), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostLog().clear();
    requests_.clear();
    Script({{c.entries}});
    const std::uint32_t last = session_->LastUpdateId(mailbox::Box::Inbox);
    BoxReader reader(session_, frame_, Requester());
    std::vector<mailbox::JrnUpdateInfo> list;
    ASSERT_TRUE(reader.ReadBoxUpdates(mailbox::kListInbox, list));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].start, last + 1);
    EXPECT_EQ(requests_[0].box, 0xFFFF);
    EXPECT_EQ(list.size(), c.entries.size());
    const auto posts = Posts(veldra::VeldraMessage());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].to, frame_);
    EXPECT_EQ(posts[0].code, c.code);
    EXPECT_EQ(posts[0].value, c.value);
  }
}

TEST_F(BoxReading, UpdateReadRemovesEntriesDeletedByTheRecipient) {
  Script({{Entries(1, 3)}});
  BoxReader reader(session_, frame_, Requester());
  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListInbox));
  ASSERT_TRUE(directory::SetJournalSpare(JournalMap::Inbox, 1001, 4));
  // Update ids 4 and 5 continue after the first dump's 3, while the ids are set back to entries
  // already stored, which makes these two changes and not new entries.
  std::vector<DumpEntry> changes = Entries(4, 5);
  changes[0].mid = 1002;  // deleted by the recipient
  changes[0].deletedBy = 2;
  changes[1].mid = 1001;  // changed: keeps its spare word
  changes[1].readFlags = 0;
  Script({{changes}});
  std::vector<mailbox::JrnUpdateInfo> list;
  ASSERT_TRUE(reader.ReadBoxUpdates(mailbox::kListInbox, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mid, 1002u);
  EXPECT_EQ(list[0].show, 0);
  EXPECT_EQ(list[1].show, 1);
  EXPECT_FALSE(directory::JournalMapHolds(JournalMap::Inbox, 1002));
  directory::JRNREC r;
  ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, 1001, r));
  // The dump's record replaces the stored one, but the spare word set above is carried over.
  EXPECT_EQ(r.u32(directory::jrn::kSpare), 4u);
  EXPECT_TRUE(r.unread());
  EXPECT_EQ(session_->LastUpdateId(mailbox::Box::Inbox), 5u);
  EXPECT_NE(Trace().find("inbox updateid ends with: 5"), std::string::npos);
}

// The outbox update read sorts entries into the outbox and journal-view maps and never reports
// new mail; a full batch asks again from the update id read last.
TEST_F(BoxReading, OutboxUpdatesFillBothMapsAndContinueFromTheLastEntry) {
  std::vector<DumpEntry> batch = Entries(1, 400);
  batch[0].deletedBy = 1;    // deleted by the originator: journal view only
  batch[1].folder = 1;       // folder 1: not shown
  batch[2].readFlags = 0x100;  // hidden everywhere
  std::vector<DumpEntry> next = Entries(400, 402);
  next[2].originator = "ZVK:TESTSRV/BOB";  // ends the read
  Script({{batch}, {next}});
  BoxReader reader(session_, frame_, Requester());
  std::vector<mailbox::JrnUpdateInfo> list;
  ASSERT_TRUE(reader.ReadBoxUpdates(mailbox::kListOutbox, list));
  ASSERT_EQ(requests_.size(), 2u);
  // The update read asks from the last update id itself, 400, and not from 401 as the full read
  // does, so the entry at the border is delivered twice.
  EXPECT_EQ(requests_[1].start, 400u);
  // 400 from the first batch and two from the second, up to the foreign entry; hidden and deleted
  // ones are counted too.
  EXPECT_EQ(list.size(), 402u);  // entry 400 comes twice
  // Update ids 1 to 401 are 401 different entries; without 1001, 1002 and 1003 that leaves 398.
  EXPECT_EQ(directory::JournalMapIds(JournalMap::Outbox).size(), 398u);
  EXPECT_EQ(directory::JournalMapIds(JournalMap::JournalView), std::vector<std::uint32_t>{1001});
  EXPECT_EQ(session_->LastUpdateId(mailbox::Box::Outbox), 401u);
  const auto posts = Posts(veldra::VeldraMessage());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].code, static_cast<WPARAM>(Ev::NoNewMail));
}

// The folder check: the first check moves entries of unknown folders to folder 0 and posts only
// counts that are not 0; later checks post 30 for a folder whose count fell to 0.
TEST_F(BoxReading, FolderCheckCountsAndValidates) {
  // Known folders are 0, 5 and 6, with 6 starting at a count of 2. Folder 9 in the entries below
  // is unknown.
  session_->SetNewMailCounters({{0, 0, 0}, {5, 0, 0}, {6, 2, 0}});
  std::vector<DumpEntry> e = Entries(1, 4, 0);
  e[0].folder = 5;
  e[1].folder = 5;
  e[2].folder = 9;
  e[2].subject = "Short";
  e[3].folder = 9;
  e[3].readFlags = 1;
  e[3].subject = std::string(60, 'x');
  Script({{e}});
  BoxReader reader(session_, frame_, Requester());
  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListInbox));

  // Counts after this check: folder 0 has 1, from entry 1003 moved there, and folder 5 has 2.
  // Entry 1004 is moved too but already read, so it adds nothing.
  reader.CheckInboxFolders(true);
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  for (const Posted& p : Posts(veldra::VeldraMessage())) seen.push_back({p.code, p.value});
  // Folder 6 fell from 2 to 0: nothing in the first check.
  EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{static_cast<WPARAM>(Ev::FolderChanged), 0},
                                                          {static_cast<WPARAM>(Ev::FolderChanged), 5}}));
  directory::JRNREC r;
  ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, 1003, r));
  EXPECT_EQ(r.u32(directory::jrn::kFolder), 0u);
  EXPECT_EQ(r.subject(), "Short (Invalid Inbox)");
  ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, 1004, r));
  EXPECT_EQ(r.u32(directory::jrn::kFolder), 0u);
  // A subject of 60 characters is left without the note that the short one gets; the entry moves
  // to folder 0 all the same.
  EXPECT_EQ(r.subject(), std::string(60, 'x'));

  // Both folder-5 entries read: the later check posts 30 for folder 5.
  for (std::uint32_t mid : {1001u, 1002u}) {
    ASSERT_TRUE(directory::FindJournalEntry(JournalMap::Inbox, mid, r));
    r.set_u32(directory::jrn::kReadFlags, 1);
    directory::PutJournalEntry(JournalMap::Inbox, r);
  }
  PostLog().clear();
  reader.CheckInboxFolders(false);
  seen.clear();
  for (const Posted& p : Posts(veldra::VeldraMessage())) seen.push_back({p.code, p.value});
  // Folder 5 fell from 2 to 0 and is the only one posted; folder 0 stays at 1 and folder 6 at 0.
  EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{static_cast<WPARAM>(Ev::FolderNewMailCount), 5}}));
  const auto counters = session_->NewMailCounters();
  EXPECT_EQ(counters[0].count, 1u);
  EXPECT_EQ(counters[1].count, 0u);
  EXPECT_EQ(counters[1].previous, 2u);
  const std::string trace = Trace();
  EXPECT_LT(trace.find("calling dba_CheckInbox 1"), trace.find("calling dba_CheckInbox 4"));
}

// A damaged or missing dump ends the read quietly and is deleted.
TEST_F(BoxReading, HeaderFailuresDeleteTheFile) {
  const std::filesystem::path bad = root() / "bad.bin";
  // Three bytes end inside the 12-byte header. The temporary stream closes the file at the end of
  // the statement, so the data is written before the read.
  std::ofstream(bad, std::ios::binary) << std::string("\x02\x10\x01", 3);
  mailbox::DumpFile dump;
  EXPECT_FALSE(mailbox::ReadJournalHeader(bad.string(), dump));
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_FALSE(mailbox::ReadJournalHeader((root() / "missing.bin").string(), dump));
}

// The dump's dates become local time of the zone, judged by Python's zoneinfo: around both
// daylight-time changes, across a day, a year and a leap day. Dates already local or empty stay,
// and a second conversion changes nothing.
TEST_F(BoxReading, DumpDatesBecomeLocalTime) {
  // UTC times, in pairs one second apart where clocks change. Berlin goes from 01:59:59 to
  // 03:00:00 in March and from 02:59:59 back to 02:00:00 in October; 4 April at 16:00 is the
  // change in Sydney. 00:30 on 1 January is still 31 December in New York.
  const std::vector<std::array<int, 6>> instants = {{2026, 3, 29, 0, 59, 59}, {2026, 3, 29, 1, 0, 0},
                                                    {2026, 10, 25, 0, 59, 59}, {2026, 10, 25, 1, 0, 0},
                                                    {2026, 4, 4, 15, 59, 59},  {2026, 4, 4, 16, 0, 0},
                                                    {2026, 1, 1, 0, 30, 0},
                                                    {2026, 12, 31, 23, 59, 59}, {2028, 2, 29, 23, 0, 0}};
  const std::vector<std::string> zones = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata"};
  // Goes into the second date of the first record and must come back as it is; in the other
  // records that date is all zeros and must stay so.
  const std::array<int, 8> kept = {20, 26, 6, 1, 8, 0, 0, 'c'};
  // One dump for each zone, since the conversion rewrites the file in place.
  std::vector<DumpBatch> batches(zones.size());
  for (DumpBatch& batch : batches)
    for (std::size_t i = 0; i < instants.size(); ++i) {
      DumpEntry e;
      e.mid = static_cast<std::uint32_t>(i + 1);
      e.update = e.mid;
      const auto& t = instants[i];
      // The year is split into century and year, 2026 giving 20 and 26. The mark 0 leaves the date
      // open to conversion, which reads it as UTC.
      e.firstDate = {t[0] / 100, t[0] % 100, t[1], t[2], t[3], t[4], t[5], 0};
      if (i == 0) e.secondDate = kept;
      batch.entries.push_back(e);
    }
  Script(batches);
  ASSERT_EQ(generated_.size(), zones.size());

  std::ostringstream plan;
  plan << "[";
  for (std::size_t z = 0; z < zones.size(); ++z) plan << (z ? "," : "") << "\"" << zones[z] << "\"";
  plan << "]";
  // The instants go in as Python tuples and the zones through standard input. The script prints
  // zone by zone and, within a zone, instant by instant, the order in which the loops below build
  // their text.
  const std::string judge = R"(
import json, sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo
instants = )" + [&] {
    std::ostringstream o;
    o << "[";
    for (std::size_t i = 0; i < instants.size(); ++i) {
      o << (i ? "," : "") << "(";
      for (int v : instants[i]) o << v << ",";
      o << ")";
    }
    o << "]";
    return o.str();
  }() + R"(
for zone in json.load(sys.stdin):
    for t in instants:
        local = datetime(*t, tzinfo=timezone.utc).astimezone(ZoneInfo(zone))
        print(zone, local.strftime("%Y-%m-%d %H:%M:%S"), "e" if local.dst() else "d")
)";
  const std::string expected = testing_support::RunPython(judge, plan.str());

  std::ostringstream got;
  const auto dateAt = [](const std::string& bytes, std::size_t record, std::size_t offset) {
    SmiDate d;
    // 12 bytes of file header, then for each record 8 bytes of header and the entry. The first
    // date of record 0 is thus at 12 + 8 + 764 = 784.
    std::memcpy(&d, bytes.data() + 12 + record * (8 + directory::kEntrySize) + 8 + offset, sizeof d);
    return d;
  };
  for (std::size_t z = 0; z < zones.size(); ++z) {
    TIME_ZONE_INFORMATION zone{};
    ASSERT_TRUE(win32::TimeZoneInformationForIana(zones[z], zone)) << zones[z];
    mailbox::SetJournalDateZone(zone);
    ASSERT_TRUE(mailbox::ConvertJournalDump(generated_[z]));
    const auto read = [&] {
      std::ifstream in(generated_[z], std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string once = read();
    ASSERT_TRUE(mailbox::ConvertJournalDump(generated_[z]));
    EXPECT_EQ(read(), once) << zones[z] << ": converted twice";
    for (std::size_t i = 0; i < instants.size(); ++i) {
      const SmiDate d = dateAt(once, i, 764);
      char line[80];
      // Same layout as the script's output, with the mark as the last character: e for daylight
      // time, d for standard time.
      std::snprintf(line, sizeof line, "%s %02d%02d-%02d-%02d %02d:%02d:%02d %c\n", zones[z].c_str(), d.century, d.year,
                    d.month, d.day, d.hour, d.minute, d.second, d.mark);
      got << line;
      const SmiDate second = dateAt(once, i, 780);
      const std::array<int, 8> want = i == 0 ? kept : std::array<int, 8>{};
      EXPECT_EQ((std::array<int, 8>{second.century, second.year, second.month, second.day, second.hour, second.minute,
                                    second.second, second.mark}),
                want);
    }
  }
  mailbox::SetJournalDateZone(std::nullopt);
  EXPECT_EQ(got.str(), expected);
}

}  // namespace
}  // namespace mailbox_test
