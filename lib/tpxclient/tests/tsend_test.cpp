/*
 * Tests the checking and repair of send records and the messages built from them. Most tests start
 * from ValidRecord, change one or two fields and look at the verdict, or build a message and read
 * it back through the header and object lookups. The journal tests also write real files under the
 * fixture's root, because the length in the message comes from the second file. Built messages are
 * owned by SmiMessagePtr, so pointers found inside one end with it.
 */
#include "tpxclient/tsend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "testing/root_fixture.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace {

namespace off = tsend_offset;

// Passes both the field check and the semantic check, so a later failure comes from what a test
// changed. The length 1500 is just a stated value; no such file is created.
t_send ValidRecord() {
  t_send r;
  r.set_mid(4711);
  r.set_originator("ZVK:MAILBOX/alice");
  r.set_recipient("ZVK:FAXG3.OUT/0123456");
  r.set_doc_type(TS_DOCTYPE_DOCUMENT);
  r.set_filename("C:\\spool\\doc.fax");
  r.set_length(1500);
  r.set_subject("Hello");
  return r;
}

TEST(TSendCheckText, Table) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    const char* reason;
  };
  // Each case is a four-byte field. Bytes such as 0x15, 0x80 and 0xFF pass while 0x09 does not, a
  // field of zeros counts as valid, and four characters leave no room for the terminating zero.
  // The reason stays empty on success.
  const Case cases[] = {
      {{'a', 'b', 0, 0}, true, ""},
      {{0x15, 0x80, 0xFF, 0}, true, ""},
      {{0, 0, 0, 0}, true, ""},
      {{'a', 'b', 'c', 'd'}, false, "Field f: string exceeds fieldsize"},
      {{'a', 0x09, 0, 0}, false, "Field f: illegal char 0x09 in string"},
      {{'a', 0, 'x', 0}, false, "Field f: garbage after terminating 0"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(TSendCheckText(c.bytes.size(), &reason, "f", c.bytes.data()), c.ok);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(TSendCheck, AddressFields) {
  t_send r = ValidRecord();
  EXPECT_TRUE(TSendCheck(r));
  EXPECT_TRUE(TSendCheckSemantics(r));

  // 64 characters without terminator.
  t_send full = r;
  // Repair also refuses this field: without a terminator there is no point after which bytes could
  // be cleared.
  std::memset(full.field(off::kOrgRecipient), 'x', 64);
  EXPECT_FALSE(TSendCheck(full));
  EXPECT_FALSE(TSendRepair(full));

  // Not an address.
  t_send bad = r;
  bad.set_text(off::kTransOriginator, 64, "MAILBOX/x");
  EXPECT_FALSE(TSendCheck(bad));
  // A system part of 16 characters.
  bad = r;
  bad.set_text(off::kOwnerRecipient, 64, "ZVK:ABCDEFGHIJKLMNOP/x");
  EXPECT_FALSE(TSendCheck(bad));
  EXPECT_FALSE(TSendRepair(bad));

  // Text fields outside the addresses are reported but do not decide.
  t_send subject = r;
  // Puts a control character in the middle of "Hello"; the result stays true because the subject
  // is no address field.
  subject.field(off::kSubject)[3] = 0x07;
  EXPECT_TRUE(TSendCheck(subject));
}

TEST(TSendRepair, RemovesBytesAfterTerminators) {
  t_send r = ValidRecord();
  // The recipient has 21 characters and the file name 16, so bytes 40 and 100 both lie behind the
  // terminators. Repair must zero them and leave the visible text as it was.
  r.field(off::kRecipient)[40] = 'Z';
  r.field(off::kFilename)[100] = 'Q';
  EXPECT_FALSE(TSendCheck(r));
  ASSERT_TRUE(TSendRepair(r));
  EXPECT_TRUE(TSendCheck(r));
  EXPECT_EQ(r.recipient(), "ZVK:FAXG3.OUT/0123456");
  EXPECT_EQ(r.field(off::kRecipient)[40], 0);
  EXPECT_EQ(r.field(off::kFilename)[100], 0);

  t_send control = ValidRecord();
  control.field(off::kOriginator)[2] = 0x01;  // not repairable: a control character
  EXPECT_FALSE(TSendRepair(control));
  EXPECT_EQ(control.field(off::kOriginator)[2], 0x01);  // left unchanged

  // The recipient's stray byte alone could be repaired; the unterminated status text makes the
  // whole repair fail.
  t_send status = ValidRecord();
  status.field(off::kRecipient)[40] = 'Z';
  std::memset(status.field(off::kStatusText), 'x', 80);  // a full status text refuses repair
  EXPECT_FALSE(TSendRepair(status));
}

TEST(TSendCheckSemantics, MidAndType) {
  t_send r = ValidRecord();
  r.set_mid(0);
  EXPECT_FALSE(TSendCheckSemantics(r));
  // The mid is made valid again first, so that the next refusal can only come from the document
  // type.
  r.set_mid(1);
  r.set_doc_type(3);
  EXPECT_FALSE(TSendCheckSemantics(r));
  r.set_doc_type(TS_DOCTYPE_REPORT);
  EXPECT_TRUE(TSendCheckSemantics(r));
}

TEST(TSendBuild, DocumentReportAndRecordMessages) {
  const t_send r = ValidRecord();
  SmiMessagePtr doc(TSendBuildDocumentMessage(r));
  ASSERT_TRUE(doc);
  // The sum is 2404 bytes: the header with 220, an object header of 16 with the 2024-byte record,
  // and 144 for the document object.
  EXPECT_EQ(SMI_Size(doc.get(), 4096), 220u + 16 + 2024 + 144);
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(doc.get(), 4096, h));
  EXPECT_EQ(h.request_type, SMI_SEND);
  EXPECT_EQ(SmiHeader::Text(h.sender), "ZVK:MAILBOX/alice");
  EXPECT_EQ(SmiHeader::Text(h.recipient), "ZVK:FAXG3.OUT/0123456");
  const std::uint8_t* rec = SMI_GetObjectData(doc.get(), 4096, SMI_OBJTAG_SEND);
  ASSERT_TRUE(rec);
  EXPECT_EQ(std::memcmp(rec, r.bytes.data(), t_send::kSize), 0);
  // SMI_FindObject gives the start of the object, where the length stands at offset 8 and the name
  // at 16, whereas SMI_GetObjectData above points straight at the record.
  const std::uint8_t* file = SMI_FindObject(doc.get(), 4096, SMI_OBJTAG_DOC);
  ASSERT_TRUE(file);
  EXPECT_EQ(tpx::wire::GetU32(file + 8), 1500u);
  EXPECT_STREQ(reinterpret_cast<const char*>(file + 16), "C:\\spool\\doc.fax");

  SmiMessagePtr report(TSendBuildReportMessage(r));
  ASSERT_TRUE(report);
  ASSERT_TRUE(SmiHeader::Read(report.get(), 4096, h));
  // A report travels back, so sender and recipient are swapped against the document message, and
  // it carries one object.
  EXPECT_EQ(SmiHeader::Text(h.sender), "ZVK:FAXG3.OUT/0123456");
  EXPECT_EQ(SmiHeader::Text(h.recipient), "ZVK:MAILBOX/alice");
  EXPECT_EQ(h.object_count, 1u);

  SmiMessagePtr record(TSendBuildRecordMessage(r));
  ASSERT_TRUE(record);
  // These 2260 bytes are the document message without its 144-byte document object.
  EXPECT_EQ(SMI_Size(record.get(), 4096), 220u + 16 + 2024);
}

class TSendJournal : public testing_support::RootTest {};

TEST_F(TSendJournal, SecondFileAndContainer) {
  t_send r = ValidRecord();
  const std::string second = (root() / "journal.bin").string();
  {
    // The size of 321 differs from the record's 1500, which shows that the length is taken from
    // the file itself.
    std::ofstream f(second, std::ios::binary);
    f << std::string(321, 'j');
  }
  r.set_filename2(second);
  r.set_u16(off::kAttachmentKind, TS_ATTACHMENT_PMF);
  // The folder name contains a dot as well, yet only the extension after the last backslash may be
  // replaced: body.doc becomes body.pmf.
  r.set_text(off::kAttachment, off::kAttachmentSize, "C:\\in\\msg.v1\\body.doc");
  r.set_format(0x10);

  SmiMessagePtr m(TSendBuildJournalMessage(r));
  ASSERT_TRUE(m);
  const std::uint8_t* file = SMI_FindObject(m.get(), 4096, SMI_OBJTAG_DOC);
  ASSERT_TRUE(file);
  EXPECT_EQ(tpx::wire::GetU32(file + 8), 321u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file + 16)), second);

  t_send sent;
  std::memcpy(sent.bytes.data(), SMI_GetObjectData(m.get(), 4096, SMI_OBJTAG_SEND), t_send::kSize);
  EXPECT_EQ(sent.format(), TS_FORMAT_MULTI_OBJECTS);
  EXPECT_EQ(sent.text(off::kAttachment, off::kAttachmentSize), "C:\\in\\msg.v1\\body.pmf");
  EXPECT_EQ(r.format(), 0x10u);  // the caller's record is not changed

  // Here the only dot is in the folder, so .pmf is appended to the name instead of replacing
  // anything.
  r.set_text(off::kAttachment, off::kAttachmentSize, "C:\\in.d\\body");
  // A missing second file does not stop the build; the message is made with length 0.
  r.set_filename2((root() / "missing").string());
  m.reset(TSendBuildJournalMessage(r));
  ASSERT_TRUE(m);
  EXPECT_EQ(tpx::wire::GetU32(SMI_FindObject(m.get(), 4096, SMI_OBJTAG_DOC) + 8), 0u);
  std::memcpy(sent.bytes.data(), SMI_GetObjectData(m.get(), 4096, SMI_OBJTAG_SEND), t_send::kSize);
  EXPECT_EQ(sent.text(off::kAttachment, off::kAttachmentSize), "C:\\in.d\\body.pmf");

  // A Windows path of the second file is found under the system root.
  std::filesystem::create_directories(root() / "drive_c" / "journal");
  // The temporary stream closes at the end of this statement, so all five bytes are on disk before
  // the message is built.
  std::ofstream(root() / "drive_c" / "journal" / "copy.fax", std::ios::binary) << "12345";
  r.set_filename2("C:\\journal\\copy.fax");
  m.reset(TSendBuildJournalMessage(r));
  EXPECT_EQ(tpx::wire::GetU32(SMI_FindObject(m.get(), 4096, SMI_OBJTAG_DOC) + 8), 5u);

  // Without a second file name the document file travels with its length.
  r.set_filename2("");
  r.set_u16(off::kAttachmentKind, 0);
  m.reset(TSendBuildJournalMessage(r));
  // The lookup has to be repeated, since the reset freed the message that the old pointer led
  // into.
  file = SMI_FindObject(m.get(), 4096, SMI_OBJTAG_DOC);
  EXPECT_EQ(tpx::wire::GetU32(file + 8), 1500u);
  EXPECT_STREQ(reinterpret_cast<const char*>(file + 16), "C:\\spool\\doc.fax");
}

TEST(SmiBusyLine, Request) {
  std::uint8_t block[SMI_BUSYLINE_SIZE];
  // Every byte gets its own index as value, so a shifted or shortened copy would fail the
  // comparison.
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(i);
  SmiMessagePtr m(SmiBuildBusyLineRequest(block));
  ASSERT_TRUE(m);
  SmiHeader h;
  ASSERT_TRUE(SmiHeader::Read(m.get(), 4096, h));
  EXPECT_EQ(h.request_type, SMI_BUSYLINE);
  EXPECT_EQ(SmiHeader::Text(h.sender), "APL");
  EXPECT_EQ(SmiHeader::Text(h.recipient), "ZVK:NRT");
  std::uint32_t n = 0;
  const std::uint8_t* d = SMI_GetObjectData(m.get(), 4096, SMI_OBJTAG_BUSYLINE, &n);
  ASSERT_TRUE(d);
  EXPECT_EQ(n, 76u);
  EXPECT_EQ(std::memcmp(d, block, 76), 0);
}

}  // namespace
