/*
 * Checks the appointment records byte for byte without a server: the builders fill t_send records,
 * Decode writes them to a scratch file, and a Python script turns each into a JSON line that is
 * compared as a whole. A field that is set by mistake therefore fails a test just like one that is
 * missing. Reports start from a stored appointment, which the fixture supplies through the journal
 * reader, while sends start from a real file on disk. The last test covers what is refused: paths
 * that are too long, empty or missing, and a closed connection.
 */
#include "agenda/appointment_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_framework/login_state.h"
#include "directory/journal_cache.h"
#include "testing/run_command.h"
#include "testing/scratch_path.h"

namespace agenda {
namespace {

namespace fs = std::filesystem;

// The decoder's JSON line per record.
std::vector<std::string> Decode(const std::vector<t_send>& records) {
  const std::string dump = testing_support::ScratchPath("appointments.bin");
  {
    // The inner block closes the stream, so the dump is written out in full before the decoder
    // opens it.
    std::ofstream out(dump, std::ios::binary);
    // Records follow each other without a separator; their fixed size alone marks where the next
    // one begins.
    for (const t_send& r : records) out.write(reinterpret_cast<const char*>(r.bytes.data()), t_send::kSize);
  }
  const auto [rc, text] = testing_support::RunCommand("/usr/bin/python3 " VELDRA_SOURCE_DIR
                                                      "/client/agenda/tests/appointment_record.py " + dump);
  fs::remove(dump);
  // A fatal ASSERT can't be used in a function that returns a value. The callers assert the number
  // of lines instead before they index them.
  EXPECT_EQ(rc, 0) << text;
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Only text ended by a newline becomes an entry; an unfinished last line is dropped.
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// The year is split because each part is stored in eight signed bits: 2024 becomes 20 and 24.
SmiDate Date(int year, int month, int day, int hour, int minute) {
  return SmiDate{static_cast<std::int8_t>(year / 100), static_cast<std::int8_t>(year % 100),
                 static_cast<std::int8_t>(month), static_cast<std::int8_t>(day), static_cast<std::int8_t>(hour),
                 static_cast<std::int8_t>(minute), 0, 0};
}

// 100 characters: "0001" ... so that a dropped character shows in the joined text.
std::string LongSubject() {
  std::string s;
  // The digits run from 1 to 9, then 0, and repeat ten times. Position 79, where the continuation
  // starts, holds a 0.
  for (int i = 1; s.size() < 100; ++i) s += std::to_string(i % 10);
  return s;
}

// Gives each test a login, one stored appointment behind the journal reader, and a small file to
// send.
class AppointmentRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    client::LoginRecord login{};
    std::strcpy(login.server, "TESTSRV");
    std::strcpy(login.user, "alice");
    client::SetLoginRecord(login);
    // The stored appointment 4711: 09:00 to 10:00, flagged new by its connection send.
    stored_.set_mid(4711);
    stored_.set_u16(tsend_offset::kAttachmentKind, kAppointmentKind);
    stored_.set_date(appointment_offset::kStart, Date(2024, 3, 4, 9, 0));
    stored_.set_date(appointment_offset::kEnd, Date(2024, 3, 4, 10, 0));
    stored_.set_text(appointment_offset::kSubjectMore, 128, "stored continuation");
    // kAppointmentNew is 4, so the stored value is 0x104, or 260. The extra bit 0x0100 shows
    // whether a report keeps flags that it doesn't change.
    stored_.set_u16(appointment_offset::kFlags, kAppointmentNew | 0x0100);
    // Answers for the one stored mid only; false for others is how the tests get a report about an
    // unknown appointment.
    directory::SetJournalReader([this](std::uint32_t mid, std::uint8_t* entry, std::uint16_t) {
      if (mid != stored_.mid()) return false;
      std::memcpy(entry, stored_.bytes.data(), t_send::kSize);
      return true;
    });
    file_ = testing_support::ScratchPath("meeting.txt");
    std::ofstream(file_) << "BEGIN:VEVENT\nEND:VEVENT\n";
  }
  void TearDown() override {
    // The reader captures this fixture, so it has to be removed before the fixture is destroyed.
    directory::SetJournalReader(nullptr);
    fs::remove(file_);
  }

  t_send stored_;
  std::string file_;
};

TEST_F(AppointmentRecords, ReportsCarryTheStoredBlockAndTheChanges) {
  const std::string subject = LongSubject();
  const SmiDate start = Date(2024, 3, 5, 14, 20), end = Date(2024, 3, 5, 15, 0);
  const std::vector<std::string> got = Decode({
      AppointmentStatusRecord(4711, 3),
      AppointmentUpdateRecord(4711, &subject, 0, &start, &end),
      AppointmentUpdateRecord(4711, nullptr, 7, nullptr, nullptr),  // keeps the stored times
      AppointmentStatusRecord(99, 1),                                // not stored: a zero block
  });
  ASSERT_EQ(got.size(), 4u);
  // A status leaves the stored flags at 260 and the stored times alone. Its number 3 appears
  // twice, as status and as value.
  EXPECT_EQ(got[0],
            R"({"appointment_flags": 260, "end": "2024-03-04 10:00:00", "flags": 65536, "kind": 5933, "mid": 4711, )"
            R"("more": "stored continuation", "priority": 5000, "received_at": true, "start": "2024-03-04 09:00:00", )"
            R"("status": 3, "success": 2, "value": 3})");
  // An update replaces the bit 4 by 2 and keeps 0x0100, so 260 becomes 258. The new subject also
  // overwrites the stored continuation with its last 21 characters.
  EXPECT_EQ(got[1],
            R"({"appointment_flags": 258, "end": "2024-03-05 15:00:00", "flags": 65536, "joined": ")" + subject +
                R"(", "kind": 5933, "mid": 4711, "more": ")" + subject.substr(79) +
                R"(", "priority": 5000, "received_at": true, "start": "2024-03-05 14:20:00", "subject": ")" +
                subject.substr(0, 79) + R"(", "success": 2})");
  // Without a subject the stored continuation stays, just as the null dates leave the stored
  // times.
  EXPECT_EQ(got[2],
            R"({"appointment_flags": 258, "end": "2024-03-04 10:00:00", "flags": 65536, "kind": 5933, "mid": 4711, )"
            R"("more": "stored continuation", "priority": 5000, "received_at": true, "start": "2024-03-04 09:00:00", )"
            R"("success": 2, "value": 7})");
  // Nothing was found to copy, so times, continuation and appointment flags are absent and only
  // the report's own fields remain.
  EXPECT_EQ(got[3],
            R"({"flags": 65536, "kind": 5933, "mid": 99, "priority": 5000, "received_at": true, "status": 1, )"
            R"("success": 2, "value": 1})");
}

TEST_F(AppointmentRecords, SendsCarryFileTimesAndSubject) {
  const std::string subject = LongSubject();
  const std::string exact79 = subject.substr(0, 79);
  const SmiDate start = Date(2024, 3, 5, 14, 20), end = Date(2024, 3, 5, 15, 0);
  t_send mailbox, file, shortFile;
  ASSERT_TRUE(AppointmentMailboxRecord("alice", file_, 0, &subject, 12, &start, &end, mailbox));
  // A format other than 0 is taken as given, here 33, and the flags argument is added to the
  // record's own: 65536 + 0x100 = 65792.
  ASSERT_TRUE(AppointmentFileRecord("ZVK:TESTSRV/alice", file_, 33, &exact79, &start, nullptr, 0x100, file));
  ASSERT_TRUE(AppointmentFileRecord("ZVK:TESTSRV/alice", file_, 0, nullptr, nullptr, nullptr, 0, shortFile));
  const std::vector<std::string> got = Decode({mailbox, file, shortFile});
  ASSERT_EQ(got.size(), 3u);
  const std::string size = std::to_string(fs::file_size(file_));
  // The detected format is read back from the mailbox record rather than written as a number; the
  // third record must then arrive at the same one.
  const std::string format = std::to_string(mailbox.format());
  EXPECT_NE(mailbox.format(), 0u);  // detected from the file
  // The mailbox record carries both times twice, in the appointment block and in two further
  // fields, and has no appointment flags, unlike the file records.
  EXPECT_EQ(got[0], R"({"end": "2024-03-05 15:00:00", "end780": "2024-03-05 15:00:00", "flags": 65536, "format": )" +
                        format + R"(, "joined": ")" + subject + R"(", "kind": 5933, "more": ")" + subject.substr(79) +
                        R"(", "originator": "ZVK:TESTSRV/alice", "path": ")" + file_ +
                        R"(", "priority": 5000, "recipient": "ZVK:MAILBOX/alice", "sent_at": true, "size": )" + size +
                        R"(, "start": "2024-03-05 14:20:00", "start788": "2024-03-05 14:20:00", "subject": ")" +
                        exact79 + R"(", "value": 12})");
  // Exactly 79 characters: nothing continues.
  EXPECT_EQ(got[1], R"({"appointment_flags": 4, "flags": 65792, "format": 33, "joined": ")" + exact79 +
                        R"(", "kind": 5933, "originator": "ZVK:TESTSRV/alice", "path": ")" + file_ +
                        R"(", "priority": 5000, "sent_at": true, "size": )" + size +
                        R"(, "start": "2024-03-05 14:20:00", "subject": ")" + exact79 + R"("})");
  // Null subject and times leave no trace in the line.
  EXPECT_EQ(got[2], R"({"appointment_flags": 4, "flags": 65536, "format": )" + format +
                        R"(, "kind": 5933, "originator": "ZVK:TESTSRV/alice", "path": ")" + file_ +
                        R"(", "priority": 5000, "sent_at": true, "size": )" + size + "}");
}

TEST_F(AppointmentRecords, PathsOfMoreThan126CharactersAndMissingFilesAreRefused) {
  const fs::path dir = testing_support::ScratchPath("paths");
  fs::create_directories(dir);
  // Creates the file as well, so a refusal of the longer path comes from its length and not from a
  // missing file.
  const auto pathOf = [&](std::size_t length) {
    std::string p = (dir / "").string();
    p += std::string(length - p.size() - 4, 'p') + ".txt";
    std::ofstream(p) << "x";
    return p;
  };
  // The file object of the message carries 126 characters: a longer path is refused here, not
  // cut or refused later by the client library.
  const std::string pFits = pathOf(126), pLonger = pathOf(127);
  t_send r;
  EXPECT_TRUE(AppointmentMailboxRecord("alice", pFits, 0, nullptr, 0, nullptr, nullptr, r));
  // At the limit of 126 the path has to arrive whole.
  EXPECT_EQ(r.filename(), pFits);
  EXPECT_FALSE(AppointmentMailboxRecord("alice", pLonger, 0, nullptr, 0, nullptr, nullptr, r));
  EXPECT_FALSE(SendAppointmentToMailbox("alice", pLonger, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(AppointmentFileRecord("o", pFits, 0, nullptr, nullptr, nullptr, 0, r));
  EXPECT_FALSE(AppointmentFileRecord("o", pLonger, 0, nullptr, nullptr, nullptr, 0, r));
  EXPECT_FALSE(AppointmentFileRecord("o", "", 0, nullptr, nullptr, nullptr, 0, r));
  EXPECT_FALSE(AppointmentFileRecord("o", (dir / "missing.txt").string(), 0, nullptr, nullptr, nullptr, 0, r));
  fs::remove_all(dir);

  // A closed connection sends nothing.
  struct Closed : AppointmentConnection {
    bool IsOpen() const override { return false; }
    // Would report success, so the false expected below can't come from a failed send; the counter
    // shows that it isn't even called.
    bool DocumentSend(const t_send&) override {
      ++sends;
      return true;
    }
    int sends = 0;
  } closed;
  EXPECT_FALSE(SendAppointmentFile("o", closed, file_, 0, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(closed.sends, 0);
  EXPECT_EQ(AppointmentNoOp(), 0);
}

}  // namespace
}  // namespace agenda
