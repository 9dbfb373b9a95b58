// Header templates expanded from a journal record, the header request with the user's settings,
// and the file names of a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "afx.h"
#include "message/fax_header.h"
#include "message/message_files.h"
#include "testing/root_fixture.h"
#include "uicommon/registry_keys.h"
#include "uicommon/temp_files.h"

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;

// Tests header text at three depths. ExpandHeaderTemplate is called directly on small buffers,
// FillFaxHeader then builds packed lines from templates kept in the registry, and
// ToHeaderFooterInfo turns those lines into the form used for printing. SampleRecord supplies the
// values that reappear in the expected strings, so a change to it changes the expectations too.
// The last two tests need no header at all: they check how temporary and save-as file names are
// put together.
JRNREC SampleRecord() {
  JRNREC r;
  r.set_kind(41);
  r.set_u32(jrn::kMid, 4711);
  r.set_text(jrn::kSubject, 80, "Quarterly figures");
  r.set_text(jrn::kOriginator, 64, "ZVK:SMTP/anna@example.com");
  r.set_text(jrn::kRecipient, 64, "ZVK:FAXG3/+4930123");
  r.set_u16(jrn::kTransportState, 6);
  r.set_u32(jrn::kLength, 1234);
  return r;
}

TEST(HeaderTemplate, Expansions) {
  const JRNREC r = SampleRecord();
  message::HeaderSource src;
  // The source holds a pointer to the record, so the record must outlive each expansion.
  src.record = &r;
  src.sender = "Anna";
  src.toText = "Bert";
  src.attachments = {"a.txt", "b.pdf"};
  struct Case {
    const char* tmpl;
    // Names match by prefix and without regard to case, so "%subject" is the subject followed by
    // "ect". Only %p and %P differ by case, giving bytes 1 and 2. A percent sign before an unknown
    // letter is dropped and the letter kept, and "%%" gives one percent sign. %org is the display
    // name, %porg the stored address.
    std::string expected;
  } cases[] = {
      {"%subj%%", "Quarterly figures%"},
      {"%subject", "Quarterly figuresect"},
      {"%SUBJ / %Mid", "Quarterly figures / 4711"},
      {"Page %p of %P", std::string("Page \x01 of \x02")},
      {"%x%", "x"},
      {"%org <%porg>", "Anna <ZVK:SMTP/anna@example.com>"},
      {"%prec %succ %len", "ZVK:FAXG3/+4930123 In Mailbox 1234"},
      {"[%to]", "[]"},
      {"%att", "a.txt; b.pdf"},
      {"%rec", "Bert"},
  };
  for (const auto& c : cases) {
    char out[512];
    const int n = message::ExpandHeaderTemplate(out, c.tmpl, sizeof out, src);
    EXPECT_EQ(std::string(out), c.expected) << c.tmpl;
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.tmpl;
  }
  src.ccText = "Carl";
  // With no sender name %org falls back to "<unknown>", and a CC text is appended to %rec in
  // brackets.
  src.sender.clear();
  char out[512];
  message::ExpandHeaderTemplate(out, "%rec from %org", sizeof out, src);
  EXPECT_STREQ(out, "Bert (CC: Carl) from <unknown>");
}

TEST(HeaderTemplate, OutputIsCutAndTerminated) {
  const JRNREC r = SampleRecord();
  message::HeaderSource src;
  src.record = &r;
  const std::string longText(600, 'a');
  char out[512];
  // A 512-byte buffer leaves 511 characters beside the terminator, so the 600 letters are cut and
  // %subj is never reached.
  EXPECT_EQ(message::ExpandHeaderTemplate(out, (longText + "%subj").c_str(), sizeof out, src), 511);
  EXPECT_EQ(std::string(out), longText.substr(0, 511));
  char small[6];
  EXPECT_EQ(message::ExpandHeaderTemplate(small, "%subj", sizeof small, src), 5);
  EXPECT_STREQ(small, "Quart");
  // Starts as 'x' to show that a buffer of size 1 still receives its terminator.
  char one[1] = {'x'};
  EXPECT_EQ(message::ExpandHeaderTemplate(one, "abc", 1, src), 0);
  EXPECT_EQ(one[0], '\0');
}

class HeaderRequest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetAppRoot(u"Software\\Vantorel AG\\Zovaderoriviza\\");
  }
  // The application root is reset before the base class tears down, in the reverse order of SetUp,
  // so that it does not carry over to later tests.
  void TearDown() override {
    SetAppRoot(u"");
    RootTest::TearDown();
  }
};

TEST_F(HeaderRequest, LinesFromTheUsersTemplates) {
  {
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"GUI"));
    // SetString takes the value first and the name second.
    ASSERT_TRUE(key.SetString(u"Fax %mid", u"FaxLine1"));
    ASSERT_TRUE(key.SetString(u"%to", u"FaxLine2"));  // expands to nothing: no line
    ASSERT_TRUE(key.SetString(u"To: %rec", u"FaxLine3"));
  }
  message::HeaderSettings settings;
  settings.prHdrSet = 1;
  settings.overprint = true;
  // Adds the templates to the settings; the two fields set above keep their values.
  message::ReadHeaderTemplates(settings);
  const JRNREC r = SampleRecord();
  message::HeaderSource src;
  src.record = &r;
  src.toText = "Bert";
  message::FaxHeaderLines h;
  ASSERT_EQ(message::FillFaxHeader(h, src, settings), 1);
  EXPECT_EQ(h.active, 1);
  EXPECT_EQ(h.headerSet, 1);
  EXPECT_EQ(h.overprint, 1);
  // Empty expansions are squeezed out, so the third template lands at index 1, and recipientLine
  // counts in these packed lines, not in template numbers.
  ASSERT_EQ(h.lineCount, 2);
  EXPECT_STREQ(h.lines[0], "Fax 4711");
  EXPECT_STREQ(h.lines[1], "To: Bert");
  EXPECT_EQ(h.recipientLine, 1);

  const HeaderFooterInfo info = message::ToHeaderFooterInfo(h);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.lineCount, 2);
  EXPECT_EQ(info.wrapLine, 1);
  EXPECT_EQ(std::u16string(info.lines[1]), u"To: Bert");

  // Header printing off: active, with no lines; no message id: nothing at all.
  settings.prHdrSet = 0;
  message::FaxHeaderLines off;
  // The answer is still 1 with printing off, so only the active field tells whether there is a
  // header.
  EXPECT_EQ(message::FillFaxHeader(off, src, settings), 1);
  EXPECT_EQ(off.active, 0);
  JRNREC none = SampleRecord();
  none.set_u32(jrn::kMid, 0);
  src.record = &none;
  settings.prHdrSet = 1;
  message::FaxHeaderLines noId;
  // Preset to 1 to show that the call clears it when the message id is 0.
  noId.active = 1;
  EXPECT_EQ(message::FillFaxHeader(noId, src, settings), 0);
  EXPECT_EQ(noId.active, 0);
  EXPECT_EQ(message::ToHeaderFooterInfo(noId).lineCount, 0);
}

class FileNames : public testing_support::RootTest {};

TEST_F(FileNames, BestFilename) {
  const std::string dir = (root() / "out").string();
  std::filesystem::create_directories(dir);
  SeedTempNameRandom(7);
  // The given extension wins, then the original's own; the default serves only when there is no
  // original name. The prefix is three characters of the base name, padded with underscores ("a"
  // gives "a__"), or of the extension when there is no name.
  struct Case {
    const char* original;
    const char* extension;
    const char* defaultExtension;
    const char* prefix;  // the name behind the folder, before the random part
    const char* suffix;
  } cases[] = {
      {"C:\\docs\\a.txt", "PMF", "TXT", "a__", ".PMF"},
      {"/home/u/report.final.rtf", "", "TXT", "rep", ".rtf"},
      {"", "", "HTML", "HTM", ".HTML"},
      {"", "wav", "PMF", "wav", ".wav"},
      {"C:\\x\\noext", "", "PMF", "noe", ""},
  };
  for (const auto& c : cases) {
    const std::string name = message::GetBestFilename(c.original, dir, c.extension, c.defaultExtension);
    ASSERT_FALSE(name.empty()) << c.original;
    const std::string head = dir + "\\" + c.prefix;
    ASSERT_EQ(name.substr(0, head.size()), head) << name;
    const std::string rest = name.substr(head.size());
    // Eight random characters stand between prefix and extension.
    ASSERT_EQ(rest.size(), 8 + std::string(c.suffix).size()) << name;
    EXPECT_EQ(rest.substr(8), c.suffix) << name;
    for (char ch : rest.substr(0, 8)) EXPECT_TRUE(std::isdigit(ch) || std::isupper(ch)) << name;
  }
}

TEST_F(FileNames, SaveAsNames) {
  JRNREC r = SampleRecord();
  // Each replaced character becomes one underscore, so the bracket, tilde and tab after "c" give
  // "c___1".
  r.set_text(jrn::kSubject, 80, "Re: why? \"now\" <a|b*c>~\t1");
  EXPECT_EQ(message::MakeSaveAsName(&r, {}, "C:\\out\\", "PMF"), "C:\\out\\Re_ why_ _now_ _a|b*c___1.PMF");
  EXPECT_EQ(message::MakeSaveAsName(&r, {}, "", "TXT"), "Re_ why_ _now_ _a|b*c___1.TXT");
  // Without a record the name comes from the path: ".html" is replaced, while ".backup" below
  // stays and the new extension is added behind it. A backslash is inserted when the folder does
  // not end in one.
  EXPECT_EQ(message::MakeSaveAsName(nullptr, "/tmp/letter.html", "/home/u", "HTML"),
            "/home/u\\letter.HTML");
  EXPECT_EQ(message::MakeSaveAsName(nullptr, "C:\\a\\notes.backup", "", "TXT"), "notes.backup.TXT");
}

}  // namespace
