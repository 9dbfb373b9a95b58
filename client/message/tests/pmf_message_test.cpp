// The journal record stored into message files (judged by the independent container reader), the
// choice of the set, alternative and view kind a message window shows first, the extraction of a
// set, and the journal operations of a message against fake journal services.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "message/fax_header.h"
#include "message/message_journal.h"
#include "message/recipients.h"
#include "message/pmf_message.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;

// Covers two layers. The PmfMessage tests work on real files: they wrap a text or fax file into a
// PMF container, or build one set by set, then read it back through a Python reader or the message
// functions. The MessageJournal tests replace the server with lambdas that record each request as
// a line of text, so that both the order and the absence of requests can be compared. FakeJournal
// joins the two where a test needs a file and a journal. Its inbox record plays the server's copy,
// separate from the record the document holds.
class PmfMessage : public testing_support::RootTest {
 protected:
  std::string Path(const std::string& name) const { return (root() / name).string(); }
  // Binary mode keeps "\r\n" as written, which matters because the bytes are compared later with
  // those unpacked from the container.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A one-page G3 TIFF header (no real page data is needed to be recognised).
  static std::string Tg3Bytes() {
    std::string b;
    // Both helpers write the low byte first, matching the "II" byte order mark of the header.
    auto u16 = [&](unsigned v) { b += char(v & 0xFF); b += char(v >> 8); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // The byte order mark, the TIFF number 42, and the offset 8 of the directory, which follows
    // directly.
    b += "II"; u16(42); u32(8);
    u16(5);
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
      u16(tag); u16(type); u32(count);
      // A SHORT value fills the first two bytes of the four-byte value field, so two zero bytes
      // follow it; other types use the whole field.
      if (type == 3) { u16(value); u16(0); } else u32(value);
    };
    entry(256, 3, 1, 1728);
    entry(257, 3, 1, 1);
    // Compression 3 is Group 3 fax coding; together with the usual fax width of 1728 it makes the
    // file recognisable.
    entry(259, 3, 1, 3);
    // The resolution fractions do not fit into an entry, so it holds their offset: 8 for the
    // header, 2 for the count, 5 entries of 12 bytes and 4 for the next-directory offset make 74.
    // The second fraction is 8 bytes further, at 82. Adding or removing an entry shifts both.
    entry(282, 5, 1, 74);
    entry(283, 5, 1, 82);
    // No further directory.
    u32(0);
    u32(200); u32(1); u32(200); u32(1);
    b += std::string(16, '\0');
    return b;
  }
  // Returns the reader's listing as text and leaves the unpacked files in "extract", where a test
  // can open them by set and file number. The record property arrives as hex, so the script
  // decodes kind, id and subject from it by fixed offsets; these must follow the record layout.
  // The subject is decoded as code page 437.
  std::string Reader(const std::string& container) {
    const std::string out = Path("extract");
    std::filesystem::create_directories(out);
    // Lists the records and unpacks kind, message id and subject of "JRNREC" with struct.
    const std::string script =
        "import runpy, sys, io, contextlib, struct\n"
        "sys.argv = ['r', '" + container + "', '" + out + "']\n"
        "buf = io.StringIO()\n"
        "with contextlib.redirect_stdout(buf):\n"
        "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
        "for line in buf.getvalue().splitlines():\n"
        "    if line.startswith('prop 4 JRNREC='):\n"
        "        raw = bytes.fromhex(line.split('=', 1)[1])\n"
        "        kind, mid = struct.unpack_from('<II', raw, 0)[0], struct.unpack_from('<I', raw, 8)[0]\n"
        "        subj = raw[1696:1776].split(b'\\0')[0].decode('cp437')\n"
        "        print('JRNREC len=%d kind=%d mid=%d subject=%s' % (len(raw), kind, mid, subj))\n"
        "    elif line.startswith('set '):\n"
        "        print(' '.join(w for w in line.split() if w.split('=')[0] in ('set','0','1','rec','name','format','flags') or w.isdigit() or w.endswith('_')))\n"
        "    else:\n"
        "        print(line)\n";
    return testing_support::RunPython(script);
  }
  static JRNREC Record() {
    JRNREC r;
    r.set_kind(41);
    r.set_u32(jrn::kMid, 815);
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    r.set_text(jrn::kSubject, 80, "Gr\xfc\xdf" "e");  // ANSI text, stored as OEM
    r.set_text(jrn::kFileName, 128, "letter.txt");
    return r;
  }
};

TEST_F(PmfMessage, WriteJournalWrapsTextAndFaxFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t format;
  } cases[] = {{"msg.txt", "Hello there\r\n", CVL_MSK_AS7}, {"fax.tif", Tg3Bytes(), CVL_MSK_TG3}};
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    // Confirms that the input is recognised as its own format first, so the PMF result below comes
    // from the call.
    ASSERT_EQ(cvl_GetFileFormat(path.c_str()), c.format) << c.name;
    // Converts in place: the same path holds the container afterwards.
    ASSERT_EQ(message::WriteJournalToPmf(path, Record(), "<ZVK:SMTP/a@b.c>", "<ZVK:FAXG3/123>"), 0);
    ASSERT_EQ(cvl_GetFileFormat(path.c_str()), CVL_MSK_PMF) << c.name;
    const std::string listing = Reader(path);
    std::ostringstream formatText;
    // Written in hex to match the way the reader prints formats.
    formatText << "format=0x" << std::hex << c.format;
    EXPECT_NE(listing.find("OriginalFiles__"), std::string::npos) << listing;
    // The name inside the container comes from the record's file name field, not from the path on
    // disk.
    EXPECT_NE(listing.find("name=letter.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find(formatText.str()), std::string::npos) << listing;
    EXPECT_NE(listing.find("JRNREC len=2032 kind=41 mid=815 subject=Grüße"), std::string::npos) << listing;
    EXPECT_NE(listing.find("prop 1 TO=<ZVK:SMTP/a@b.c>"), std::string::npos) << listing;
    EXPECT_NE(listing.find("prop 1 CC=<ZVK:FAXG3/123>"), std::string::npos) << listing;
    // "0_0" is the first file of set 0, the untouched original; wrapping must not alter a byte of
    // it.
    std::ifstream original(Path("extract/0_0"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), c.bytes) << c.name;
  }
  // Writing again into the container updates it in place; no "CC" when the text is empty.
  const std::string path = Path("msg.txt");
  JRNREC again = Record();
  again.set_u32(jrn::kMid, 816);
  ASSERT_EQ(message::WriteJournalToPmf(path, again, "<x>", ""), 0);
  const std::string listing = Reader(path);
  EXPECT_NE(listing.find("mid=816"), std::string::npos) << listing;
  EXPECT_NE(listing.find("prop 1 TO=<x>"), std::string::npos) << listing;
  // The original is still the inner file: the second call did not wrap the container into another
  // one.
  EXPECT_NE(listing.find("name=letter.txt"), std::string::npos) << listing;
}

TEST_F(PmfMessage, StoredListsReadBack) {
  const std::string path = Write("m.txt", "text");
  const std::string to = "\"Anna\" <ZVK:SMTP/anna@x.de>, <ZVK:FAXG3/123>";
  ASSERT_EQ(message::WriteJournalToPmf(path, Record(), to, ""), 0);
  message::StoredLists lists;
  // Filled beforehand to show that reading clears a list whose property is absent.
  lists.cc = "left over";
  ASSERT_EQ(message::ReadStoredLists(path, lists), 0);
  EXPECT_EQ(lists.to, to);
  EXPECT_EQ(lists.cc, "");  // no property: empty
  // Keeps what stands between the angle brackets and drops the quoted display name.
  EXPECT_EQ(message::ParseStoredList(lists.to), (std::vector<std::string>{"ZVK:SMTP/anna@x.de", "ZVK:FAXG3/123"}));
  // Not a container: an error, and the lists stay as they were.
  lists.from = "kept";
  EXPECT_NE(message::ReadStoredLists(Write("plain.txt", "x"), lists), 0);
  EXPECT_EQ(lists.from, "kept");
}

TEST_F(PmfMessage, MissingFileIsReportedAndNothingIsMade) {
  EXPECT_NE(message::WriteJournalToPmf(Path("gone.txt"), Record(), "<x>", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("gone.txt")));
}

// Builds a container from sets of (name, format, flags).
struct File {
  const char* name;
  std::uint32_t format;
  // In the tables below 0x11 stands on a body file that is followed by another form of the same
  // body, and 2 on files that accompany the body.
  std::uint32_t flags;
};

TEST_F(PmfMessage, MainSetAndAlternative) {
  const std::uint32_t kHtmlDoc = 11;
  struct Case {
    const char* what;
    // The outer list holds the sets. Set 0 becomes the original files, and each later one is added
    // as a conversion.
    std::vector<std::vector<File>> sets;
    bool htmlEditing;
    // Expected choice: a set that can be shown as text beats a mail original or a fax image, and
    // PostScript is taken when nothing else exists. Within a set, rich text beats plain text,
    // while HTML does so only with HTML editing on.
    int set, alternative;
    // Alternatives of one body do not count as several files, so text with rich text is false. The
    // last case is true although its chosen set holds a single file, so the chosen set alone does
    // not decide it.
    bool multiple;
  } cases[] = {
      {"mail original, text and attachment converted",
       {{{"Received.eml", CVL_MSK_EML, 1}}, {{"body.txt", CVL_MSK_TXT, 1}, {"a.doc", CVL_MSK_BIN, 2}}},
       false, 1, 0, true},
      {"only PostScript", {{{"x.ps", CVL_MSK_PS, 1}}}, false, 0, 0, false},
      {"text then rich text", {{{"body.txt", CVL_MSK_TXT, 0x11}, {"body.rtf", CVL_MSK_BIN, 1}}}, false, 0, 1, false},
      {"text then HTML, editing on", {{{"body.txt", CVL_MSK_TXT, 0x11}, {"body.htm", CVL_MSK_BIN, 1}}}, true, 0, 1, false},
      {"text then HTML, editing off", {{{"body.txt", CVL_MSK_TXT, 0x11}, {"body.htm", CVL_MSK_BIN, 1}}}, false, 0, 0, false},
      {"fax image first is not clean", {{{"f.tif", CVL_MSK_TG3, 1}, {"n.txt", CVL_MSK_TXT, 2}}, {{"c.txt", CVL_MSK_TXT, 1}}},
       false, 1, 0, true},
  };
  (void)kHtmlDoc;
  int n = 0;
  for (const auto& c : cases) {
    // A container of its own for each case, so no sets are left over from the case before.
    const std::string path = Path("c" + std::to_string(n++) + ".pmf");
    PMF_HANDLE_PTR h;
    ASSERT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    for (std::size_t s = 0; s < c.sets.size(); ++s) {
      CVL_FILELIST files;
      for (const File& f : c.sets[s]) {
        // The contents are plain text whatever the format says; the choice rests on the format,
        // name and flags given in the file spec.
        const std::string file = Write(std::string("src_") + f.name, std::string("content of ") + f.name);
        files.push_back(cvl_MakeFileSpec(file.c_str(), f.name, f.format, f.flags));
      }
      if (s == 0) {
        for (const auto& f : files) ASSERT_EQ(PMF_AddOriginalFile(*h, f), CVL_OK);
      } else {
        // The conversion is recorded under the format of its first file.
        ASSERT_EQ(PMF_AddConversion(*h, files, files.front().format), CVL_OK);
      }
    }
    message::MainSet main;
    EXPECT_EQ(message::FindMainPmfSet(*h, main, c.htmlEditing), CVL_OK) << c.what;
    EXPECT_EQ(main.set, c.set) << c.what;
    EXPECT_EQ(main.alternative, c.alternative) << c.what;
    EXPECT_EQ(main.isMultiple, c.multiple) << c.what;
    EXPECT_EQ(main.setCount, static_cast<int>(c.sets.size())) << c.what;
  }
}

TEST_F(PmfMessage, ExtractDropsOrShowsAlternatives) {
  const std::string path = Path("alt.pmf");
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
  const File files[] = {{"body.txt", CVL_MSK_TXT, 0x11}, {"body.htm", CVL_MSK_BIN, 1}, {"a.txt", CVL_MSK_ASC, 2}};
  for (const File& f : files)
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(Write(f.name, f.name).c_str(), f.name, f.format, f.flags)), CVL_OK);
  std::filesystem::create_directories(Path("x"));
  // The %d is filled with a number for each part, so the extracted files do not overwrite one
  // another.
  const std::string tmpl = Path("x/p%d.tmp");
  CVL_FILELIST parts;
  // With the third argument true the HTML alternative replaces the plain text; with false, as
  // below, the text stays and the HTML is dropped. Either way two parts are left of three files.
  ASSERT_EQ(message::ExtractPmfSet(*h, 0, true, parts, tmpl.c_str(), true), CVL_OK);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_STREQ(parts[0].name, "body.htm");
  // Stored as CVL_MSK_BIN but returned as 11, so the part's format is worked out anew during
  // extraction.
  EXPECT_EQ(parts[0].format, 11u);              // shown in the HTML view
  EXPECT_EQ(parts[1].format, CVL_MSK_ASC);      // ".txt" that is ASC stays ASC
  // The same list is passed again and holds two parts afterwards, not four: the call replaces its
  // contents.
  ASSERT_EQ(message::ExtractPmfSet(*h, 0, false, parts, tmpl.c_str(), true), CVL_OK);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_STREQ(parts[0].name, "body.txt");
  EXPECT_STREQ(parts[1].name, "a.txt");

  bool multiple = false;
  std::uint32_t first = 0;
  // Starts at -1, a value no count can have, so the 1 below must have been written by the call.
  int alternatives = -1;
  EXPECT_EQ(message::CountPmfSet(*h, 0, multiple, first, alternatives), CVL_OK);
  EXPECT_TRUE(multiple);  // body.htm and a.txt
  EXPECT_EQ(first, CVL_MSK_ASC);
  EXPECT_EQ(alternatives, 1);

  std::int32_t pos = 0, len = 0;
  bool ascii = true;
  EXPECT_EQ(message::FindPmfTextBody(*h, pos, len, ascii), 1);
  // Each source file holds its own name as content, and "body.txt" is 8 bytes long.
  EXPECT_EQ(len, 8);
  EXPECT_TRUE(ascii);  // "body.txt" counts as ASC by its extension
}

TEST(ViewKind, ByShownFormat) {
  struct Case {
    std::uint32_t shown, file;
    // Counts only for TXT shown out of a PMF container, where it turns kind 1 into 2. TXT from a
    // plain text file stays 1 and HTML stays 5 even when it is true.
    bool firstRtf;
    int kind;
  } cases[] = {
      {CVL_MSK_FG3, 0, false, 3},       {CVL_MSK_TG4, 0, false, 3},      {CVL_MSK_TIF_MUL, 0, false, 3},
      {CVL_MSK_WAV, 0, false, 4},       {CVL_MSK_WAV_16, 0, false, 4},   {3, 0, false, 6},
      {9, 0, false, 6},                 {11, CVL_MSK_PMF, true, 5},      {14, 0, false, 7},
      {CVL_MSK_TXT, CVL_MSK_PMF, true, 2}, {CVL_MSK_TXT, CVL_MSK_PMF, false, 1},
      {CVL_MSK_ASC, CVL_MSK_RTF, false, 2}, {CVL_MSK_TXT, CVL_MSK_TXT, true, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message::ChooseViewKind(c.shown, c.file, c.firstRtf), c.kind) << std::hex << c.shown;
}

TEST(RecordHelpers, PrioritySubjectInvitation) {
  JRNREC r;
  // Two bits carry the priority: both set is 2, 0x40 alone is 0, and 0x80 alone or neither is the
  // middle level 1.
  const std::pair<std::uint32_t, int> prio[] = {{0xC0, 2}, {0x40, 0}, {0x80, 1}, {0, 1}};
  for (auto [bits, level] : prio) {
    r.set_u32(jrn::kEntryFlags, bits);
    EXPECT_EQ(message::GetPriorityOfRecord(r), level) << bits;
  }
  // 79 characters and the terminator fill the 80-byte subject field exactly, the situation in
  // which a continuation is needed.
  const std::string s79(79, 's');
  r.set_text(jrn::kSubject, 80, s79);
  r.set_text(jrn::kSubjectMore, 130, "-more");
  EXPECT_EQ(message::GetFullSubject(r), s79);
  // Without this mark the continuation field is ignored, even when it holds text.
  r.set_u16(jrn::kSubjectMark, 5933);
  EXPECT_EQ(message::GetFullSubject(r), s79 + "-more");
  EXPECT_FALSE(message::IsInvitation(r));
  // The flag is a single bit in the raw bytes, for which the test writes the byte directly.
  r.bytes[jrn::kExtendedFlags] = 0x04;
  EXPECT_TRUE(message::IsInvitation(r));
}

// Fake journal services that record what was asked of the server.
struct FakeJournal {
  // Stands for the server's copy. Reads hand it out, and successful reports change it.
  JRNREC inbox;
  bool readOk = true, reportOk = true, finished = false;
  std::vector<std::string> requests;
  // The lambdas capture this object by pointer, so it must be alive whenever one of them is
  // called.
  message::JournalServices Services() {
    message::JournalServices s;
    s.readRecord = [this](std::uint32_t, JRNREC& r, std::uint32_t kind) {
      // The record is filled in even when the read is set to fail, so the caller has to go by the
      // answer and not by the contents.
      r = inbox;
      r.set_kind(kind);
      return readOk;
    };
    s.findInboxEntry = [this](std::uint32_t, JRNREC& r) { r = inbox; return true; };
    s.reportEntry = [this](std::uint32_t mid, std::uint16_t kind, std::uint16_t status, std::uint32_t value,
                           std::uint32_t value2, std::uint32_t event) {
      requests.push_back("report " + std::to_string(mid) + " " + std::to_string(kind) + " " +
                         std::to_string(status) + " " + std::to_string(value) + " " +
                         std::to_string(value2) + " " + std::to_string(event));
      // Stores the new flags only on success, so the next read sees what a server would have kept
      // and successive toggles build on each other.
      if (reportOk) inbox.set_u32(jrn::kReadFlags, value);
      return reportOk;
    };
    s.reportRead = [this](std::uint32_t mid) { requests.push_back("read " + std::to_string(mid)); return 1; };
    // An unusual answer, so that a test can tell that Storno passes it through.
    s.storno = [this](std::uint32_t mid) { requests.push_back("storno " + std::to_string(mid)); return 7; };
    s.isFinished = [this](const JRNREC&) { return finished; };
    s.markRefresh = [this](bool inboxList, bool journal) {
      requests.push_back(std::string("refresh ") + (inboxList ? "inbox" : "") + (journal ? " journal" : ""));
    };
    return s;
  }
};

// An inbox entry (kind 41) with id 99, the id seen in the recorded requests.
JRNREC InboxRecord(std::uint32_t flags) {
  JRNREC r;
  r.set_kind(41);
  r.set_u32(jrn::kMid, 99);
  r.set_u32(jrn::kReadFlags, flags);
  return r;
}

TEST(MessageJournal, FlagsAndReadMark) {
  FakeJournal fake;
  fake.inbox = InboxRecord(0);
  message::MessageJournal doc(fake.Services());
  doc.SetRecord(fake.inbox);
  EXPECT_TRUE(doc.MarkInboxMessageRead());
  // The second argument selects toggling: true flips the bit, false only ever sets it.
  EXPECT_TRUE(doc.ToggleJournalFlag(0x8000000, true));   // flag
  EXPECT_TRUE(doc.ToggleJournalFlag(4, false));          // printed: set once
  EXPECT_TRUE(doc.ToggleJournalFlag(4, false));          // already set: no request
  EXPECT_TRUE(doc.ToggleJournalFlag(0x8000000, true));   // unflag
  // The flags value runs 0, then 0x8000000 = 134217728, then with bit 4 added 134217732, then 4
  // after unflagging. Only the unflag carries 5930 as its last number. Three reports come from
  // four calls because the printed bit was already set. The read mark does not show in the values,
  // since the fake's read request leaves the inbox record as it is.
  const std::vector<std::string> expected = {
      "read 99", "refresh inbox",
      "report 99 2 25000 134217728 0 0", "refresh inbox journal",
      "report 99 2 25000 134217732 0 0", "refresh inbox journal",
      "report 99 2 25000 4 0 5930", "refresh inbox journal"};
  EXPECT_EQ(fake.requests, expected);
  // The document's own record follows the server's, not just the fake's copy.
  EXPECT_FALSE(message::IsFlagged(doc.GetRecord()));

  // An already read message is not marked again.
  FakeJournal read;
  read.inbox = InboxRecord(1);
  message::MessageJournal readDoc(read.Services());
  readDoc.SetRecord(read.inbox);
  EXPECT_FALSE(readDoc.MarkInboxMessageRead());
  EXPECT_TRUE(read.requests.empty());
}

TEST(MessageJournal, FailedUpdatesAnswerFalseAndKeepTheRecord) {
  FakeJournal fake;
  fake.inbox = InboxRecord(0);
  fake.reportOk = false;
  message::MessageJournal doc(fake.Services());
  doc.SetRecord(fake.inbox);
  EXPECT_FALSE(doc.ToggleJournalFlag(0x8000000, true));
  // A refused report leaves the local record as it was, so it does not drift from the server's.
  EXPECT_EQ(doc.GetRecord().read_flags(), 0u);
  fake.reportOk = true;
  // The entry is read before it is reported, so a failed read stops the call with no request
  // added.
  fake.readOk = false;
  EXPECT_FALSE(doc.ToggleJournalFlag(0x8000000, true));
  EXPECT_EQ(fake.requests.size(), 1u);  // the failed report only; no refresh
  // Not an inbox message: nothing is asked.
  JRNREC out = InboxRecord(0);
  out.set_kind(42);
  doc.SetRecord(out);
  EXPECT_FALSE(doc.ToggleJournalFlag(4, false));
  EXPECT_EQ(fake.requests.size(), 1u);
}

TEST(MessageJournal, StornoOnlyWhileInTransfer) {
  FakeJournal fake;
  fake.inbox = InboxRecord(0);
  message::MessageJournal doc(fake.Services());
  // Without a record there is no id to cancel, and the answer is 0.
  EXPECT_EQ(doc.Storno(), 0);  // no record
  JRNREC sent = InboxRecord(0);
  sent.set_kind(42);
  doc.SetRecord(sent);
  // A finished transmission is answered with 0 before the cancel service is reached.
  fake.finished = true;
  EXPECT_EQ(doc.Storno(), 0);
  EXPECT_TRUE(fake.requests.empty());
  fake.finished = false;
  EXPECT_EQ(doc.Storno(), 7);
  EXPECT_EQ(fake.requests, std::vector<std::string>{"storno 99"});
}

TEST(MessageJournal, HeaderRequestMarksPrintedOnce) {
  FakeJournal fake;
  fake.inbox = InboxRecord(1);
  message::MessageJournal doc(fake.Services());
  doc.SetRecord(fake.inbox);
  message::HeaderSource src;
  // Points at the record held by the document, which therefore has to keep it during both
  // requests.
  src.record = doc.JournalRecord();
  message::FaxHeaderLines header;
  message::HeaderSettings settings;
  EXPECT_EQ(message::RequestFaxHeader(header, src, settings, doc), 1);
  EXPECT_EQ(message::RequestFaxHeader(header, src, settings, doc), 1);
  // The first request adds the printed bit 4 to the read bit 1, giving 5. The second finds it set
  // and reports nothing, yet still fills the header and answers 1.
  EXPECT_EQ(fake.requests, (std::vector<std::string>{"report 99 2 25000 5 0 0", "refresh inbox journal"}));
}

TEST_F(PmfMessage, WriteJournalToFileReadsTheRecordWhenNoneIsGiven) {
  FakeJournal fake;
  fake.inbox = Record();
  // Stays 0 unless the service is asked, so it shows both that a read took place and with which
  // kind.
  std::uint32_t askedKind = 0;
  message::JournalServices services = fake.Services();
  services.readRecord = [&](std::uint32_t, JRNREC& r, std::uint32_t kind) {
    askedKind = kind;
    r = fake.inbox;
    return fake.readOk;
  };
  message::MessageJournal doc(services);
  const std::string path = Write("saved.pmf.txt", "body");
  // With neither a record passed in nor one held, there is no id to read, so the call fails.
  EXPECT_FALSE(doc.WriteJournalToFile(path, nullptr, "<a>", ""));  // no record
  doc.SetRecord(Record());
  ASSERT_TRUE(doc.WriteJournalToFile(path, nullptr, "<a>", ""));
  // The read asks for kind 39, although the record held by the document is of kind 41.
  EXPECT_EQ(askedKind, 39u);
  EXPECT_EQ(cvl_GetFileFormat(path.c_str()), CVL_MSK_PMF);
  // When the record cannot be read the call fails, even though the file is already a container.
  fake.readOk = false;
  EXPECT_FALSE(doc.WriteJournalToFile(path, nullptr, "<a>", ""));

  // The saved document's path is taken unless the message is a journal message.
  doc.SetDocumentFileName("/x/a.rtf", true);
  EXPECT_EQ(doc.DocumentFileName(), "");
  doc.SetDocumentFileName("/x/a.rtf", false);
  EXPECT_EQ(doc.DocumentFileName(), "/x/a.rtf");
  // A message opened from a file takes the new path even with the second argument true, which was
  // ignored before.
  doc.SetReadFromFile(true);
  doc.SetDocumentFileName("/x/b.rtf", true);
  EXPECT_EQ(doc.DocumentFileName(), "/x/b.rtf");
}

TEST(MessageJournal, ReplyForwardAndPath) {
  message::MessageJournal doc(FakeJournal{}.Services());
  EXPECT_FALSE(doc.CanReply(true));
  JRNREC r = InboxRecord(0);
  r.set_text(jrn::kFileName, 128, "/local/m.pmf");
  doc.SetRecord(r);
  doc.SetDocumentFile("/doc/file.pmf");
  EXPECT_TRUE(doc.CanReply(true));
  EXPECT_FALSE(doc.CanReply(false));
  EXPECT_TRUE(doc.CanForward(true));
  // The record's file name wins over the document file until the message counts as read from a
  // file.
  EXPECT_EQ(doc.GetDocumentPath(), "/local/m.pmf");
  doc.SetReadFromFile(true);
  EXPECT_EQ(doc.GetDocumentPath(), "/doc/file.pmf");
  // With these two bits set, neither replying nor forwarding is allowed; the test does not
  // separate which bit blocks which.
  r.set_u32(jrn::kEntryFlags, 0x1000);
  r.set_u32(jrn::kReadFlags, 0x200000);
  doc.SetRecord(r);
  EXPECT_FALSE(doc.CanReply(true));
  EXPECT_FALSE(doc.CanForward(true));
}

}  // namespace

namespace {

TEST(MessageJournal, RouteStoredDocumentOrSendTheFile) {
  std::vector<std::string> calls;
  message::JournalServices s;
  s.newDocumentNumber = [] { return 17; };
  s.route = [&](const std::string& to, const t_send& source, std::int32_t word, std::uint32_t flags, std::uint32_t prio) {
    calls.push_back("route " + to + " " + std::to_string(source.mid()) + " " + std::to_string(word) + " " +
                    std::to_string(flags) + " " + std::to_string(prio));
    return 1;
  };
  s.send = [&](const std::string& to, const std::string& file, std::int32_t word, std::uint32_t flags) {
    calls.push_back("send " + to + " " + file + " " + std::to_string(word) + " " + std::to_string(flags));
    // Refuses the printer address so that a failed send can be seen in the result.
    return to == "ZVK:PRINTER/x" ? 0 : 1;
  };
  message::MessageJournal doc(s);
  JRNREC r;
  r.set_kind(41);
  r.set_u32(jrn::kMid, 31);
  doc.SetRecord(r);
  // The result counts the recipients that were accepted. With a record held, the stored document
  // is routed by its id 31 and no file is sent.
  EXPECT_EQ(doc.RouteOrSend({"ZVK:FAXG3/1", "ZVK:FAXG3/2"}), 2);
  // Without a record there is no id to route, so the next call has to send the document file
  // itself.
  doc.ClearRecord();
  doc.SetDocumentFile("/tmp/page.tif");
  EXPECT_EQ(doc.RouteOrSend({"ZVK:PRINTER/x"}), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"route ZVK:FAXG3/1 31 17 16777472 5000", "route ZVK:FAXG3/2 31 17 16777472 5000",
                                             "send ZVK:PRINTER/x /tmp/page.tif 17 16777472"}));
}

class MessageFilesTest : public testing_support::RootTest {};

TEST_F(MessageFilesTest, CloseDeletesTheMessagesFilesButNotTheDocument) {
  auto make = [&](const std::string& name) {
    const std::string p = (root() / name).string();
    std::ofstream(p) << name;
    return p;
  };
  message::MessageFiles files;
  files.tempFile = make("t.tmp");
  files.extracted.push_back(cvl_MakeFileSpec(make("x1.tmp").c_str(), "a.txt", CVL_MSK_TXT));
  // The same path now stands in both lists, so closing meets a file it may already have deleted.
  files.parts = files.extracted;
  const std::string document = make("Doc.PMF");
  // The current part is the document itself, which closing must leave on disk.
  files.currentPartFile = document;
  std::vector<std::uint32_t> forgotten;
  message::JournalServices s;
  // Collects the ids reported as closed. The id comes from the record, so it has to be reported
  // before the record is cleared.
  s.forgetOpenMessage = [&](std::uint32_t mid) { forgotten.push_back(mid); };
  message::MessageJournal doc(s);
  JRNREC r;
  r.set_u32(jrn::kMid, 5);
  doc.SetRecord(r);
  message::CloseDocumentFiles(files, doc, (root() / "doc.pmf").string());  // the same file in another case
  EXPECT_FALSE(std::filesystem::exists(root() / "t.tmp"));
  EXPECT_FALSE(std::filesystem::exists(root() / "x1.tmp"));
  EXPECT_TRUE(std::filesystem::exists(document));
  EXPECT_TRUE(files.parts.empty());
  EXPECT_EQ(doc.JournalRecord(), nullptr);
  EXPECT_EQ(forgotten, std::vector<std::uint32_t>{5});

  // A copy attached to the message keeps the name where it can.
  std::filesystem::create_directories(root() / "local");
  std::vector<std::string> added;
  // The callback receives the path of the finished copy and the display name.
  const std::string copy = message::OpenFileCopy(document, "report.pdf", (root() / "local").string(),
                                                 [&](const std::string& p, const std::string& n) { added.push_back(p + "|" + n); });
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(std::filesystem::path(copy).filename(), "report.pdf");
  EXPECT_EQ(added, std::vector<std::string>{copy + "|report.pdf"});
  // A source that does not exist gives an empty path, and no callback is needed there.
  EXPECT_TRUE(message::OpenFileCopy((root() / "missing").string(), "m.pdf", (root() / "local").string(), nullptr).empty());
}

}  // namespace
