// The HTML mail editor: what a save puts into the container (read by the independent PMF reader,
// xmllint and, through the MIME writer, Python's email), the pictures rebound on reopening, the
// editing rules, signatures, the reply header of a forward and the queued print hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cheapcvl/pmf.h"
#include "docking/tool_frame.h"
#include "editor_fixture.h"
#include "editors/body_texts.h"
#include "richcvl/mime_mail.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"

namespace {

using editors_test::HtmlBody;
using editors_test::ReadFile;
using editors_test::TestFrame;
using editors_test::WriteFile;

// The length is given explicitly because the data holds zero bytes, at which a string built from
// the pointer alone would end.
std::string PngBytes() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// The records of a container as "name format flags" lines (independent reader), the contents
// extracted as <dir>/<set>_<index>.
std::string Parts(const std::string& container, const std::string& dir) {
  std::filesystem::create_directories(dir);
  // The paths are pasted into single-quoted Python strings, so they must hold no quote or
  // backslash. Names are cut to their last part: a record named "x/photo.png" prints as
  // "photo.png".
  const std::string script =
      "import runpy, sys, io, contextlib\n"
      "sys.argv = ['r', '" + container + "', '" + dir + "']\n"
      "buf = io.StringIO()\n"
      "with contextlib.redirect_stdout(buf):\n"
      "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
      "for line in buf.getvalue().splitlines():\n"
      "    if line.startswith('set '):\n"
      "        f = dict(w.split('=', 1) for w in line.split() if '=' in w)\n"
      "        print(f['name'].rsplit('/', 1)[-1], f['format'], f['flags'])\n";
  return testing_support::RunPython(script);
}

TEST(HtmlEditor, SaveStoresTextHtmlAndOnlyThePicturesInsertedHere) {
  ui::Driver driver;
  TestFrame host;
  const std::string picture = WriteFile("photo.png", PngBytes());
  const std::string secret = WriteFile("secret.doc", "private");
  // The zero bytes come from the counted constructor, since a literal would end at the first one;
  // with the 15 characters before them the file has 48 bytes.
  const std::string inner = WriteFile("inner.pmf", "PmfFile________" + std::string(33, '\0'));
  host.attachments.push_back(cvl_MakeFileSpec(inner.c_str(), "inner.pmf", 0, 0, 0));
  HtmlBody body(host);
  body.View().SetFocus();
  driver.Type(u"Hello <there> & you");
  // Registers the picture as inserted by the user. The save attaches only registered sources, so
  // of the two images pasted next just this one becomes a record.
  body.View().AddInsertedPicture("file:///" + picture);
  // The picture the user inserted, and a reference to a local file as a received body may hold.
  ASSERT_TRUE(body.View().pasteHTML("<img src=\"file:///" + picture + "\"><img src=\"file:///" + secret + "\">", FALSE, FALSE));
  const std::string target = testing_support::ScratchPath("html.pmf");
  // Puts a known text on the clipboard before the save; finding it unchanged afterwards shows that
  // the save didn't go through the clipboard.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  // Clipboard data needs a movable block; 6 bytes are the five characters and the terminator.
  // After SetClipboardData the system owns the block, so the test doesn't free it.
  HGLOBAL mine = ::GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(::GlobalLock(mine), "mine!", 6);
  ::GlobalUnlock(mine);
  ::SetClipboardData(CF_TEXT, mine);
  ::CloseClipboard();
  ASSERT_TRUE(body.Doc().OnSaveDocument(CString(target.c_str())));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  EXPECT_STREQ(static_cast<const char*>(::GlobalLock(::GetClipboardData(CF_TEXT))), "mine!");  // saving leaves it
  ::GlobalUnlock(::GetClipboardData(CF_TEXT));
  ::CloseClipboard();
  const std::string dir = testing_support::ScratchPath("html_parts");
  // The order is part of the check: text, HTML, the frame's attachment, then the inserted picture.
  // The document named only in the pasted HTML must not appear.
  EXPECT_EQ(Parts(target, dir), "body.txt 0x4 0x11\nbody.htm 0x100 0x1\ninner.pmf 0x100 0x2\n" +
                                    std::filesystem::path(picture).filename().string() + " 0x100 0x2\n");
  // The frame is told about the picture as well, so that its own attachment list matches what was
  // saved.
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "AddAttachment " + picture), host.log.end());
  // The non-breaking space is the single byte A0, which shows that this part is written in an
  // 8-bit code page; UTF-8 would need two bytes.
  EXPECT_EQ(ReadFile(dir + "/0_0"), "\xA0Hello <there> & you");  // the first paragraph's space, then the typing
  const std::string htm = dir + "/0_1";
  // Standard error is merged in, so the empty output means that the parser had not even a warning.
  EXPECT_EQ(testing_support::RunCommand("xmllint --html --noout '" + htm + "' 2>&1"), std::make_pair(0, std::string()));
  EXPECT_NE(ReadFile(htm).find(secret), std::string::npos);  // kept as written, not attached

  // The MIME writer turns the container into a mail of text and HTML alternatives with the picture.
  PMF_HANDLE_PTR pmf;
  ASSERT_EQ(PMF_OpenReadOem(target.c_str(), pmf), 0);
  CVL_FILELIST files;
  // The records are extracted to numbered files, the number replacing %d, and listed in the order
  // checked above.
  ASSERT_EQ(PMF_ExtractSet(*pmf, files, testing_support::ScratchPath("mime%d.tmp").c_str(), 0, nullptr, nullptr, false, true), 0);
  PMF_Close(pmf);
  // Index 2 follows from that order: 0 is the text, 1 the HTML, 2 the container and 3 the picture.
  files.erase(files.begin() + 2);  // the attached container is not part of this check
  CVL_FILESPEC mail = cvl_MakeFileSpec(testing_support::ScratchPath("html.eml").c_str(), "", CVL_MSK_EML | 0xFFFFu);
  ASSERT_EQ(cvl_MimeWriteFile(files, mail, testing_support::ScratchPath("mimeout%d.tmp").c_str()), 0);
  // A part without a file name prints its content type and a trailing blank, a named one its
  // disposition and name. The picture therefore shows as "attachment" with its name, whatever its
  // content type is.
  const std::string walk = testing_support::RunPython(
      "import email\nfrom email import policy\n"
      "m = email.message_from_binary_file(open('" + testing_support::ScratchPath("html.eml") +
      "', 'rb'), policy=policy.default)\n"
      "for p in m.walk():\n"
      "    print(p.get_content_type() if p.is_multipart() or not p.get_filename() else p.get_content_disposition(),\n"
      "          p.get_filename() or '')\n");
  EXPECT_EQ(walk, "multipart/mixed \nmultipart/alternative \ntext/plain \ntext/html \nattachment " +
                      std::filesystem::path(picture).filename().string() + "\n");
}

TEST(HtmlEditor, BlankBodyWithoutAttachmentsIsOneBlank) {
  ui::Driver driver;
  TestFrame host;
  HtmlBody body(host);
  const std::string target = testing_support::ScratchPath("blank.pmf");
  // A fresh body holds just a non-breaking space and empty formatting, which counts as blank;
  // despite the ".pmf" name the result is a single space and no container.
  ASSERT_TRUE(body.Doc().OnSaveDocument(CString(target.c_str())));
  EXPECT_EQ(ReadFile(target), " ");
  // A blank ".htm" target without attachments is refused.
  driver.ExpectMessageBox(IDOK, u"An empty file will not be send.");
  // The expected box has to be announced before this call, because the save doesn't return until
  // the modal box is answered.
  EXPECT_FALSE(body.Doc().OnSaveDocument(CString(testing_support::ScratchPath("blank.htm").c_str())));
}

TEST(HtmlEditor, ReopenedPicturesRebindByExactNameUpToTheFirstUnknownOne) {
  ui::Driver driver;
  TestFrame host;
  host.messagePath = testing_support::ScratchPath("stored.pmf");
  {
    // Creates an empty but real container, so that the message path names an existing file.
    PMF_HANDLE_PTR pmf;
    ASSERT_EQ(PMF_CreateOem(host.messagePath.c_str(), pmf), 0);
    PMF_Close(pmf);
  }
  // Each entry pairs the extracted path with the name the picture had in the message; the image
  // sources are matched against that name.
  host.extracted = {cvl_MakeFileSpec("/tmp/x/a1.png", "a.png", 0, 2, 0), cvl_MakeFileSpec("/tmp/x/b1.png", "b.png", 0, 2, 0),
                    cvl_MakeFileSpec("/tmp/x/c1.png", "C.png", 0, 2, 0)};
  HtmlBody body(host);
  // The order matters: "a.png" matches once the file prefix is removed, "c.png" matches nothing,
  // and "b.png" would match but comes after the failure and so keeps its source.
  body.View().GetHtmlDocument().Load("<body><img src=\"file:///a.png\"><img src=\"c.png\"><img src=\"b.png\"></body>");
  body.View().RebindImageSources();
  htmlhost::HtmlDocument& doc = body.View().GetHtmlDocument();
  EXPECT_EQ(doc.ImageSrc(0), "/tmp/x/a1.png");
  EXPECT_EQ(doc.ImageSrc(1), "c.png");  // "C.png" differs in case: the pass stops here
  EXPECT_EQ(doc.ImageSrc(2), "b.png");
}

TEST(HtmlEditor, NewBodyTabReturnAndSignatures) {
  ui::Driver driver;
  TestFrame host;
  host.signatures.texts = {"Ann\r\nSales", "Ann (internal)", "", ""};
  HtmlBody body(host);
  // The starting content is put in by the editor, yet the document counts as unmodified, so an
  // untouched new body doesn't ask to be saved.
  EXPECT_EQ(body.Html(), "<div>&nbsp;<font face=\"Arial\" size=\"3\"></font></div>");
  EXPECT_FALSE(body.Doc().IsModified());
  body.View().SetFocus();
  // Walks each message up from its window to the frame as an MFC message loop does; the view thus
  // sees Tab and Return before they are dispatched.
  driver.SetPreTranslate([&](MSG& m) { return CWnd::WalkPreTranslateTree(body.Frame().m_hWnd, &m) != FALSE; });
  // Tab has to become four non-breaking spaces in the text, and the focus must stay in the view
  // instead of moving to another window.
  driver.Press(VK_TAB);
  EXPECT_NE(body.Html().find("&nbsp;&nbsp;&nbsp;&nbsp;"), std::string::npos) << body.Html();
  EXPECT_EQ(::GetFocus(), body.View().m_hWnd);

  // Return on an empty bullet item ends the list and adds a paragraph.
  driver.Type(u"item");
  body.View().SendMessage(WM_COMMAND, ID_EDITOR_BULLETS, 0);
  // The item holds text, so this Return only opens a new, empty item; the next one meets the empty
  // item and ends the list.
  driver.Press(VK_RETURN);
  EXPECT_EQ(body.Html().find("<div>&nbsp;</div>"), std::string::npos);  // a Return inside the list adds nothing
  driver.Press(VK_RETURN);
  // A latched command state means that the caret is still in a bullet list, so the bit must be
  // clear now.
  EXPECT_EQ(body.View().QueryStatus(htmlhost::IDM_UNORDERLIST) & htmlhost::OLECMDF_LATCHED, 0);
  EXPECT_NE(body.Html().find("<div>&nbsp;</div>"), std::string::npos) << body.Html();

  // The automatic signature goes in once, and not after a manual one.
  body.View().SetSignature(TRUE, -1, 0, TRUE);
  EXPECT_NE(body.Html().find("<div>Ann</div><div>Sales</div>"), std::string::npos) << body.Html();
  const std::string once = body.Html();
  // Asks for the second text this time. If the guard failed, "Ann (internal)" would be added and
  // the HTML would differ from the copy taken before.
  body.View().SetSignature(TRUE, -1, 1, TRUE);
  EXPECT_EQ(body.Html(), once);

  // The lambda walks up to the first body's frame, so it is removed before the second editor is
  // driven.
  driver.SetPreTranslate(nullptr);
  HtmlBody other(host);
  // The command picks the second text by hand; the automatic insertion must then do nothing.
  // "Sales" occurs only in the first text, so its absence proves it.
  other.View().SendMessage(WM_COMMAND, ID_EDITOR_SIGNATURE2, 0);
  other.View().InsertAutomaticSignature({"x@y"});
  const std::string html = other.Html();
  EXPECT_NE(html.find("Ann (internal)"), std::string::npos);
  EXPECT_EQ(html.find("Sales"), std::string::npos);
}

TEST(HtmlEditor, ForwardInsertsTheEscapedHeaderThenSends) {
  ui::Driver driver;
  TestFrame host;
  host.mode = editors::kModeForward;
  HtmlBody body(host);
  // The sender and subject hold angle brackets on purpose: they must arrive as text, not as markup
  // in the quoted header.
  body.View().SetSendInformation({"Eve <eve@x>", "Monday", "Bob", "", "<b>Deal</b>"});
  body.View().RunPendingInsertions();
  const std::string html = body.Html();
  EXPECT_NE(html.find("-----Original Message-----"), std::string::npos);
  EXPECT_NE(html.find("Eve &lt;eve@x&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;b&gt;Deal&lt;/b&gt;"), std::string::npos) << html;
  // The command is the last entry in the log, so the frame was asked to send only after the header
  // was in. This frame merely records it and nothing is sent.
  EXPECT_EQ(host.log.back(), "PostCommand " + std::to_string(ID_EDITOR_SEND));
  EXPECT_FALSE(body.Doc().IsModified());
}

TEST(HtmlEditor, PrintHandOffsQueueWithoutBlockingAndParentTheirFrames) {
  ui::Driver driver;
  TestFrame host;
  host.stored = true;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  std::vector<int> codes;
  // Stands in for a print that takes long: it records the code, wakes the test and blocks until
  // released. The wait gives up the mutex, so the test can take it meanwhile. This has to run on
  // another thread, or the SendMessage below would never return.
  host.printStored = [&](std::uint32_t id, int code) {
    std::unique_lock<std::mutex> l(lock);
    EXPECT_EQ(id, 4711u);
    codes.push_back(code);
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  };
  HtmlBody body(host);
  body.View().SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
  {
    std::unique_lock<std::mutex> l(lock);
    // The predicate also covers a hand-off that reported before the test began to wait.
    cv.wait(l, [&] { return !codes.empty(); });
  }
  // The first hand-off waits for its frame; a second one is queued and the window goes on.
  body.View().SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
  // While hand-offs are pending the view is remembered, and the tool frame's hook returns the same
  // view.
  EXPECT_EQ(CHTMLEditView::PrintHandOffView(), &body.View());
  ASSERT_TRUE(CToolFrame::s_printSourceView);
  EXPECT_EQ(CToolFrame::s_printSourceView(), &body.View());  // the parent of a mode-6 print frame
  {
    std::lock_guard<std::mutex> l(lock);
    // The flag stays set, so the second hand-off passes its own wait at once.
    release = true;
    cv.notify_all();
  }
  // After this no hand-off is running, so the codes can be read without the mutex.
  CHTMLEditView::WaitForPrintHandOffs();
  // 58 belongs to the print command and 52 to the direct one; their order shows that the queue
  // keeps the order of the requests.
  EXPECT_EQ(codes, (std::vector<int>{58, 52}));
  EXPECT_EQ(CHTMLEditView::PrintHandOffView(), nullptr);
  // The hook is static and outlives this test, while the view it leads to doesn't.
  CToolFrame::s_printSourceView = nullptr;
}

}  // namespace

namespace {

TEST(HtmlEditor, PictureSourcesOfEightAndSixteenBitHtml) {
  // Builds UTF-16 little-endian by hand: the byte order mark FF FE, then each ASCII character
  // followed by a zero byte, so "<" becomes 3C 00.
  const std::string wide = [] {
    std::string out = "\xff\xfe";
    for (char c : std::string("<img src=\"file:///p/a.png\"><IMG src=\"b c.gif\">")) out += std::string{c, '\0'};
    return out;
  }();
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  } cases[] = {
      {"8-bit", "<img src=\"file:///p/a.png\"><img alt=x src=\"b c.gif\">", {"p/a.png", "b c.gif"}},
      {"16-bit", wide, {"p/a.png", "b c.gif"}},
      {"unquoted and cut off", "<img src=a.png><img src=\"file:///x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(editors::PictureSourcesOf(c.bytes), c.want) << c.name;
}

}  // namespace
