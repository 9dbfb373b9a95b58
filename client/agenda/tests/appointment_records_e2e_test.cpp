// Appointment records sent through the real provider program to the test messaging server.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "agenda/appointment_records.h"
#include "client_framework/login_state.h"
#include "e2e/provider_session.h"

namespace agenda {
namespace {

namespace fs = std::filesystem;
namespace ao = appointment_offset;
// Limit for each single wait, not for the whole test. The ASSERT after a wait catches one that ran
// out, before its result is dereferenced.
constexpr auto kWait = std::chrono::seconds(60);

// The report records (document type 2) the server received from `from` on.
std::vector<t_send> Reports(const testing_server::MessagingServer& server, std::uint64_t from) {
  std::vector<t_send> found;
  for (const auto& r : server.ReceivedMessages()) {
    if (r.sequence < from) continue;
    for (const auto& o : r.message.objects)
      if (o.data.size() == t_send::kSize && o.data[tsend_offset::kDocType] == TS_DOCTYPE_REPORT) {
        t_send t;
        // The size test above lets this copy fill the record exactly, and it also keeps the read
        // of the type byte inside the object.
        std::copy(o.data.begin(), o.data.end(), t.bytes.begin());
        found.push_back(t);
      }
  }
  return found;
}

class AppointmentSends : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    StartAttached("Zovaclient");
    // The originator expected below is built from these two fields: TESTSRV and ALICE give
    // "ZVK:TESTSRV/ALICE".
    client::LoginRecord login{};
    std::strcpy(login.server, "TESTSRV");
    std::strcpy(login.user, "ALICE");
    client::SetLoginRecord(login);
  }
  // A file whose path is exactly `length` characters long.
  std::string FileOfPathLength(std::size_t length) {
    // Joining an empty component leaves a trailing separator, so the file name can follow
    // directly. Filler takes what `length` leaves after the directory and the four characters of
    // ".txt": a directory of 40 characters and a length of 60 give 16 fillers. The directory has
    // to be short enough for that.
    std::string p = (root() / "").string();
    p += std::string(length - p.size() - 4, 'a') + ".txt";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used. The length in the text tells the two sent documents apart.
    std::ofstream(p) << "appointment of " << length;
    return p;
  }
};

TEST_F(AppointmentSends, ArriveAtTheServer) {
  const std::string subject(100, 's');
  const std::string path127 = FileOfPathLength(126);
  SmiDate start{20, 24, 3, 5, 14, 20, 0, 0}, end{20, 24, 3, 5, 15, 0, 0, 0};
  ASSERT_TRUE(SendAppointmentToMailbox("ALICE", path127, 0, &subject, 9, &start, &end));
  auto job = server_->WaitForJob(kWait);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->record.recipient(), "ZVK:MAILBOX/ALICE");
  EXPECT_EQ(job->record.originator(), "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(job->record.u16(tsend_offset::kAttachmentKind), kAppointmentKind);
  // The subject field holds the first 79 of the 100 characters and the continuation the other 21,
  // so only the two joined give the subject back.
  EXPECT_EQ(job->record.subject() + job->record.text(ao::kSubjectMore, 128), subject);
  EXPECT_EQ(job->record.date(ao::kStart).hour, 14);
  EXPECT_EQ(job->record.date(ao::kEnd).hour, 15);
  EXPECT_EQ(job->document, "appointment of 126");

  const std::string file = FileOfPathLength(60);
  ASSERT_TRUE(SendAppointmentFile(tpx::user_address(), ProviderConnection(), file, 0, &subject, &start, nullptr, 0));
  auto second = server_->WaitForJob(kWait, job->mid);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->record.u16(ao::kFlags), kAppointmentNew);
  EXPECT_EQ(second->record.u32(tsend_offset::kField880), kAppointmentRecordFlag);
  EXPECT_EQ(second->document, "appointment of 60");

  // Reports about the first: a status, then an update of the subject.
  const std::uint64_t mark = server_->NextSequence();
  ASSERT_TRUE(SendAppointmentStatus(job->mid, 3));
  const std::string changed = "Moved to the small room";
  ASSERT_TRUE(SendAppointmentUpdate(job->mid, &changed, 0, nullptr, nullptr));
  const auto isReport = [](const testing_server::Received& r) {
    for (const auto& o : r.message.objects)
      if (o.data.size() == t_send::kSize && o.data[tsend_offset::kDocType] == TS_DOCTYPE_REPORT) return true;
    return false;
  };
  const auto first = server_->WaitFor(isReport, kWait, mark);
  ASSERT_TRUE(first);
  // Starting one past the first report keeps the wait from matching that same report again.
  ASSERT_TRUE(server_->WaitFor(isReport, kWait, first->sequence + 1));
  // The mark was taken before both reports were sent, so exactly these two count, in the order of
  // sending.
  const std::vector<t_send> reports = Reports(*server_, mark);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].mid(), job->mid);
  EXPECT_EQ(reports[0].u16(ao::kStatus), 3);
  EXPECT_EQ(reports[0].u16(tsend_offset::kAttachmentKind), kAppointmentKind);
  EXPECT_EQ(reports[1].mid(), job->mid);
  EXPECT_EQ(reports[1].subject(), changed);
  EXPECT_EQ(reports[1].u16(tsend_offset::kSuccessCode), 2);
}

}  // namespace
}  // namespace agenda

#endif  // TPX_PROGRAM
