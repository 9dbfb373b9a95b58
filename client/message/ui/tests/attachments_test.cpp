// The attachments list as a user drives it: the CF_HDROP block of its selection (decoded by
// Python's struct), a drag out of the list and back onto it, drops onto a read-only and onto a new
// message, a forwarded journal message listed as a reference, saving into a folder that holds one
// of the names, and the all-voice flag.
#include "message_ui/attachments_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "afxole.h"
#include "cheapcvl/format_codes.h"
#include "client_entries/object_list.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/clipboard.h"
#include "win32/globalmem.h"

namespace {

using message_ui::AttachmentEntries;
using message_ui::CAttachmentsView;
using Strings = std::vector<std::string>;

std::string BlockBytes(HGLOBAL block) {
  const auto* p = static_cast<const char*>(::GlobalLock(block));
  // Takes the length from the block, since the names are separated by zero bytes and a plain C
  // string would stop at the first one.
  std::string bytes(p, ::GlobalSize(block));
  ::GlobalUnlock(block);
  return bytes;
}

TEST(AttachmentDropBlock, ThreeItemsDecodeWithStruct) {
  HGLOBAL block = message_ui::FileDropBlock({"/home/a/one.txt", "/home/a/two.pdf", "/home/a/three.wav"});
  ASSERT_NE(block, nullptr);
  const std::string bytes = BlockBytes(block);
  ::GlobalFree(block);
  // The names and their zeros need only 51 bytes after the 20-byte header, yet the block has 1584.
  // The script therefore reads just the first three names and checks that the first double zero
  // comes directly after them, at offset 49.
  const std::string script =
      "import struct, sys\nd = sys.stdin.buffer.read()\n"
      "off, x, y, nc, wide = struct.unpack('<IiiII', d[:20])\n"
      "names = d[off:].split(b'\\0')\n"
      "print(len(d), off, x, y, nc, wide)\n"
      "print(b'|'.join(n for n in names[:3]).decode())\n"
      "print(d[off:].find(b'\\0\\0') == len(b'\\0'.join(names[:3])))\n";
  EXPECT_EQ(testing_support::RunPython(script, bytes),
            "1584 20 0 0 0 0\n/home/a/one.txt|/home/a/two.pdf|/home/a/three.wav\nTrue\n");
  EXPECT_EQ(message_ui::FileDropBlock({}), nullptr);
}

TEST(AttachmentEntriesRules, AllVoiceLabelsAndReferences) {
  auto entry = [](const char* name, std::uint32_t format) { return cvl_MakeFileSpec("/x", name, format); };
  AttachmentEntries entries;
  EXPECT_FALSE(entries.AllVoice());  // an empty list is not all voice
  entries.AddEntry(entry("a.wav", CVL_MSK_WAV));
  entries.AddEntry(entry("b.wav", CVL_MSK_WAV_A));
  EXPECT_TRUE(entries.AllVoice());
  entries.AddEntry(entry("C:\\docs\\c.txt", CVL_MSK_TXT));
  EXPECT_FALSE(entries.AllVoice());
  // The label drops a Windows directory too, although the entry was made with the whole path as
  // its name.
  EXPECT_EQ(AttachmentEntries::Label(entries.Entries()[2]), "c.txt");
  entries.Remove({2});
  EXPECT_TRUE(entries.AllVoice());
  // Removes by index and empties the list, which brings back the empty case from the start of the
  // test.
  entries.Remove({0, 1});
  EXPECT_FALSE(entries.AllVoice());
  entries.AddMessageReference(4711);
  EXPECT_TRUE(entries.HasReferences());
  EXPECT_EQ(AttachmentEntries::Label(entries.Entries()[0]), "4711.pmf");
  // A reference carries the message id in its flags, and the label is that number with ".pmf"
  // added.
  EXPECT_EQ(entries.Entries()[0].flags, 4711u);
  EXPECT_FALSE(entries.AllVoice());
}

// The command states a menu would show.
struct StateUi : CCmdUI {
  // Starts as true, so a command counts as disabled only when its update handler has said so.
  bool enabled = true;
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetCheck(int) override {}
};

// A file manager's window: drags the files it holds.
class FilesSource : public CWnd {
 public:
  Strings files;

 protected:
  // DoDragDrop runs its own loop until the button is released, so the data source can live on the
  // stack. The cached block belongs to the source from then on.
  afx_msg void OnLButtonDown(UINT, CPoint) {
    COleDataSource source;
    source.CacheGlobalData(CF_HDROP, object_list::BuildFileList(files));
    source.DoDragDrop(DROPEFFECT_COPY);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(FilesSource, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class BodyStub : public CView {
 public:
  // CView leaves this pure virtual, so the stub has to define it to be created at all.
  void OnDraw(CDC*) override {}
};

// Puts the list under test, a file source beside it and a stub body into one host window. The
// source covers x from 450 to 650 and the list x from 0 to 400, so a drag between them crosses a
// gap. The document behind the stub shows through its modified flag whether the list reported a
// change.
class AttachmentsList : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
    host_.CreateEx(0, AfxRegisterWndClass(0), u"Message", WS_POPUP | WS_VISIBLE, 0, 0, 700, 450, nullptr, nullptr);
    list_ = new CAttachmentsView;  // deletes itself with its window
    ASSERT_TRUE(list_->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 200), &host_, 59649, nullptr));
    source_.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(450, 0, 650, 200), &host_, 2);
    // The document is a member of the fixture; without this, removing its last view in TearDown
    // would make it delete itself.
    body_.m_bAutoDelete = FALSE;
    body_.AddView(&stub_);
    list_->SetBodyLink(&stub_);
    driver_.Pump();
  }
  void TearDown() override {
    // Detaches the stub while both objects still exist. Destroying the host then takes its child
    // windows along, and the pump handles what that leaves in the queue.
    body_.RemoveView(&stub_);
    host_.DestroyWindow();
    driver_.Pump();
    RootTest::TearDown();
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = (root() / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  bool Enabled(UINT command) {
    StateUi ui;
    ui.m_nID = command;
    // FALSE keeps the framework from disabling a command that has no handler, so a false result
    // comes from the list's own update handler.
    ui.DoUpdate(list_, FALSE);
    return ui.enabled;
  }
  // Aims at the middle of the icon in screen coordinates, which is what the driver's mouse calls
  // take.
  POINT ItemPoint(int item) {
    CRect r;
    list_->GetListCtrl().GetItemRect(item, &r, LVIR_ICON);
    return ui::Driver::ScreenPoint(list_->m_hWnd, r.CenterPoint());
  }

  ui::Driver driver_;
  CWnd host_;
  CAttachmentsView* list_ = nullptr;
  FilesSource source_;
  CDocument body_;
  BodyStub stub_;
};

TEST_F(AttachmentsList, DragOutAndBackAddsNothingDropsRespectReadOnly) {
  list_->AddFile(File("one.txt", "1"), "");
  list_->AddFile(File("two.txt", "2"), "");
  ASSERT_EQ(list_->Entries().Count(), 2);
  // Selects the first item before dragging it; the later drag starts on the second item, and only
  // that one must arrive in the other list.
  list_->GetListCtrl().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  const POINT item = ItemPoint(0);
  // Moves in two steps and lets go 60 right and 40 below the start, so the list is both source and
  // target of the drag.
  driver_.Drag(item, {ui::Driver::DragTo({item.x + 30, item.y + 30}), ui::Driver::DragTo({item.x + 60, item.y + 40})});
  driver_.Pump();
  EXPECT_EQ(list_->Entries().Count(), 2);
  // Also shows that the two AddFile calls above left the body unmodified, so a later change of the
  // flag comes from a drop.
  EXPECT_FALSE(body_.IsModified());
  // The same drag onto another message's list does carry the file.
  auto* other = new CAttachmentsView;
  ASSERT_TRUE(other->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 220, 400, 420), &host_, 59650, nullptr));
  driver_.Pump();
  // The middle of the second list, which is 400 by 200; the drag passes a point just short of it
  // before the drop.
  const POINT there = ui::Driver::ScreenPoint(other->m_hWnd, {200, 100});
  const POINT second = ItemPoint(1);
  driver_.Drag(second, {ui::Driver::DragTo({second.x + 30, second.y + 30}),
                        ui::Driver::DragTo({there.x - 10, there.y - 10}), ui::Driver::DragTo(there)});
  driver_.Pump();
  ASSERT_EQ(other->Entries().Count(), 1);
  EXPECT_EQ(AttachmentEntries::Label(other->Entries().Entries()[0]), "two.txt");

  // The same file is dropped twice, first with the list read-only and then writable, so that flag
  // alone accounts for the different results.
  source_.files = {File("three.pdf", "%PDF")};
  list_->SetListReadOnly(true);
  driver_.DragAndDrop(source_.m_hWnd, list_->m_hWnd);
  driver_.Pump();
  EXPECT_EQ(list_->Entries().Count(), 2);
  EXPECT_FALSE(body_.IsModified());

  list_->SetListReadOnly(false);
  driver_.DragAndDrop(source_.m_hWnd, list_->m_hWnd);
  driver_.Pump();
  ASSERT_EQ(list_->Entries().Count(), 3);
  EXPECT_EQ(AttachmentEntries::Label(list_->Entries().Entries()[2]), "three.pdf");
  // The list control and the entries are checked separately, because a drop has to reach both.
  EXPECT_EQ(list_->GetListCtrl().GetItemCount(), 3);
  EXPECT_TRUE(body_.IsModified());
}

// A forwarded journal message is listed as "<id>.pmf": saving, printing, copying and dragging are
// refused, and a double click opens the message.
TEST_F(AttachmentsList, AReferenceRefusesFileOperationsAndOpensTheMessage) {
  std::vector<std::uint32_t> opened;
  list_->openReference = [&opened](std::uint32_t mid) { opened.push_back(mid); };
  list_->AddMessageReference(812);
  ASSERT_EQ(list_->GetListCtrl().GetItemText(0, 0), u"812.pmf");
  for (UINT command : {message_ui::kCmdAttachmentSaveAs, message_ui::kCmdAttachmentPrint,
                       static_cast<UINT>(ID_EDIT_COPY), message_ui::kCmdAttachmentSaveAll})
    EXPECT_FALSE(Enabled(command)) << command;
  // The selection gives the copy command something to work on, and the emptied clipboard makes
  // sure that any CF_HDROP found afterwards would come from this copy.
  list_->GetListCtrl().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ::OpenClipboard(nullptr);
  ::EmptyClipboard();
  ::CloseClipboard();
  // Sends the command directly, without a menu in between, so the refusal is tested on the command
  // and not just on its displayed state.
  list_->SendMessage(WM_COMMAND, ID_EDIT_COPY);
  EXPECT_FALSE(::IsClipboardFormatAvailable(CF_HDROP));
  source_.files = {File("x.txt", "x")};
  driver_.DragAndDrop(source_.m_hWnd, list_->m_hWnd);
  driver_.Pump();
  // The list was not set read-only here, yet with a reference in it the dropped file is not added.
  EXPECT_EQ(list_->Entries().Count(), 1);
  driver_.DoubleClick(ItemPoint(0));
  driver_.Pump();
  EXPECT_EQ(opened, std::vector<std::uint32_t>{812});
}

// Saving three items into a folder that holds one of the names keeps both files, the new one
// with "(1)" before its extension; copying puts the selection on the clipboard as CF_HDROP.
TEST_F(AttachmentsList, SaveIntoAFolderKeepsExistingNamesAndCopyOffersTheFiles) {
  // Every file holds "new " and its own name, so the copies can be told from the "old" file
  // already in the folder.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) list_->AddFile(File(name, std::string("new ") + name), "");
  const std::filesystem::path folder = root() / "out";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "b.txt", std::ios::binary) << "old";
  const Strings failed = message_ui::SaveIntoFolder(list_->Entries().Entries(), folder.string());
  EXPECT_TRUE(failed.empty());
  Strings names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order. After sorting, "b(1).txt" stands before "b.txt"
  // because "(" has a lower code than ".".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"a.txt", "b(1).txt", "b.txt", "c.txt"}));
  std::ifstream old(folder / "b.txt");
  // The name list alone would not show an overwrite, so the content of the existing file is
  // compared as well.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

  for (int i = 0; i < 3; ++i) list_->GetListCtrl().SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  list_->SendMessage(WM_COMMAND, ID_EDIT_COPY);
  ASSERT_TRUE(::IsClipboardFormatAvailable(CF_HDROP));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HDROP drop = static_cast<HDROP>(::GetClipboardData(CF_HDROP));
  // The index 0xFFFFFFFF asks for the number of files. The handle still belongs to the clipboard
  // and must not be freed here.
  EXPECT_EQ(::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
  ::CloseClipboard();
}

// A double click opens an attachment through the shell; a program asks first, and No opens
// nothing.
TEST_F(AttachmentsList, ADoubleClickOpensTheFileAndAsksFirstForAProgram) {
  // Has to exist before the first double click, since the test reads the started files from it.
  ui::Shell shell(driver_);
  list_->AddFile(File("minutes.pdf", "%PDF"), "");
  list_->AddFile(File("setup.exe", "MZ"), "");
  driver_.DoubleClick(ItemPoint(0));
  driver_.Pump();
  ASSERT_EQ(shell.Executions().size(), 1u);
  EXPECT_EQ(shell.Executions()[0].request.verb, u"open");
  EXPECT_NE(shell.Executions()[0].request.file.find(u"minutes.pdf"), std::u16string::npos);
  // The answer is arranged before the double click, because the box is modal and would otherwise
  // wait for a user.
  driver_.ExpectMessageBox(IDNO, u"is a program");
  driver_.DoubleClick(ItemPoint(1));
  driver_.Pump();
  EXPECT_EQ(driver_.MessageBoxes().size(), 1u);
  // The count is still the one from the PDF, so answering No started nothing further.
  EXPECT_EQ(shell.Executions().size(), 1u);
}

}  // namespace
