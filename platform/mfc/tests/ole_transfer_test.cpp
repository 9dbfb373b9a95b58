// The class library's data transfer: a data source dragged from one window onto a view that
// reads it through its drop target, and a data source on the clipboard read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../com/tests/ole_test_objects.h"
#include "afxole.h"
#include "ui_driver/driver.h"

namespace {

using ole_test::BytesOfGlobal;
using ole_test::GlobalFromBytes;

// Registering the same name again returns the same number, so these helpers can be called wherever
// the format is needed.
CLIPFORMAT ObjectsFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"ObjectList")); }
CLIPFORMAT LateFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"VeldraLateBytes")); }

// The length is given because the text holds zero bytes: 4 bytes and the 7 letters of "objects"
// make 11. Without it the string would end after the first byte.
const std::string kObjects("\x02\0\0\0objects", 11);

// Reads as many bytes as the file is long, starting at its current position, so a file handed over
// with its position at the end would not yield its contents.
std::string ReadFile(CFile* f) {
  std::string s(static_cast<std::size_t>(f->GetLength()), '\0');
  if (!s.empty()) f->Read(s.data(), static_cast<UINT>(s.size()));
  return s;
}

// Renders the late format when a reader asks for it; counts the sources that went.
class CLateSource : public COleDataSource {
 public:
  // The count runs on across tests in the same process, so a test compares it with the value it
  // saw at its start.
  static int& Deleted() {
    static int n = 0;
    return n;
  }
  ~CLateSource() override { ++Deleted(); }
  int renders = 0;

 protected:
  // Called when a reader asks for a format that was promised but not supplied. Returning FALSE for
  // other formats reports them as unavailable; for the late one a new memory block is handed out
  // and counted.
  BOOL OnRenderGlobalData(LPFORMATETC fe, HGLOBAL* ph) override {
    if (fe->cfFormat != LateFormat()) return FALSE;
    ++renders;
    *ph = GlobalFromBytes("rendered late");
    return TRUE;
  }
};

// Starts a drag of the object list (cached) and the late format (rendered) when pressed.
class CDragSourceWnd : public CWnd {
 public:
  DROPEFFECT result = 0xFFFF;
  // Starts at -1, which differs from 0, the count of a drag that ran but rendered nothing.
  int renders = -1;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint) {
    // The source can live on the stack because DoDragDrop returns only when the drag is over. Its
    // render count is copied out before it is destroyed.
    CLateSource source;
    source.CacheGlobalData(ObjectsFormat(), GlobalFromBytes(kObjects));
    source.DelayRenderData(LateFormat());
    result = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    renders = source.renders;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDragSourceWnd, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A view taking object lists: copy with Ctrl, move otherwise. Its drop target is the default one,
// which hands every call to the view.
class CDropView : public CView {
 public:
  COleDropTarget dropTarget;
  std::vector<std::string> calls;
  std::string dropped, late;

  void OnDraw(CDC*) override {}
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keys, CPoint) override {
    calls.push_back("enter");
    return Answer(data, keys);
  }
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keys, CPoint) override {
    // Repeated "over" calls are recorded once, since their number depends on how many mouse moves
    // arrive. Reading the last entry relies on OnDragEnter having added one before.
    if (calls.back() != "over") calls.push_back("over");
    return Answer(data, keys);
  }
  void OnDragLeave() override { calls.push_back("leave"); }
  BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint) override {
    calls.push_back("drop " + std::to_string(effect));
    // The returned memory is the caller's copy and is freed here; the file object below is
    // likewise owned by this method.
    if (HGLOBAL h = data->GetGlobalData(ObjectsFormat())) {
      dropped = BytesOfGlobal(h);
      GlobalFree(h);
    }
    std::unique_ptr<CFile> f(data->GetFileData(LateFormat()));
    if (f) late = ReadFile(f.get());
    return TRUE;
  }

 private:
  // Only the object list decides whether a drop is accepted; the key state then chooses the
  // effect, so pressing or releasing Ctrl in mid-drag changes the answer at the next call.
  static DROPEFFECT Answer(COleDataObject* data, DWORD keys) {
    if (!data->IsDataAvailable(ObjectsFormat())) return DROPEFFECT_NONE;
    return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  }
};

class OleTransfer : public ::testing::Test {
 protected:
  // The clipboard is reset on both sides of each test so that nothing a test leaves there reaches
  // another. In TearDown this comes after OLE has shut down.
  void SetUp() override {
    win32::ResetClipboard();
    ASSERT_TRUE(AfxOleInit());
  }
  void TearDown() override {
    OleUninitialize();
    win32::ResetClipboard();
  }
};

TEST_F(OleTransfer, DragFromAWindowOntoAViewCarriesTheDataAndKeysPickTheEffect) {
  // Each case names a gesture, the keys held, the effect the source must get back and the calls
  // the view must see. The number after "drop" is the effect itself: 1 for copy, 2 for move.
  enum class Gesture { Drop, Escape, ClickOnly };
  struct Case {
    const char* name;
    Gesture gesture;
    std::vector<int> keys;
    DROPEFFECT effect;
    std::vector<std::string> calls;
  } cases[] = {
      {"plain drop moves", Gesture::Drop, {}, DROPEFFECT_MOVE, {"enter", "over", "drop 2"}},
      {"Ctrl during the drop copies", Gesture::Drop, {VK_CONTROL}, DROPEFFECT_COPY, {"enter", "over", "drop 1"}},
      {"Esc cancels", Gesture::Escape, {}, DROPEFFECT_NONE, {"enter", "leave"}},
      {"a click without a move starts no drag", Gesture::ClickOnly, {}, DROPEFFECT_NONE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Driver d;
    CDragSourceWnd source;
    ASSERT_TRUE(source.CreateEx(0, nullptr, u"Source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr));
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 240, 200, nullptr, nullptr));
    auto* view = new CDropView;  // deletes itself with its window
    ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &frame, 1));
    ASSERT_TRUE(view->dropTarget.Register(view));
    EXPECT_FALSE(view->dropTarget.Register(view)) << "one registration per target";

    const POINT from = ui::Driver::ScreenPoint(source, {100, 60});
    if (c.gesture == Gesture::ClickOnly) {
      // No steps between press and release: the button handler runs, but DoDragDrop must come back
      // with no effect and the view must hear nothing.
      d.Drag(from, {});
    } else if (c.gesture == Gesture::Escape) {
      RECT r{};
      view->GetWindowRect(&r);
      const POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      // The first step of 10 pixels starts the drag, the second enters the view and Esc then
      // cancels it. The last move of 3 pixels shows that a cancelled drag sends the view nothing
      // beyond "leave".
      d.Drag(from, {ui::Driver::DragTo({from.x + 10, from.y}), ui::Driver::DragTo(over),
                    ui::Driver::DragKeyDown(VK_ESCAPE), ui::Driver::DragTo({over.x + 3, over.y})});
    } else {
      d.DragAndDrop(source, *view, c.keys);
    }
    EXPECT_EQ(source.result, c.effect);
    EXPECT_EQ(view->calls, c.calls);
    if (c.effect != DROPEFFECT_NONE) {
      EXPECT_EQ(view->dropped, kObjects);
      EXPECT_EQ(view->late, "rendered late");
      // Two formats were read but just the late one needed rendering, and it was read once.
      EXPECT_EQ(source.renders, 1);
    }
    EXPECT_EQ(view->dropTarget.GetRefCount(), 1u) << "only the registration holds the target";
    frame.DestroyWindow();
    source.DestroyWindow();
  }
}

TEST_F(OleTransfer, DataSourceOnTheClipboardIsReadByDataObjectsAndPlainReaders) {
  const int deleted = CLateSource::Deleted();
  // Allocated with new because the clipboard keeps it beyond this scope; the count taken just
  // before shows later that it was deleted.
  auto* source = new CLateSource;
  source->CacheGlobalData(ObjectsFormat(), GlobalFromBytes(kObjects));
  source->CacheGlobalData(CF_HDROP, ole_test::MakeFileDrop({u"C:\\Out\\one.txt"}));
  source->DelayRenderData(LateFormat());
  source->SetClipboard();
  EXPECT_EQ(COleDataSource::GetClipboardOwner(), source);

  COleDataObject reader;
  ASSERT_TRUE(reader.AttachClipboard());
  EXPECT_TRUE(reader.IsDataAvailable(ObjectsFormat()));
  EXPECT_TRUE(reader.IsDataAvailable(CF_HDROP));
  EXPECT_FALSE(reader.IsDataAvailable(CF_UNICODETEXT));
  HGLOBAL h = reader.GetGlobalData(ObjectsFormat());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(BytesOfGlobal(h), kObjects);
  GlobalFree(h);
  std::unique_ptr<CFile> f(reader.GetFileData(LateFormat()));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadFile(f.get()), "rendered late");
  EXPECT_EQ(reader.GetGlobalData(CF_UNICODETEXT), nullptr);
  std::vector<CLIPFORMAT> listed;
  reader.BeginEnumFormats();
  // Formats come back in the order they were added, whether their data is cached or only promised.
  for (FORMATETC fe{}; reader.GetNextFormat(&fe);) listed.push_back(fe.cfFormat);
  EXPECT_EQ(listed, (std::vector<CLIPFORMAT>{ObjectsFormat(), CF_HDROP, LateFormat()}));
  // The reader lets go first, as its reference could otherwise keep the source alive past the
  // flush and spoil the count below.
  reader.Release();

  // Flushing renders what is left, lets go of the source (which goes) and keeps the data.
  COleDataSource::FlushClipboard();
  EXPECT_EQ(CLateSource::Deleted(), deleted + 1);
  EXPECT_EQ(COleDataSource::GetClipboardOwner(), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HDROP files = GetClipboardData(CF_HDROP);
  char16_t name[MAX_PATH] = {};
  // The returned length leaves out the terminator: "C:\Out\one.txt" has 14 characters.
  EXPECT_EQ(DragQueryFileW(files, 0, name, MAX_PATH), 14u);
  EXPECT_EQ(std::u16string(name), u"C:\\Out\\one.txt");
  // Handles from GetClipboardData still belong to the clipboard, so they are read but not freed.
  HANDLE objects = GetClipboardData(ObjectsFormat());
  EXPECT_EQ(objects ? BytesOfGlobal(objects) : "", kObjects);
  CloseClipboard();
}

TEST_F(OleTransfer, CachedStreamIsReadFromItsStartByEveryReader) {
  IStorage* stg = nullptr;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg), S_OK);
  IStream* stm = nullptr;
  ASSERT_EQ(stg->CreateStream(u"Data", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stm), S_OK);
  ULONG written = 0;
  // Writing leaves the stream's position at 12, its end. A reader that did not go back to the
  // start would get nothing.
  ASSERT_EQ(stm->Write("stream bytes", 12, &written), S_OK);
  STGMEDIUM medium{};
  medium.tymed = TYMED_ISTREAM;
  medium.pstm = stm;  // the source takes this reference
  {
    CLateSource source;
    source.CacheData(LateFormat(), &medium);
    COleDataObject reader;
    // FALSE keeps the reader from releasing the data object it was given. Declared after the
    // source, the reader is also destroyed before it.
    reader.Attach(source.GetDataObject(), FALSE);
    // The second pass matters because the first one has moved through the same cached stream.
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<CFile> f(reader.GetFileData(LateFormat()));
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(ReadFile(f.get()), "stream bytes");
    }
    // The same stream is also offered as global memory, so a reader asking for a handle gets all
    // 12 bytes, even after two earlier reads.
    HGLOBAL h = reader.GetGlobalData(LateFormat());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BytesOfGlobal(h), "stream bytes");
    GlobalFree(h);
    EXPECT_EQ(reader.GetGlobalData(ObjectsFormat()), nullptr);
  }
  // Released after the block, when the source holding the stream inside this storage has gone.
  stg->Release();
}

}  // namespace
