#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_fixture.h"
#include "telephony/call_list.h"
#include "telephony/phone.h"
#include "telephony_fake_host.h"

namespace telephony {
namespace {

// The journal in the phone database, read through the directory library: newest first, the
// user's object only, one request per entry, and the record ids of what was read.
class DirectoryJournalTest : public dba_test::DirectoryTest {};

TEST_F(DirectoryJournalTest, LoadsTheUsersJournalOneRequestPerEntry) {
  Put("correlphone", "USER", "MA", "260101090000001", "SO|111|x|0");  // neighbours
  Put("correlphone", "USER", "MF", "260101090000001", "SO|222|x|0");
  Put("correlphone", "USER", "ME", "951231235959001", "UI|301|x|1");
  const std::uint32_t second = Put("correlphone", "USER", "ME", "050101100000001", "SO|302|x|2");
  Put("correlphone", "USER", "ME", "050101110000001", "UO|303|x|3");
  Put("correlphone", "USER", "ME", "STATE", "whatever");

  FakeTelephonyHost host;
  CTelephone own(host);
  own.SetDevice("200");
  own.SetUsers("ME", "NODE");
  DirectoryPhoneJournal journal;
  dba_test::Sent().clear();
  own.LoadCallList(journal, true);
  EXPECT_EQ(dba_test::Sent().size(), 5u);  // four entries and the end of the range
  EXPECT_EQ(own.LastLoadKeys(), (std::vector<std::string>{"951231235959001", "050101110000001",
                                                          "050101100000001"}));
  EXPECT_EQ(own.RecentNumbers(), (std::vector<std::string>{"301", "303", "302"}));
  EXPECT_EQ(own.CallList().at("951231235959001").date[0], 19);
  EXPECT_EQ(own.CallList().at("050101100000001").date[0], 20);
  EXPECT_EQ(own.FindCallListRecords(journal, "050101100000001", false),
            (std::vector<std::uint32_t>{second}));

  // A reload reads the new entry and stops at the newest one of the last load.
  Put("correlphone", "USER", "ME", "960101000000001", "SI|304|x|4");
  dba_test::Sent().clear();
  own.LoadCallList(journal, true);
  EXPECT_EQ(own.LastLoadKeys(), (std::vector<std::string>{"960101000000001"}));
  EXPECT_EQ(own.CallList().size(), 4u);
  EXPECT_EQ(dba_test::Sent().size(), 3u);
}

}  // namespace
}  // namespace telephony
