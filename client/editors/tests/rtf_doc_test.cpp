// Saving and opening text bodies: plain file or container, the parts a container holds as the
// independent PMF reader lists them, the RTF read back by unrtf and pandoc, the OEM formats
// against iconv, and the blank-body refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "editor_fixture.h"
#include "editors/body_texts.h"
#include "com/oleobj.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"

namespace {

using editors_test::ReadFile;
using editors_test::Command;
using editors_test::TestFrame;
using editors_test::TextBody;
using editors_test::WriteFile;

// The container's records as "name format flags" lines, by the independent reader.
std::string Parts(const std::string& container) {
  // The directory is the same for every call, and the tests read its files as <set>_<index>, so
  // they must do so before another listing overwrites them.
  const std::string out = testing_support::ScratchPath("extract");
  std::filesystem::create_directories(out);
  const std::string script =
      "import runpy, sys, io, contextlib\n"
      "sys.argv = ['r', '" + container + "', '" + out + "']\n"
      "buf = io.StringIO()\n"
      "with contextlib.redirect_stdout(buf):\n"
      "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
      "for line in buf.getvalue().splitlines():\n"
      "    if line.startswith('set '):\n"
      "        f = dict(w.split('=', 1) for w in line.split() if '=' in w)\n"
      "        print(f['name'], f['format'], f['flags'])\n";
  return testing_support::RunPython(script);
}

TEST(PlainFileTarget, DecidesBetweenPlainFileAndContainer) {
  // The subject is given by its length: with plain text and a ".pmf" target, 79 still allows a
  // plain file and 80 needs a container. Rich text under ".pmf" needs one at any length. A ".txt"
  // or ".rtf" target gives a plain file even at 200, and the force flag overrides all of this.
  struct Case {
    bool force, rich;
    std::size_t subject;
    const char* target;
    const char* want;  // nullptr: container
  } cases[] = {
      {false, false, 79, "/m/a.pmf", "/m/a.txt"},
      {false, false, 80, "/m/a.pmf", nullptr},
      {false, true, 0, "/m/a.pmf", nullptr},
      {false, true, 0, "/m/a.RTF", "/m/a.rtf"},  // rich text keeps ".rtf": under ".txt" it reads as binary
      {false, true, 200, "/m/a.txt", "/m/a.rtf"},
      {false, false, 200, "/m/a.txt", "/m/a.txt"},
      {true, false, 0, "/m/a.txt", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = editors::PlainFileTarget(c.force, c.rich, c.subject, c.target, c.target);
    if (c.want) {
      // The substitute text keeps the comparison valid when no name comes back, and makes the
      // failure message say so.
      EXPECT_EQ(got.value_or("<container>"), c.want) << c.target << " " << c.subject;
    } else {
      EXPECT_FALSE(got.has_value()) << c.target << " " << c.subject;
    }
  }
}


TEST(RtfDoc, RichBodyInAContainerReadsBackThroughUnrtfAndPandoc) {
  ui::Driver driver;
  TestFrame host;
  host.newFormat = CVL_MSK_RTF;
  host.subject = std::string(80, 's');
  TextBody body(host);
  body.View().SetFocus();
  driver.Type(u"Plain words ");
  // Bold is switched on and off around one word, while italic is left on to the end, so each
  // format covers exactly one word.
  Command(body.View(), ID_EDITOR_BOLD);
  driver.Type(u"heavy");
  Command(body.View(), ID_EDITOR_BOLD);
  driver.Type(u" and ");
  Command(body.View(), ID_EDITOR_ITALIC);
  driver.Type(u"slanted");
  const std::string target = testing_support::ScratchPath("rich.pmf");
  ASSERT_TRUE(body.Doc().OnSaveDocument(CString(target.c_str())));
  EXPECT_FALSE(body.Doc().m_bPlainFile);
  // The text comes first and the RTF second, so they are extracted as 0_0 and 0_1.
  EXPECT_EQ(Parts(target), "body.txt 0x200 0x11\nbody.rtf 0x100 0x1\n");
  const std::string rtf = testing_support::ScratchPath("extract") + "/0_1";
  // unrtf starts its output with "###" lines, which grep removes. The status of a pipe is that of
  // its last command, so 0 means that some text was left.
  const auto [rc, text] = testing_support::RunCommand("unrtf --text '" + rtf + "' 2>/dev/null | grep -v '^###'");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(text.find("Plain words heavy and slanted"), std::string::npos) << text;
  const auto [rc2, md] = testing_support::RunCommand("pandoc -f rtf -t markdown '" + rtf + "'");
  EXPECT_EQ(rc2, 0);
  // The Markdown form shows where each format begins and ends, which the plain text from unrtf
  // can't.
  EXPECT_NE(md.find("Plain words **heavy** and *slanted*"), std::string::npos) << md;
  EXPECT_EQ(ReadFile(testing_support::ScratchPath("extract") + "/0_0"), "Plain words heavy and slanted");
}

TEST(RtfDoc, PlainFileOrContainerBySubjectAttachmentsAndBlankBody) {
  // The zero bytes are added by count, because a literal would be cut at the first one.
  const std::string pmfAttachment = WriteFile("inner.pmf", "PmfFile________" + std::string(1, '\0') + std::string(32, '\0'));
  const std::string txtAttachment = WriteFile("note.txt", "a note\r\n");
  // With attachments a plain save still writes a container, but under the plain name, so that row
  // has both the plain flag and a listing. The refused row's null listing is never read, since the
  // loop moves on first. For the forwarded blank, "" means that the reader finds no records in the
  // target.
  struct Case {
    const char* name;
    std::size_t subject;
    std::u16string text;
    std::vector<std::string> attachments;
    int mode;
    bool saved, plain;
    const char* parts;  // container listing, "" for a plain file
  } cases[] = {
      {"short subject", 79, u"Hello", {}, editors::kModeWindow, true, true, ""},
      {"long subject", 80, u"Hello", {}, editors::kModeWindow, true, false, "body.txt 0x200 0x1\n"},
      {"attachments", 10, u"Hello", {txtAttachment, pmfAttachment}, editors::kModeWindow, true, true,
       "body.txt 0x200 0x1\nnote.txt 0x1 0x2\ninner.pmf 0x100 0x2\n"},
      {"blank refused", 80, u"  \r ", {}, editors::kModeWindow, false, false, nullptr},
      {"blank forwarded", 80, u"  ", {}, editors::kModeForward, true, false, ""},
      {"blank with attachment", 80, u" ", {txtAttachment}, editors::kModeWindow, true, false,
       "body.txt 0x1 0x1\nnote.txt 0x1 0x2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Driver driver;
    TestFrame host;
    host.subject = std::string(c.subject, 'x');
    host.mode = c.mode;
    // The format is passed as 0 for both attachments, so the 0x1 and 0x100 in the listings were
    // worked out during the save.
    for (const std::string& a : c.attachments)
      host.attachments.push_back(cvl_MakeFileSpec(a.c_str(), a == txtAttachment ? "note.txt" : "inner.pmf", 0, 0, 0));
    TextBody body(host);
    body.Ctrl().SetWindowText(c.text.c_str());
    const std::string target = testing_support::ScratchPath("body.pmf");
    const std::string plainName = testing_support::ScratchPath("body.txt");
    // The rows share their file names; without the removal a row that wrote nothing could pass on
    // the file of the one before.
    std::remove(target.c_str());
    std::remove(plainName.c_str());
    body.Doc().m_strSavePath = CString(target.c_str());
    // Announced before the save, which blocks in the modal box until it is answered.
    if (!c.saved) driver.ExpectMessageBox(IDOK, u"An empty file will not be send.");
    EXPECT_EQ(body.Doc().OnSaveDocument(CString(target.c_str())) != FALSE, c.saved);
    if (!c.saved) continue;
    if (c.plain && c.attachments.empty()) {
      // The text is expected in the ANSI code page, with nothing added before or after it.
      EXPECT_EQ(ReadFile(plainName), std::string(CStringA(c.text.c_str()).GetString()));
      // The save was asked for "body.pmf" but wrote "body.txt", so the frame has to be given the
      // new name.
      EXPECT_EQ(host.log.back(), "SetDocumentFileName " + plainName);
      EXPECT_EQ(body.View().OwnFile(), plainName);  // what the send document sends
    } else {
      EXPECT_EQ(Parts(c.plain ? plainName : target), c.parts);  // a plain save's container takes the plain name
    }
  }
}

TEST(RtfDoc, OemFormatsConvertOnReadAndWriteAsIconvDoes) {
  // "Grüße, Øre" in UTF-8; the file holds its code page 437 form.
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e, \xc3\xa6re";
  const std::string source = WriteFile("oem.utf8", utf8);
  // The reference bytes come from iconv, so the editor's conversion is not checked against itself.
  const auto [rc, oem] = testing_support::RunCommand("iconv -f UTF-8 -t CP437 '" + source + "'");
  ASSERT_EQ(rc, 0);
  for (std::uint32_t format : {CVL_MSK_ASC, CVL_MSK_TLX}) {
    ui::Driver driver;
    TestFrame host;
    // Both formats take the same conversion; the frame supplies the format, so it is set before
    // the document is opened.
    host.openedFormat = format;
    TextBody body(host);
    const std::string path = WriteFile("oem.asc", oem);
    ASSERT_TRUE(body.Doc().OnOpenDocument(CString(path.c_str())));
    EXPECT_EQ(body.Text(), u"Gr\u00fc\u00dfe, \u00e6re");
    const std::string again = testing_support::ScratchPath("again.txt");
    body.Doc().m_strSavePath = CString(again.c_str());
    ASSERT_TRUE(body.Doc().OnSaveDocument(CString(again.c_str())));
    // The text must come back byte for byte, which shows that writing reverses the conversion made
    // on reading.
    EXPECT_EQ(ReadFile(again), oem);
  }
}

TEST(RtfDoc, PlainTextGivenBoldTurnsRichAndAsksForAName) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  body.Ctrl().SetWindowText(u"make this bold");
  // "make " takes positions 0 to 4, so 5 to 9 selects "this".
  body.Ctrl().SetSel(5, 9);
  Command(body.View(), ID_EDITOR_BOLD);
  const std::string named = testing_support::ScratchPath("named.rtf");
  host.promptName = CString(named.c_str());
  // The body is rich by now and doesn't fit the ".txt" name it is given, so the frame is asked for
  // another one and the RTF goes there.
  EXPECT_TRUE(body.Doc().DoSave(CString(testing_support::ScratchPath("first.txt").c_str()), TRUE));
  EXPECT_TRUE(body.Doc().IsRich());
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "PromptSaveFileName"), host.log.end());
  // Searching backwards from position 0 can match only at the start, so the result is 0 just when
  // the file begins with the RTF signature.
  EXPECT_EQ(ReadFile(named).rfind("{\\rtf", 0), 0u);
}

}  // namespace

namespace {

// Starts OLE and registers the drawing server that the tests embed from; the teardown undoes this
// in reverse order, before the base fixture goes.
class RtfObjects : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    com::UnregisterDrawingObjectServer();
    OleUninitialize();
    RootTest::TearDown();
  }
};

TEST_F(RtfObjects, AnEmbeddedObjectLeavesOnlyTheRtfWhichReopensWithIt) {
  ui::Driver driver;
  TestFrame host;
  host.newFormat = CVL_MSK_RTF;
  host.subject = "with a drawing";
  const std::string target = testing_support::ScratchPath("object.pmf");
  {
    // The first body ends with this block, so the object found later can only have come from the
    // file.
    TextBody body(host);
    body.View().SetFocus();
    driver.Type(u"Look: ");
    CRichEditCntrItem* item = body.Doc().CreateClientItem();
    // The document has to create its own item class; the search after reopening looks for the same
    // class.
    ASSERT_NE(dynamic_cast<CWordPadCntrItem*>(item), nullptr);
    // The object must exist before it is inserted, since inserting places a finished item in the
    // text.
    ASSERT_TRUE(item->CreateNewItem(com::CLSID_DrawingObject));
    ASSERT_EQ(body.View().InsertItem(item), S_OK);
    ASSERT_TRUE(body.Doc().HasObjects());
    ASSERT_TRUE(body.Doc().OnSaveDocument(CString(target.c_str())));
  }
  // The body has words too, but with an object no text version is stored; the RTF is therefore the
  // first record and is extracted as 0_0.
  EXPECT_EQ(Parts(target), "body.rtf 0x100 0x1\n");
  const std::string rtf = testing_support::ScratchPath("extract") + "/0_0";
  host.openedFormat = CVL_MSK_RTF;
  TextBody again(host);
  ASSERT_TRUE(again.Doc().OnOpenDocument(CString(rtf.c_str())));
  // U+FFFC is the object replacement character: the object takes up exactly one position in the
  // text.
  EXPECT_EQ(again.Text(), u"Look: \ufffc");
  EXPECT_TRUE(again.Doc().HasObjects());
  CRichEditCntrItem* reopened = nullptr;
  // GetNextItem moves the position on and leaves it null after the last item; items of another
  // class are skipped.
  for (POSITION pos = again.Doc().GetStartPosition(); pos;)
    if (auto* i = dynamic_cast<CWordPadCntrItem*>(again.Doc().GetNextItem(pos))) reopened = i;
  ASSERT_NE(reopened, nullptr);
  // It must come back as an embedded object, not as a link or a static picture.
  EXPECT_EQ(reopened->GetType(), OT_EMBEDDED);
}

TEST_F(RtfObjects, InsertObjectCommandPutsTheChosenObjectIntoTheText) {
  ui::Driver driver;
  TestFrame host;
  host.newFormat = CVL_MSK_RTF;
  TextBody body(host);
  // The handler is set up first because the command blocks in the modal dialog; it accepts the
  // entry that is selected when the dialog opens.
  driver.ExpectDialog(u"Insert Object", [&](HWND dlg) { driver.Click(::GetDlgItem(dlg, IDOK)); });
  Command(body.View(), ID_EDITOR_INSERT_OBJECT);
  EXPECT_TRUE(body.Doc().HasObjects());
  // The object is the entire text, so the command adds no paragraph or blank around it.
  EXPECT_EQ(body.Text(), u"\ufffc");
}

}  // namespace

namespace {

TEST(RtfDoc, SaveModifiedAsksYesNoCancel) {
  const struct {
    // The result says whether the caller may go on. Cancel stops it and No lets it continue
    // without saving. Yes continues only if the save succeeds, so a name prompt without an answer
    // stops it as well.
    int answer;
    bool promptGivesName;
    BOOL want;
  } cases[] = {{IDCANCEL, false, FALSE}, {IDNO, false, TRUE}, {IDYES, false, FALSE}, {IDYES, true, TRUE}};
  for (const auto& c : cases) {
    ui::Driver driver;
    TestFrame host;
    // Left unset, the name is empty, which plays the user cancelling the name prompt.
    if (c.promptGivesName) host.promptName = CString(testing_support::ScratchPath("asked.txt").c_str());
    TextBody body(host);
    body.Ctrl().SetWindowText(u"changed");
    // The question comes only for a modified body, so the flag is set by hand once the text is in.
    body.Ctrl().SetModify(TRUE);
    driver.ExpectMessageBox(c.answer, u"Do you want to save your changes?");
    EXPECT_EQ(body.Doc().SaveModified(), c.want) << c.answer << " " << c.promptGivesName;
  }
}

}  // namespace
