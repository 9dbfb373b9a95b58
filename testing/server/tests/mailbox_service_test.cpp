// The mailbox of the test server against a raw-socket client: documents put into it become
// journal records and are fetched by mid (pushed at once when asked), other fetches still reach
// the server's jobs, and a read report goes back to where the job came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "raw_client.h"
#include "testing_server/mailbox_service.h"
#include "testing_server/messaging_server.h"

namespace {

const std::string kMailboxStamp = "ZVK:TCPIP/127.0.0.1:41235;4";

raw::Message MailboxRequest(std::uint32_t type, std::uint32_t call_id) {
  raw::Message m;
  m.request_type = type;
  m.recipient = "QEL:SF";
  m.sender = kMailboxStamp;
  m.call_id = call_id;
  return m;
}

class MailboxServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.AddUser({"ALICE", 0, "", ""});
    mailbox_.Serve(server_);
    ASSERT_TRUE(client_.Connect(server_.Start()));
    std::string login(132, '\0');
    login.replace(0, 5, "ALICE");
    raw::Message m = MailboxRequest(31, 5);
    m.recipient = "ZVK:MTA";
    m.objects.push_back({16, 2, 0, login});
    ASSERT_EQ(1, Call(m).status);
  }
  raw::Message Call(const raw::Message& request) {
    EXPECT_TRUE(client_.Send(request));
    return client_.Receive().value_or(raw::Message{});
  }
  raw::Message Fetch(std::uint32_t mid) {
    raw::Message fetch = MailboxRequest(24, mid);
    std::string body;
    raw::PutU32(body, mid);
    fetch.objects.push_back({13, 2, 0, body});
    return Call(fetch);
  }

  testing_server::MailboxService mailbox_;  // outlives the server's sessions
  testing_server::MessagingServer server_;
  raw::Client client_;
};

TEST_F(MailboxServiceTest, DocumentsPutIntoTheMailboxAreJournalledAndFetched) {
  testing_server::Document kept{"ALICE", "ZVK:TESTSRV/BOB", "kept", "kept.txt", "kept body"};
  testing_server::Document pushed{"ALICE", "ZVK:TESTSRV/BOB", "pushed", "pushed.txt", "pushed body"};
  const std::uint32_t keptMid = mailbox_.Put(kept, false);
  const std::uint32_t pushedMid = mailbox_.Put(pushed, true);
  ASSERT_NE(0u, keptMid);
  ASSERT_NE(0u, pushedMid);
  // Only the pushed one arrives by itself.
  const auto arrived = client_.Receive();
  ASSERT_TRUE(arrived && arrived->Find(2));
  EXPECT_EQ("pushed body", arrived->Find(2)->data);
  EXPECT_EQ(pushedMid, raw::U32(arrived->Find(1)->data, 0));
  // Both are journal records of the user.
  std::vector<std::uint32_t> journal = server_.Journal();
  EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), keptMid));
  EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), pushedMid));

  struct Case {
    std::uint32_t mid;
    int status;
    std::string content;
  } cases[] = {{keptMid, 1, "kept body"}, {pushedMid, 1, "pushed body"}, {4242, 2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mid);
    const raw::Message answer = Fetch(c.mid);
    EXPECT_EQ(c.status, answer.status);
    if (c.status != 1) continue;
    ASSERT_TRUE(answer.Find(1) && answer.Find(2));
    EXPECT_EQ(c.mid, raw::U32(answer.Find(1)->data, 0));
    EXPECT_EQ("ZVK:TESTSRV/ALICE", raw::Text(answer.Find(1)->data, 292, 64));
    EXPECT_EQ(c.content, answer.Find(2)->data);
  }
  EXPECT_EQ(1, mailbox_.Fetches(keptMid));
}

TEST_F(MailboxServiceTest, ReadReportGoesWhereTheJobCameFrom) {
  std::string record(2024, '\0');
  record.replace(100, 17, "ZVK:TESTSRV/ALICE");
  record.replace(292, 15, "ZVK:TESTSRV/BOB");
  record[756] = 1;
  raw::Message send = MailboxRequest(2, 0);
  send.objects.push_back({1, 2, 0, record});
  send.objects.push_back({2, 1, 0, "memo"});
  const raw::Message accepted = Call(send);  // the accepted report
  ASSERT_TRUE(accepted.Find(1));
  const std::uint32_t mid = raw::U32(accepted.Find(1)->data, 0);
  // The job's own document is fetched from the jobs, past the mailbox.
  const raw::Message job = Fetch(mid);
  ASSERT_TRUE(job.Find(2));
  EXPECT_EQ("memo", job.Find(2)->data);

  ASSERT_TRUE(mailbox_.SendReadReport(mid));
  const auto read = client_.Receive();
  ASSERT_TRUE(read && read->Find(1));
  EXPECT_EQ(kMailboxStamp, read->recipient);
  EXPECT_EQ(mid, raw::U32(read->Find(1)->data, 0));
  EXPECT_EQ(2, raw::U16(read->Find(1)->data, 756));
  EXPECT_EQ(3, raw::U16(read->Find(1)->data, 758));
  EXPECT_EQ("Read by ZVK:TESTSRV/BOB", raw::Text(read->Find(1)->data, 796, 80));
  EXPECT_FALSE(mailbox_.SendReadReport(4242));
}

}  // namespace
