// The library's state, its request senders and the read primitives, against the test server's
// directory service in process: request bodies byte for byte, answers of every shape, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "directory_fixture.h"
#include "dba/correl.h"
#include "dba/directory.h"

namespace {

using dba_test::DirectoryTest;
using dba_test::LogLines;
using dba_test::Sent;

// Iterating as unsigned char keeps bytes from 0x80 up from giving a negative index. Byte 0x1f
// becomes "1f".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs without the fixture, because that would already have initialised the library; the log hook
// is therefore set and removed by hand.
TEST(DirectoryState, InitKeepsTheFirstNameAndExitEndsRequests) {
  dba_test::LogLines().clear();
  DBA_SetLogHook(&dba_test::CaptureLog);
  // The result is ignored here, since it depends on whether an earlier test left the library
  // initialised.
  DBA_Exit();
  EXPECT_FALSE(DBA_Init("", 1));
  EXPECT_FALSE(DBA_Init(nullptr, 1));
  EXPECT_TRUE(DBA_Init("FIRST", 1));
  // A second initialisation succeeds but changes neither the name nor the option, as the next two
  // checks show.
  EXPECT_TRUE(DBA_Init("SECOND", 0));
  EXPECT_STREQ(DBA_GetSystemName(), "FIRST");
  EXPECT_EQ(DBA_GetInitOption(), 1);
  EXPECT_TRUE(DBA_Exit());
  EXPECT_FALSE(DBA_Exit());
  EXPECT_STREQ(DBA_GetSystemName(), "FIRST");  // kept after the exit

  std::uint8_t out[268];
  // A non-zero start value makes it visible that a refused read resets the length.
  std::uint32_t length = 77;
  const std::uint8_t body[20] = {0x11, 0x10};
  EXPECT_FALSE(DBA_Read(body, sizeof body, out, sizeof out, &length));
  EXPECT_EQ(length, 0u);
  // The full list is compared: one line for each of the two refused names and one for the read.
  // The second DBA_Exit returns false without logging.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"2 SystemName (Qel Name) missing at initialisation of dbalib",
                                                  "2 SystemName (Qel Name) missing at initialisation of dbalib",
                                                  "2 DBA_Init not done before DBA_* calls"}));
  DBA_SetLogHook(nullptr);
}

// The library is initialised here, so the missing address is the sole reason for refusal. Each
// call returns its failure value quietly, unlike a call before DBA_Init, which logs.
TEST_F(DirectoryTest, WithoutAUserAddressNothingIsSentOrLogged) {
  tpx::clear_user_address();
  T_CORREL r = Entry("SYS", "USER", "ALICE", "PHONE", "1");
  std::uint8_t lock[76] = {};
  EXPECT_EQ(DBA_WriteRecord(&r), 0u);
  EXPECT_FALSE(DBA_ReadById(1, &r, 1));
  EXPECT_EQ(DBA_DeleteRecord(1, 1), 0);
  EXPECT_EQ(DBA_Lock(lock), 0u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(DirectoryTest, RequestsCarryTheUserAddressAndTheDefaultDomain) {
  struct Case {
    const char* cls;
    const char* domain_sent;
  } cases[] = {{"USER", "SYS"}, {"GROUP", "SYS"}, {"MASK", "SYS/$SYSTEM"}, {"", ""}};
  for (const auto& c : cases) {
    Sent().clear();
    char value[64];
    DBA_CorrelReadEntry(c.cls, "ALICE", "PHONE", value, nullptr, 1);
    ASSERT_EQ(Sent().size(), 1u) << c.cls;
    EXPECT_EQ(Sent()[0].request_type, SMI_DBA_READ);
    EXPECT_EQ(Sent()[0].third_address, "ZVK:SYS/ALICE");
    const auto q = dba::ReadRequest::Decode(reinterpret_cast<const std::uint8_t*>(Sent()[0].body.data()),
                                            Sent()[0].body.size());
    ASSERT_TRUE(q);
    // The key begins with the domain, so reading it as a C string stops at the domain's terminator
    // and leaves out the fields behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q->key.data())), c.domain_sent) << c.cls;
    EXPECT_EQ(q->index, dba::kIndexObject);
    EXPECT_EQ(q->match_length, 160);
    EXPECT_EQ(q->flags, 0x11);
  }
  // An explicit domain travels unchanged.
  Sent().clear();
  char value[64];
  DBA_DCorrelReadEntry("OTHER", "USER", "ALICE", "PHONE", value, nullptr, 1);
  ASSERT_EQ(Sent().size(), 1u);
  // The key starts at byte 20 of the body. The explicit length 6 keeps the terminator in the
  // comparison, so a longer domain that merely begins with OTHER would not pass.
  EXPECT_EQ(Sent()[0].body.substr(20, 6), std::string("OTHER\0", 6));
}

TEST_F(DirectoryTest, WriteAndDeleteBodies) {
  T_CORREL r = Entry("", "USER", "ALICE", "PHONE", "123");
  const std::uint32_t id = DBA_WriteRecord(&r);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].body.size(), 284u);
  // The 0c01 at byte 8 reads little-endian as 0x010C = 268, which is what remains of the 284 bytes
  // after the 16 compared here.
  EXPECT_EQ(Hex(Sent()[0].body.substr(0, 16)), "1110020005000400" "0c01000000000000");
  // The record starts at byte 16 of the body and its domain 36 bytes further on. The entry was
  // built with an empty domain, so SYS comes from the library.
  EXPECT_EQ(Sent()[0].body.substr(16 + 36, 4), std::string("SYS\0", 4));  // default domain filled in
  EXPECT_STREQ(directory_.Get(id)->domain, "SYS");

  Sent().clear();
  const std::uint32_t ids[] = {7, 9};
  // The value 0xFFFF is turned down before a request is made, hence the empty list that follows.
  EXPECT_EQ(DBA_DeleteRecords(0xFFFF, 2, ids), 0);
  EXPECT_TRUE(Sent().empty());
  // The result is not checked because records 7 and 9 do not exist in this directory; the test is
  // about the body sent.
  DBA_DeleteRecords(1, 2, ids);
  ASSERT_EQ(Sent().size(), 1u);
  // The body ends in three little-endian 32-bit numbers: the count 2, then the ids 7 and 9.
  EXPECT_EQ(Hex(Sent()[0].body), "11100200050004000c010100020000000700000009000000");
}

// Deleting sets the record's flags and leaves it in place. Reading with 0xFFFF does not work as a
// plain bit mask: flags 1 share a bit with it, yet the record is returned.
TEST_F(DirectoryTest, DeleteMarksAndAnUnknownIdAnswersStatusTwo) {
  const std::uint32_t id = Put("SYS", "USER", "ALICE", "PHONE", "1");
  EXPECT_EQ(DBA_DeleteRecord(1, id), 1);
  T_CORREL r;
  EXPECT_FALSE(DBA_ReadById(id, &r, 1));   // hidden by mask 1
  EXPECT_TRUE(DBA_ReadById(id, &r, 0xFFFF));  // still there
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(DBA_DeleteRecord(1, id + 100), 0);  // the call succeeded, the directory said 2
}

TEST_F(DirectoryTest, ChosenWritesAndDeletesCanBeMadeToFail) {
  const std::uint32_t privileges = Put("SYS", "USER", "ALICE", "PRIVILEGES", "01");
  // Refusal goes by class and key name, whatever the object, and it covers deletes too, although a
  // delete request names its record by id.
  directory_.FailWrites("USER", "PRIVILEGES");
  EXPECT_FALSE(DBA_DCorrelWriteEntry("SYS", "USER", "ALICE", "PRIVILEGES", "02"));
  EXPECT_FALSE(DBA_DCorrelWriteEntry("SYS", "USER", "BOB", "PRIVILEGES", "02"));  // any object
  EXPECT_TRUE(DBA_DCorrelWriteEntry("SYS", "USER", "ALICE", "NAME", "Alice"));    // another key
  EXPECT_EQ(DBA_DeleteRecord(1, privileges), 0);
  char value[64] = {};
  EXPECT_TRUE(DBA_DCorrelReadEntry("SYS", "USER", "ALICE", "PRIVILEGES", value, nullptr, 1));  // reads go on
  EXPECT_STREQ(value, "01");
  directory_.AcceptWrites();
  EXPECT_TRUE(DBA_DCorrelWriteEntry("SYS", "USER", "ALICE", "PRIVILEGES", "02"));
  // The refused delete left the record alone, so the id taken at the start can still be deleted.
  EXPECT_EQ(DBA_DeleteRecord(1, privileges), 1);
}

TEST_F(DirectoryTest, ReadAnswersOfEveryShape) {
  // The scripted answer is chosen by the first byte of the key, which lies at byte 20 of the
  // request body. Any other first byte gets an answer without objects.
  dba_test::Responder() = [](const testing_server::Message& m) {
    testing_server::Message a = testing_server::Message::AnswerTo(m);
    const std::string key = m.objects[0].data.substr(20);
    if (key[0] == 1) a.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_DBAREAD, ""));
    if (key[0] == 2) a.objects.push_back(testing_server::Object::File(SMI_OBJTAG_DBAREAD, "content"));
    if (key[0] == 3) a.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_DBAREAD, std::string(300, 'x')));
    // The data has the 268 bytes of the destination, so the wrong tag and not the size must be
    // what makes this read fail.
    if (key[0] == 4) a.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_DBAWRITE, std::string(268, 0)));
    return a;
  };
  // Sends a lookup by id whose first key byte is the selector read by the responder above.
  const auto read = [](std::uint8_t first, std::uint8_t* out, std::size_t size, std::uint32_t* length) {
    dba::ReadRequest q;
    q.index = dba::kIndexId;
    q.key = {first, 0, 0, 0};
    const auto body = q.Encode();
    return DBA_Read(body.data(), body.size(), out, size, length);
  };
  std::uint8_t out[268];
  std::uint32_t length = 99;
  EXPECT_FALSE(read(1, out, sizeof out, &length));  // nothing matched
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kAbsent);
  ASSERT_TRUE(read(2, out, sizeof out, &length));  // a result file: its name
  // The length is 128 although the file's content has 7 bytes: the caller receives a path in a
  // field of fixed size, not the content.
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kFound);
  EXPECT_EQ(std::filesystem::path(reinterpret_cast<char*>(out)).parent_path(), root());
  // The pattern shows whether a refused answer of 300 bytes touched the 268-byte destination.
  std::memset(out, 0x5A, sizeof out);
  EXPECT_FALSE(read(3, out, sizeof out, &length));  // longer than the destination: refused, not copied
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kFailed);
  EXPECT_FALSE(read(4, out, sizeof out, &length));  // no object of tag 7
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kFailed);
  tpx::clear_user_address();  // not logged in: a failure, not an absence
  // Selector 1 gave kAbsent while an address was set, so kFailed now comes from the missing
  // address alone.
  EXPECT_FALSE(read(1, out, sizeof out, &length));
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kFailed);
}

TEST_F(DirectoryTest, RecordWithAnUnterminatedFieldIsRefusedWithItsFields) {
  T_CORREL bad = Entry("SYS", "USER", "ALICE", "PHONE", "");
  // Fills all 64 bytes and leaves no terminator. The record then goes directly into the service,
  // so only reading it back is under test.
  std::memset(bad.keyvalue, 'v', sizeof bad.keyvalue);
  const std::uint32_t id = directory_.Put(bad);
  T_CORREL r;
  EXPECT_FALSE(DBA_ReadById(id, &r, 1));
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kFailed);
  // No record has the next id, which sets a plain absence apart from the refusal of a damaged
  // record.
  EXPECT_FALSE(DBA_ReadById(id + 1, &r, 1));
  EXPECT_EQ(dba::LastReadOutcome(), dba::ReadOutcome::kAbsent);
  // The first read of the damaged record logged as well, so the list is emptied to compare the
  // lines of one read.
  LogLines().clear();
  EXPECT_FALSE(DBA_ReadById(id, &r, 1));
  // The number in brackets is the length found in the field: 3 for SYS, and 64 for the value,
  // where the search stops at the end of the field.
  const std::vector<std::string> expected = {
      "2 The correlation record with id " + std::to_string(id) +
          " has been removed becaused it contained invalid data",
      "2 domain[3]: <SYS>", "2 classname[4]: <USER>", "2 classvalue[5]: <ALICE>", "2 keyname[5]: <PHONE>",
      "2 keyvalue[64]: <" + std::string(64, 'v') + ">"};
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(DirectoryTest, ReadByUpdateAndNavigation) {
  Put("SYS", "USER", "A", "PHONE", "5");
  Put("SYS", "USER", "B", "PHONE", "5");
  Put("SYS", "USER", "C", "PHONE", "5");
  Put("SYS", "USER", "D", "PHONE", "7");
  T_CORREL r;
  // Change numbers follow the order of the writes in the fresh directory, so A to D carry 1 to 4
  // and number 2 is B.
  ASSERT_TRUE(DBA_ReadByUpdate(2, &r, 1));
  EXPECT_STREQ(r.classvalue, "B");
  EXPECT_FALSE(DBA_ReadByUpdate(99, &r, 1));  // above the highest change number

  // Order 7 ascending steps from value to value: the other holders of "5" are skipped.
  ASSERT_TRUE(DBA_ReadByUpdate(1, &r, 1));
  // The record passed in is the starting point and is overwritten with the result, so the
  // descending step below starts from D.
  ASSERT_TRUE(DBA_NavigateRecord(7, true, &r, 1));
  EXPECT_STREQ(r.classvalue, "D");
  EXPECT_STREQ(r.keyvalue, "7");
  // Order 7 descending lands on the last holder of the next smaller value.
  ASSERT_TRUE(DBA_NavigateRecord(7, false, &r, 1));
  EXPECT_STREQ(r.classvalue, "C");
  EXPECT_FALSE(DBA_NavigateRecord(10, true, &r, 1));
}

TEST_F(DirectoryTest, LockPassesTheRecordThrough) {
  std::uint8_t lock[76];
  // Each of the 76 bytes differs from the others, so a shifted, swapped or cut record would fail
  // the comparison.
  for (int i = 0; i < 76; ++i) lock[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(DBA_Lock(lock), 1u);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].request_type, SMI_DBA_LOCK);
  EXPECT_EQ(Sent()[0].body, std::string(reinterpret_cast<char*>(lock), 76));
}

}  // namespace
