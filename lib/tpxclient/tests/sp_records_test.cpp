/*
 * Writes the records and pipe frames of sp_records.h and reads them back, checking sizes, field
 * offsets and the exact lengths the readers accept. Pipe frames start with the 16-bit value 0x50
 * and a 16-bit class, which tells a reader what follows. Most cases pair a good length with one a
 * byte shorter, which must be refused. Both directions are covered, the client's requests and the
 * answers to them, and then the database notification record.
 */
#include "tpxclient/sp_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tpxclient/wire.h"

namespace {

using namespace tpx::sp;
using tpx::wire::GetU16;
using tpx::wire::GetU32;

TEST(AcceptRecords, LayoutAndOldForm) {
  AcceptRequest req{1234, 0x80, 2};
  const auto bytes = req.Write();
  EXPECT_EQ(GetU32(bytes.data()), 1234u);
  EXPECT_EQ(GetU32(bytes.data() + 4), 0x80u);
  EXPECT_EQ(GetU32(bytes.data() + 8), 2u);

  AcceptRequest back;
  ASSERT_TRUE(AcceptRequest::Read(bytes.data(), 12, back));
  EXPECT_EQ(back.version, 2u);
  // Eight bytes are a complete request without the version, which then reads as 0. Seven are not
  // even that.
  ASSERT_TRUE(AcceptRequest::Read(bytes.data(), 8, back));  // older form
  EXPECT_EQ(back.version, 0u);
  EXPECT_EQ(back.reply_pipe, 0x80u);
  EXPECT_FALSE(AcceptRequest::Read(bytes.data(), 7, back));
  std::uint8_t newer[12];
  std::memcpy(newer, bytes.data(), 12);
  tpx::wire::PutU32(newer + 8, 9);
  ASSERT_TRUE(AcceptRequest::Read(newer, 12, back));
  // A version above the known one is lowered: 9 is read as 2, so later code does not meet a number
  // it has no case for.
  EXPECT_EQ(back.version, 2u);

  AcceptReply reply{0x44, 21, 2}, r;
  const auto rb = reply.Write();
  ASSERT_TRUE(AcceptReply::Read(rb.data(), 12, r));
  EXPECT_EQ(r.error, 21u);
  // The reply has no shorter form, unlike the request.
  EXPECT_FALSE(AcceptReply::Read(rb.data(), 11, r));
}

TEST(PipeFrames, ClientFramesHaveTheirSizes) {
  struct Case {
    std::vector<std::uint8_t> frame;
    std::uint16_t frame_class;
    std::size_t size;
  };
  const std::uint8_t msg[300] = {1};
  // The checks after the loop pick frames by index, such as cases[5] for the send frame, so a new
  // case belongs at the end. The send frame is 8 + 300 bytes, and the control frame is 12 + 4 with
  // the terminator of "a/b" counted.
  const Case cases[] = {
      {StartupFrame(77, "veldra|1.0.0.1"), kStartup, 72},
      {CleanupFrame(), kCleanup, 4},
      {ServerEnumFrame(3), kServerEnum, 8},
      {AttachFrame("SRV1", "alice"), kAttach, 276},
      {DetachFrame(), kDetach, 4},
      {SendFrame(msg, 300), kSend, 308},
      {ControlFrame(1000, "a/b", 4), kControl, 16},
  };
  for (const Case& c : cases) {
    // The size is asserted first, so the two header reads stay inside the frame.
    ASSERT_EQ(c.frame.size(), c.size) << c.frame_class;
    EXPECT_EQ(GetU16(c.frame.data()), 0x50);
    EXPECT_EQ(GetU16(c.frame.data() + 2), c.frame_class);
  }
  StartupRequest s;
  ASSERT_TRUE(ReadStartupFrame(cases[0].frame.data(), 72, s));
  EXPECT_EQ(s.process_id, 77u);
  EXPECT_EQ(s.applet_text, "veldra|1.0.0.1");
  EXPECT_EQ(GetU32(cases[2].frame.data() + 4), 3u);

  AttachRequest a;
  // A server name of 16 characters must come back whole. The temporary frame lives until the call
  // has returned, and the result holds its own strings.
  ASSERT_TRUE(ReadAttachFrame(AttachFrame("SIXTEEN-CHARS-AB", "bob").data(), 276, a));
  EXPECT_EQ(a.server, "SIXTEEN-CHARS-AB");
  EXPECT_EQ(a.windows_user, "bob");

  std::vector<std::uint8_t> m;
  ASSERT_TRUE(ReadSendFrame(cases[5].frame.data(), 308, m));
  EXPECT_EQ(m.size(), 300u);
  EXPECT_FALSE(ReadSendFrame(cases[5].frame.data(), 307, m));  // length field does not match
  // A message over 4096 bytes gives an empty frame, which the caller has to check for before
  // sending.
  EXPECT_TRUE(SendFrame(msg, 4097).empty());

  ControlRequest c;
  ASSERT_TRUE(ReadControlFrame(cases[6].frame.data(), 16, c));
  EXPECT_EQ(c.code, 1000u);
  // The input can be read as a C string because the four bytes passed in included the terminator.
  EXPECT_STREQ(reinterpret_cast<const char*>(c.input.data()), "a/b");
  EXPECT_FALSE(ReadControlFrame(cases[6].frame.data(), 15, c));
  EXPECT_FALSE(ReadStartupFrame(cases[1].frame.data(), 4, s));  // wrong class and short
}

TEST(PipeFrames, ServiceProviderFrames) {
  ServerEntry e;
  const auto enum_answer = ServerEnumAnswer(0, "SRV1", true);
  ASSERT_EQ(enum_answer.size(), 28u);
  ASSERT_TRUE(ReadServerEnumAnswer(enum_answer.data(), 28, e));
  EXPECT_EQ(e.name, "SRV1");
  EXPECT_TRUE(e.filled);
  const auto past = ServerEnumAnswer(259, "", false);
  // The reader succeeds although the frame carries 259 in its status field; callers must look at
  // filled before they use the name.
  ASSERT_TRUE(ReadServerEnumAnswer(past.data(), 28, e));
  EXPECT_EQ(GetU32(past.data() + 4), 259u);
  EXPECT_FALSE(e.filled);

  const std::uint8_t msg[220] = {0x10};
  const auto received = ReceivedFrame(msg, 220);
  // The message area has a fixed 4096 bytes, so 220 bytes are sent as 12 + 4096. The reader
  // returns the whole area, and the real length has to come from the message itself.
  ASSERT_EQ(received.size(), 12u + 4096);
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(ReadReceivedFrame(received.data(), received.size(), body));
  EXPECT_EQ(body.size(), 4096u);
  EXPECT_EQ(body[0], 0x10);
  EXPECT_FALSE(ReadReceivedFrame(received.data(), 4000, body));
  // Without a message the frame is just its 12-byte head. That is a valid frame with an empty
  // body, not an error.
  const auto none = ReceivedFrame(nullptr, 0);
  ASSERT_EQ(none.size(), 12u);
  ASSERT_TRUE(ReadReceivedFrame(none.data(), 12, body));
  EXPECT_TRUE(body.empty());

  ControlReply c;
  // 26 characters and the terminator make 27, and the reply comes back with all of them.
  const auto ctl = ControlAnswer(0, 1004, "ZVK:TCPIP,TCP/IP Protocol\n", 27);
  ASSERT_TRUE(ReadControlAnswer(ctl.data(), ctl.size(), c));
  EXPECT_EQ(c.code, 1004u);
  EXPECT_EQ(c.reply.size(), 27u);
  EXPECT_FALSE(ReadControlAnswer(ctl.data(), ctl.size() - 1, c));

  EXPECT_EQ(StatusFrame(232, kStatusConnectionLost).size(), 12u);
  const auto keep = KeepAliveFrame(9, 1, 2);
  ASSERT_EQ(keep.size(), 20u);
  EXPECT_EQ(GetU32(keep.data() + 8), 9u);
  EXPECT_EQ(AnswerFrame(kAttach, 67).size(), 8u);
}

// The flag of Write chooses the form: 68 bytes for a request, 80 for a notification. The reader is
// given the length and refuses 79, which matches neither.
TEST(DbSyncRecords, RequestAndNotification) {
  DbSyncRecord r{2, "JOURNAL", 10, 11, 0};
  const auto req = r.Write(false);
  ASSERT_EQ(req.size(), 68u);
  DbSyncRecord back;
  ASSERT_TRUE(DbSyncRecord::Read(req.data(), 68, back));
  EXPECT_EQ(back.db_name, "JOURNAL");
  EXPECT_EQ(back.counter, 0u);
  const auto note = r.Write(true);
  ASSERT_EQ(note.size(), 80u);
  ASSERT_TRUE(DbSyncRecord::Read(note.data(), 80, back));
  EXPECT_EQ(back.update_id, 11u);
  EXPECT_FALSE(DbSyncRecord::Read(note.data(), 79, back));
  // A name of 70 characters is cut to 63 on the way and not refused, so two long names with the
  // same first 63 characters read back alike.
  DbSyncRecord long_name{1, std::string(70, 'n')};
  ASSERT_TRUE(DbSyncRecord::Read(long_name.Write(false).data(), 68, back));
  EXPECT_EQ(back.db_name.size(), 63u);
}

}  // namespace
