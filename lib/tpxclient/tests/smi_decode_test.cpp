// Generated messages checked by an independent decoder (tests/smi_decode.py, written from the
// byte layouts alone): every field the generator was given must come back from the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "smi_decoder_run.h"
#include "testing/root_fixture.h"
#include "tpxclient/host_strings.h"
#include "tpxclient/report_status.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tsend.h"
#include "tpxclient/wire.h"

namespace {

namespace off = tsend_offset;
using tpx::wire::PutU16;
using tpx::wire::PutU32;

// A small JSON writer for the expectations.
class Json {
 public:
  // Numbers must be passed as long long, as in 0LL. A plain int converts equally well to long long
  // and to bool, so the call would be ambiguous.
  Json& Add(const std::string& key, long long v) { return Raw(key, std::to_string(v)); }
  // Needed beside the std::string overload: without it a string literal would convert to bool,
  // which C++ prefers over building a std::string, and the expectation would say true.
  Json& Add(const std::string& key, const char* v) { return Raw(key, Quote(v)); }
  Json& Add(const std::string& key, const std::string& v) { return Raw(key, Quote(v)); }
  Json& Add(const std::string& key, bool v) { return Raw(key, v ? "true" : "false"); }
  Json& Add(const std::string& key, const std::vector<long long>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return Raw(key, s + "]");
  }
  Json& Add(const std::string& key, const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + Quote(v[i]);
    return Raw(key, s + "]");
  }
  // Nested objects are turned into text at once, so later changes to v do not reach this object.
  Json& Add(const std::string& key, const Json& v) { return Raw(key, v.str()); }
  Json& Add(const std::string& key, const std::vector<Json>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i].str();
    return Raw(key, s + "]");
  }
  // The braces are added here and not kept in the body, which lets further fields be appended
  // after the text has been read.
  std::string str() const { return "{" + body_ + "}"; }

 private:
  // The value must already be valid JSON, since it is inserted unquoted. Keys are not checked for
  // repeats, so a second Add with the same key writes it twice. Returning the object lets calls be
  // chained.
  Json& Raw(const std::string& key, const std::string& value) {
    body_ += (body_.empty() ? "" : ",") + Quote(key) + ":" + value;
    return *this;
  }
  // Escapes quotes and backslashes, which the device query and the Windows paths below contain.
  // Control characters pass through unchanged, so the texts given here must not hold any.
  static std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }
  std::string body_;
};

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  // Two digits and the terminator that snprintf writes.
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Starts an expectation with the three header values that are the same in all messages here. Tests
// chain further fields onto the returned object; that temporary lives until the end of the full
// expression, so it can be passed straight to Check. Mode is 1 for the requests and 2 for the
// answers.
Json Header(const char* sender, const char* recipient, long long type, long long mode,
            long long call_id, long long count) {
  Json h;
  h.Add("event_type", 16LL).Add("event_class", 1LL).Add("header_id", 4662LL);
  h.Add("sender", sender).Add("recipient", recipient).Add("request_type", type);
  h.Add("mode", mode).Add("call_id", call_id).Add("object_count", count);
  return h;
}

// Hands generated bytes and the JSON of expected fields to the decoder. Messages are measured
// first, while frames and lists already know their size. Expectations may be partial: the answer
// checks name just the fields of interest.
class SmiDecode : public testing_support::RootTest {
 protected:
  // Writes the message and the expectation and runs the decoder on them.
  void Check(const std::uint8_t* message, const Json& expected) {
    // The length is read from the message itself, with SMI_MAX_SIZE as the limit. Zero means that
    // no valid size was found, and there is nothing to decode.
    const std::size_t size = SMI_Size(message, SMI_MAX_SIZE);
    ASSERT_GT(size, 0u);
    Run("", message, size, expected);
  }
  void CheckFrame(const std::vector<std::uint8_t>& frame, const Json& expected) {
    ASSERT_FALSE(frame.empty());
    Run("--frame ", frame.data(), frame.size(), expected);
  }
  // The option carries its own trailing space and is empty for a plain message, so callers must
  // keep that form.
  void Run(const std::string& option, const std::uint8_t* bytes, std::size_t size,
           const Json& expected) {
    const tpx_test::DecoderResult r = tpx_test::RunSmiDecoder(option, root(), bytes, size, expected.str());
    // A non-zero exit status fails the test and shows what the decoder printed.
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

TEST_F(SmiDecode, Transaction) {
  // The query field starts at 1036 and is 512 bytes long, so the record ends at 1548. The zero
  // fill matters because the expectation also asks for the reserved area to be zero.
  std::vector<std::uint8_t> record(1548, 0);
  PutU32(record.data() + 4, 0);
  tpx::wire::PutFieldText(record.data() + 8, 64, "ZVK:SRV1/alice");
  tpx::wire::PutFieldText(record.data() + 72, 64, "ZVK:CTI/phone");
  tpx::wire::PutFieldText(record.data() + 1036, 512, "PHONESTATE DEVICE=\"12 34\"");
  const std::uint8_t blob[5] = {9, 8, 7, 6, 5};
  // The descriptors point at the record and the blob without owning them, so both must stay alive
  // until the generator has returned.
  SMI_OBJDESC objects[2];
  objects[0].tag = SMI_OBJTAG_TRANSACTION;
  objects[0].length = 1548;
  objects[0].data = record.data();
  objects[1].tag = SMI_OBJTAG_BINARYBLOB;
  objects[1].length = 5;
  objects[1].data = blob;
  SmiMessagePtr m(SMI_GenObject("ZVK:SRV1/alice", "ZVK:CTI/phone", 0, SMI_TRANSACTION,
                                SMI_REQUEST, 42, 2, objects));
  ASSERT_TRUE(m);

  Json tr;
  tr.Add("reserved", 0LL).Add("status", 0LL).Add("sender", "ZVK:SRV1/alice");
  tr.Add("recipient", "ZVK:CTI/phone").Add("reserved_zero", true);
  tr.Add("query", "PHONESTATE DEVICE=\"12 34\"");
  Json o1, o2;
  o1.Add("tag", 40LL).Add("type", 2LL).Add("flags", 0LL).Add("length", 1548LL).Add("transaction", tr);
  // The odd length must come back as exactly 5, with no padding counted in.
  o2.Add("tag", 41LL).Add("type", 2LL).Add("length", 5LL).Add("data", "0908070605");
  Check(m.get(), Header("ZVK:SRV1/alice", "ZVK:CTI/phone", 52, 1, 42, 2)
                     .Add("value", 0LL)
                     .Add("status", 0LL)
                     .Add("third_address", "")
                     .Add("objects", std::vector<Json>{o1, o2}));

  // Its answer: addresses swapped, status and the word at offset 6 carried.
  PutU16(m.get() + 6, 0x0102);
  SMI_OBJDESC answer_object = objects[0];
  // The last argument is the status, expected as 1 below, and the one after the request is the
  // number of objects.
  SmiMessagePtr answer(SMI_GenAnswerObjects(m.get(), 1, &answer_object, 1));
  ASSERT_TRUE(answer);
  Json a1;
  a1.Add("tag", 40LL).Add("transaction", Json().Add("query", "PHONESTATE DEVICE=\"12 34\""));
  // Request type 52 and call id 42 are repeated from the request, so the caller can match the
  // answer to it. The mode changes to 2 and the object count drops to 1.
  Check(answer.get(), Header("ZVK:CTI/phone", "ZVK:SRV1/alice", 52, 2, 42, 1)
                          .Add("status", 1LL)
                          .Add("flags", 0x0102LL)
                          .Add("objects", std::vector<Json>{a1}));
}

TEST_F(SmiDecode, SendRecordDocument) {
  // Gives the fields of the send record recognisable values, so that a setter writing to a wrong
  // offset or with a wrong width shows up as a difference in the decoded record.
  t_send r;
  const char* address_names[] = {"owner_originator", "originator",       "org_originator",
                                 "owner_recipient",  "recipient",        "org_recipient",
                                 "trans_originator", "trans_recipient"};
  Json rec;
  r.set_mid(0xA1B2C3D4u);
  rec.Add("mid", 0xA1B2C3D4LL);
  // The eight addresses lie 64 bytes apart from kOwnerOriginator on, in the order of
  // address_names. Index 1 is the originator and index 4 the recipient, which matters for the
  // header checked at the end.
  for (int i = 0; i < 8; ++i) {
    const std::string a = "ZVK:SYS" + std::to_string(i) + ".C/user" + std::to_string(i);
    r.set_text(off::kOwnerOriginator + 64 * i, 64, a);
    rec.Add(address_names[i], a);
  }
  // Fifteen characters and the terminator fill the 16-byte field exactly.
  r.set_text(off::kText548, 16, "fifteen-chars!!");
  rec.Add("text548", "fifteen-chars!!");
  // The products wrap at 256, but multiplying by an odd number keeps all 128 bytes different, so a
  // shifted or swapped byte cannot go unnoticed.
  for (int i = 0; i < 128; ++i) r.field(off::kCallerBlock)[i] = static_cast<std::uint8_t>(i * 3);
  rec.Add("caller_block", Hex(r.field(off::kCallerBlock), 128));
  r.set_text(off::kText692, 32, "t692");
  r.set_text(off::kText724, 32, "t724");
  rec.Add("text692", "t692").Add("text724", "t724");
  r.set_doc_type(1);
  r.set_u16(off::kSuccessCode, 3);
  rec.Add("doc_type", 1LL).Add("success_code", 3LL);
  const SmiDate dates[4] = {{20, 24, 6, 1, 12, 0, 0, 0},
                            {20, 24, 6, 2, 13, 1, 2, 'c'},
                            {20, 24, 6, 3, 14, 3, 4, 0},
                            {20, 25, 12, 31, 23, 59, 59, 'e'}};
  const std::size_t date_offsets[4] = {off::kTOri, off::kTRec, off::kTRrec, off::kTNst};
  const char* date_names[4] = {"t_ori", "t_rec", "t_rrec", "t_nst"};
  for (int i = 0; i < 4; ++i) {
    r.set_date(date_offsets[i], dates[i]);
    const SmiDate& d = dates[i];
    rec.Add(date_names[i],
            std::vector<long long>{d.century, d.year, d.month, d.day, d.hour, d.minute, d.second, d.mark});
    // The record stores a date as its eight bytes in the order of the structure, including the
    // mark.
    EXPECT_EQ(std::memcmp(&d, r.field(date_offsets[i]), 8), 0);
  }
  const std::pair<std::size_t, const char*> u32s[] = {
      {off::kField780, "field780"},   {off::kField784, "field784"},   {off::kOptions, "options"},
      {off::kField880, "field880"},   {off::kField884, "field884"},   {off::kField888, "field888"},
      {off::kField1044, "field1044"}, {off::kField1048, "field1048"}, {off::kFormat, "format"},
      {off::kLength, "length"},       {off::kField1332, "field1332"}, {off::kField1344, "field1344"},
      {off::kCondFlag, "condflag"},   {off::kField1684, "field1684"}};
  // Each field gets a different value with its high bytes in use, which exposes a wrong byte order
  // or a field written too narrow. The second one, for example, is 0x01000001 * 3 + 0x10203 =
  // 0x03010206. Unsigned arithmetic wraps on overflow.
  std::uint32_t v = 0x01000001;
  for (const auto& [o, name] : u32s) {
    r.set_u32(o, v);
    // Widened before printing, so values above 0x7FFFFFFF stay positive in the JSON.
    rec.Add(name, static_cast<long long>(v));
    v = v * 3 + 0x10203;
  }

  r.set_text(off::kKostenstelle, 64, "CC-100");
  rec.Add("kostenstelle", "CC-100");
  r.set_u16(off::kMaxReps, 6);
  rec.Add("maxreps", 6LL);
  std::vector<long long> repx{1, 2, 3, 0, 0}, rept{5, 10, 15, 0, 0}, report{7, 8, 9, 10, 11};
  // The first two arrays have 2-byte elements and the third has 4-byte ones, hence the different
  // strides.
  for (int i = 0; i < 5; ++i) {
    r.set_u16(off::kRepx + 2 * i, static_cast<std::uint16_t>(repx[i]));
    r.set_u16(off::kRept + 2 * i, static_cast<std::uint16_t>(rept[i]));
    r.set_u32(off::kReport + 4 * i, static_cast<std::uint32_t>(report[i]));
  }
  rec.Add("repx", repx).Add("rept", rept).Add("report", report);
  r.set_filename("C:\\spool\\out\\doc0001.fax");
  rec.Add("filename", "C:\\spool\\out\\doc0001.fax");
  r.set_u16(off::kPriority, 5000);
  r.set_u16(off::kField1202, 77);
  rec.Add("priority", 5000LL).Add("field1202", 77LL);
  r.set_text(off::kText1204, 64, "first text");
  r.set_text(off::kText1268, 64, "second text");
  rec.Add("text1204", "first text").Add("text1268", "second text");
  r.set_u16(off::kAttachmentKind, TS_ATTACHMENT_PMF);
  r.set_text(off::kAttachment, 256, "C:\\in\\container.pmf");
  rec.Add("attachment_kind", 5915LL).Add("attachment", "C:\\in\\container.pmf");
  r.set_subject("Quarterly report");
  r.set_filename2("C:\\journal\\copy.fax");
  rec.Add("subject", "Quarterly report").Add("filename2", "C:\\journal\\copy.fax");
  // Both calls must come before the status is formatted: without MST_Init the text functions
  // report that they are not initialised.
  RegisterHostStrings();
  MST_Init(9);
  ASSERT_EQ(APL_FormatReportStatus(&r, 25001, "SRV1", nullptr), MST_OK);
  rec.Add("status_text", "Server SRV1 accepted send job");
  rec.Add("status_id", 25001LL).Add("status_mark", 0xFC02LL);
  // The list starts with the fixed argument 0 that the status functions put before the caller's
  // own.
  rec.Add("status_args", std::vector<std::string>{"XXX (mst_api)", "SRV1"});
  rec.Add("unused_zero", true);

  // The message is made from the record alone: object 1 is the complete 2024-byte record and
  // object 2 describes the document.
  SmiMessagePtr m(TSendBuildDocumentMessage(r));
  ASSERT_TRUE(m);
  Json o1, o2;
  o1.Add("tag", 1LL).Add("type", 2LL).Add("flags", 0LL).Add("length", 2024LL).Add("t_send", rec);
  // The test creates no such file, so the expected length is the one set in the record by the loop
  // above, not a size read from disk.
  o2.Add("tag", 2LL).Add("type", 1LL).Add("flags", 0LL).Add("length", static_cast<long long>(r.length()));
  o2.Add("name", "C:\\spool\\out\\doc0001.fax");
  // The header addresses are the originator and the recipient, indexes 1 and 4, and not the owner,
  // organisation or transport addresses.
  Check(m.get(), Header("ZVK:SYS1.C/user1", "ZVK:SYS4.C/user4", 2, 1, 0, 2)
                     .Add("value", 0LL)
                     .Add("objects", std::vector<Json>{o1, o2}));
}

TEST_F(SmiDecode, DbSyncRequest) {
  // Creates a message with one object whose 68 bytes are still to be filled: a 4-byte type and a
  // 64-byte name.
  SmiMessagePtr m(SMI_GenHeader("TPX:DBSYNC", "QEL:INFOSTOR", 0, SMI_DBA_SYNC, SMI_REQUEST, 1,
                                SMI_OBJTAG_DBSYNC, 68));
  ASSERT_TRUE(m);
  // The generator was given just the sender and the recipient, so the third address is written
  // into the finished header.
  tpx::wire::PutFieldText(m.get() + smi_offset::kThirdAddress, 64, "ZVK:SRV1/alice");
  // Returns a pointer into the message, so the writes below fill the object in place. The pointer
  // must not be used after m is released.
  std::uint8_t* o = SMI_GetObjectData(m.get(), SMI_MAX_SIZE, SMI_OBJTAG_DBSYNC);
  ASSERT_TRUE(o);
  PutU32(o, 2);
  tpx::wire::PutFieldText(o + 4, 64, "JOURNAL");
  Json obj;
  obj.Add("tag", 30001LL).Add("type", 2LL).Add("length", 68LL);
  obj.Add("dbsync", Json().Add("db_type", 2LL).Add("db_name", "JOURNAL"));
  Check(m.get(), Header("TPX:DBSYNC", "QEL:INFOSTOR", 28, 1, 1, 1)
                     .Add("third_address", "ZVK:SRV1/alice")
                     .Add("objects", std::vector<Json>{obj}));

  // The service provider's completion: an answer with the 80-byte form.
  const tpx::sp::DbSyncRecord done{2, "JOURNAL", 120, 77, 0};
  // The long form adds three 4-byte numbers to the 68 bytes of the request: processed, update id
  // and error.
  const std::vector<std::uint8_t> record = done.Write(true);
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_DBSYNC;
  d.length = static_cast<std::uint32_t>(record.size());
  d.data = record.data();
  // The descriptor points into record, which therefore has to outlive this call. Sender and
  // recipient are exchanged, as the expected header shows.
  SmiMessagePtr answer(SMI_GenAnswerObjects(m.get(), 1, &d, 0));
  ASSERT_TRUE(answer);
  Json completion;
  completion.Add("tag", 30001LL).Add("length", 80LL);
  completion.Add("dbsync", Json().Add("db_type", 2LL).Add("db_name", "JOURNAL")
                               .Add("processed", 120LL).Add("update_id", 77LL).Add("error", 0LL));
  Check(answer.get(), Header("QEL:INFOSTOR", "TPX:DBSYNC", 28, 2, 1, 1)
                          .Add("objects", std::vector<Json>{completion}));
}

TEST_F(SmiDecode, JournalDelete) {
  // The last id has its top bit set and must come back as a large positive number, not a negative
  // one.
  const std::uint32_t ids[3] = {100, 200, 0xFFFFFFFEu};
  SmiMessagePtr m(SmiBuildJournalDelete(32, 3, ids));
  ASSERT_TRUE(m);
  Json jd;
  jd.Add("magic", 0x1011LL).Add("c1", 1LL).Add("c2", 1LL).Add("id_size", 4LL);
  jd.Add("record_size", 2024LL).Add("selector", 32LL).Add("count", 3LL).Add("reserved", 0LL);
  jd.Add("ids", std::vector<long long>{100, 200, 0xFFFFFFFELL});
  Json obj;
  // The three ids take 12 of the 28 bytes, which leaves 16 for the fields before them.
  obj.Add("tag", 8LL).Add("length", 28LL).Add("journal_delete", jd);
  Check(m.get(), Header("TPX:API", "QEL:MTA", 7, 1, 0, 1).Add("objects", std::vector<Json>{obj}));
  // No ids, or more than one message holds: no request.
  EXPECT_FALSE(SmiMessagePtr(SmiBuildJournalDelete(1, 0, ids)));
  // The ids alone would need 4000 bytes, before the object's fixed fields and the message headers
  // are added.
  const std::vector<std::uint32_t> many(1000, 7);
  EXPECT_FALSE(SmiMessagePtr(SmiBuildJournalDelete(1, 1000, many.data())));
}

// A multi-send's recipient list: one record per recipient; an address of 64 characters fills its
// field without a terminator.
TEST_F(SmiDecode, RecipientList) {
  const std::string longest(64, 'L');
  const std::vector<std::string> to = {"ZVK:SRV1/alice", "ZVK:SRV2.3/bob", longest};
  const std::string bytes = tpx::RecipientListBytes(to);
  // Three records of 196 bytes each, whatever the length of the address.
  EXPECT_EQ(bytes.size(), 588u);
  std::vector<Json> records;
  for (const std::string& a : to) records.push_back(Json().Add("mark", 0x12340000LL).Add("address", a));
  // The list is not a message and has no header to measure, so it goes to the decoder with the
  // size of the string.
  Run("--list ", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
      Json().Add("records", records));
}

TEST_F(SmiDecode, BusyLine) {
  std::uint8_t block[SMI_BUSYLINE_SIZE];
  // Falling values from 0xF0 down to 0xA5 are all different, so a lost or moved byte changes the
  // result.
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(0xF0 - i);
  SmiMessagePtr m(SmiBuildBusyLineRequest(block));
  ASSERT_TRUE(m);
  Json obj;
  obj.Add("tag", 29LL).Add("type", 2LL).Add("length", 76LL).Add("data", Hex(block, 76));
  Check(m.get(), Header("APL", "ZVK:NRT", 39, 1, 0, 1).Add("objects", std::vector<Json>{obj}));
}

TEST_F(SmiDecode, PipeFrames) {
  namespace sp = tpx::sp;
  // Each frame is decoded on its own. The class number identifies its kind, and the meaning of the
  // value field depends on that kind: here it is the number passed in, for a send frame the size
  // of the message.
  CheckFrame(sp::StartupFrame(4242, "veldra|2.1.0.7"),
             Json().Add("class", 0LL).Add("size", 72LL).Add("value", 4242LL).Add("applet_text",
                                                                                  "veldra|2.1.0.7"));
  // The server name is exactly 16 characters long and must come back whole.
  CheckFrame(sp::AttachFrame("SIXTEEN-CHARS-AB", "alice"),
             Json().Add("class", 3LL).Add("size", 276LL).Add("server", "SIXTEEN-CHARS-AB")
                 .Add("windows_user", "alice"));
  CheckFrame(sp::ServerEnumAnswer(0, "SRV1", true),
             Json().Add("class", 2LL).Add("value", 0LL).Add("server", "SRV1").Add("filled", 1LL));
  // The length of 4 includes the terminator, so the data ends in 00. The answer below is given
  // length 2 and carries its two letters without one.
  CheckFrame(sp::ControlFrame(1000, "a/b", 4),
             Json().Add("class", 8LL).Add("code", 1000LL).Add("length", 4LL).Add("data", "612f6200"));
  CheckFrame(sp::ControlAnswer(67, 1001, "xy", 2),
             Json().Add("class", 8LL).Add("value", 67LL).Add("code", 1001LL).Add("data", "7879"));
  CheckFrame(sp::StatusFrame(232, sp::kStatusWarning),
             Json().Add("class", 9LL).Add("value", 232LL).Add("status", 1LL));
  CheckFrame(sp::KeepAliveFrame(17, 5, 6),
             Json().Add("class", 10LL).Add("size", 20LL).Add("call_id", 17LL).Add("third", 6LL));

  std::uint8_t block[SMI_BUSYLINE_SIZE] = {};
  SmiMessagePtr busy(SmiBuildBusyLineRequest(block));
  ASSERT_TRUE(busy);
  const std::size_t size = SMI_Size(busy.get(), SMI_MAX_SIZE);
  // The frame wraps a finished message, so the expectation nests a message header inside that of
  // the frame.
  CheckFrame(sp::SendFrame(busy.get(), size),
             Json().Add("class", 6LL).Add("value", static_cast<long long>(size))
                 .Add("message", Header("APL", "ZVK:NRT", 39, 1, 0, 1)));
  // The answer is generated from the request, which must still be alive, and gets one object of 8
  // bytes.
  SmiMessagePtr answer(SMI_GenAnswer(busy.get(), SMI_OBJTAG_BUSYLINE, 8, 1));
  ASSERT_TRUE(answer);
  // The expected size is 12 + 4096 = 4108 bytes although the answer holds just one 8-byte object,
  // so a reader must take the length of the message from its own header and not from the frame.
  CheckFrame(sp::ReceivedFrame(answer.get(), SMI_Size(answer.get(), SMI_MAX_SIZE)),
             Json().Add("class", 7LL).Add("size", 12LL + 4096).Add(
                 "message", Header("ZVK:NRT", "APL", 39, 2, 0, 1).Add("status", 1LL)));
}

}  // namespace
