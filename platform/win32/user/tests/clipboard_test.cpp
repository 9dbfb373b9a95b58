/*
 * Checks the clipboard calls and the queries on dropped file lists. Two windows of one class play
 * the clipboard owners; their window procedure renders promised data and records the owner
 * messages in a shared list, which the ownership test compares as a whole at its end. The fixture
 * resets the clipboard before and after a test, because its contents would otherwise carry over to
 * the next one. The drop tests need no window and build their memory blocks by hand.
 */
#include "win32/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32/errors.h"
#include "win32/window.h"

namespace {

std::vector<std::pair<HWND, UINT>> g_clipSeen;

LRESULT CALLBACK ClipOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROYCLIPBOARD || m == WM_RENDERFORMAT) g_clipSeen.push_back({h, m});
  if (m == WM_RENDERFORMAT) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(g), "late", 4);
    GlobalUnlock(g);
    // The asker still has the clipboard open while this message runs, so the owner sets the data
    // without opening it; the clipboard then owns the block.
    SetClipboardData(static_cast<UINT>(w), g);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetClipboard();
    g_clipSeen.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ClipOwnerProc;
    wc.lpszClassName = u"ClipOwner";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    a_ = CreateWindowExW(0, u"ClipOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    b_ = CreateWindowExW(0, u"ClipOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The reset comes while the owner windows still exist, and the class goes last because it
    // cannot be unregistered while a window of it is left.
    win32::ResetClipboard();
    DestroyWindow(a_);
    DestroyWindow(b_);
    UnregisterClassW(u"ClipOwner", nullptr);
  }
  static HGLOBAL Block(const void* data, SIZE_T n) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(g), data, n);
    GlobalUnlock(g);
    return g;
  }
  // Takes the whole block by its size, terminator included, so a comparison also fails on a block
  // of the wrong length.
  static std::string Bytes(HANDLE h) {
    auto* p = static_cast<const char*>(GlobalLock(h));
    std::string s(p, GlobalSize(h));
    GlobalUnlock(h);
    return s;
  }
  HWND a_{}, b_{};
};

// The narrow literals break off before the e because it is a hex digit and would join the escape
// in front of it.
TEST_F(Clipboard, TextFormatsAreMadeFromEachOtherThroughTheCodePages) {
  // Expected bytes from Python's cp1252/cp850 codecs ("Grüße €"; the euro has no OEM byte).
  const std::string ansi("Gr\xfc\xdf" "e \x80\0", 8), oem("Gr\x81\xe1" "e ?\0", 8);
  const std::u16string wide = u"Grüße €";
  struct Case { UINT set; std::string bytes; };
  const Case cases[] = {
      {CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2)},
      {CF_TEXT, ansi},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(OpenClipboard(a_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(c.set, Block(c.bytes.data(), c.bytes.size())), nullptr);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
    EXPECT_EQ(CountClipboardFormats(), 3);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Bytes(GetClipboardData(CF_TEXT)), ansi) << c.set;
    // Only the six bytes before the euro are compared, which leaves out its substitute.
    EXPECT_EQ(Bytes(GetClipboardData(CF_OEMTEXT)).substr(0, 6), oem.substr(0, 6)) << c.set;
    HANDLE w = GetClipboardData(CF_UNICODETEXT);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(w))), wide);
    GlobalUnlock(w);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), w);  // the clipboard keeps what it made
    EXPECT_EQ(EnumClipboardFormats(0), c.set);
    CloseClipboard();
  }
}

TEST_F(Clipboard, OwnerOrderAndDelayedRendering) {
  const UINT custom = RegisterClipboardFormatW(u"ObjectList");
  EXPECT_GE(custom, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatA("OBJECTLIST"), custom);
  EXPECT_NE(RegisterClipboardFormatW(u"AgendaItem"), custom);
  char16_t name[32];
  EXPECT_EQ(GetClipboardFormatNameW(custom, name, 32), 10);
  EXPECT_EQ(std::u16string(name), u"ObjectList");

  ASSERT_TRUE(OpenClipboard(a_));
  EmptyClipboard();
  EXPECT_EQ(GetClipboardOwner(), a_);
  SetClipboardData(custom, Block("x", 1));
  SetClipboardData(CF_HDROP, nullptr);  // promised
  SetClipboardData(CF_TEXT, Block("t", 2));
  std::vector<UINT> order;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) order.push_back(f);
  // The formats come in the order they were set, then those made from CF_TEXT.
  EXPECT_EQ(order, (std::vector<UINT>{custom, CF_HDROP, CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT}));
  HANDLE rendered = GetClipboardData(CF_HDROP);
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(Bytes(rendered), "late");
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(b_));
  EmptyClipboard();
  EXPECT_EQ(GetClipboardOwner(), b_);
  EXPECT_FALSE(IsClipboardFormatAvailable(custom));
  CloseClipboard();
  // One render request despite the enumeration, which does not render, and one loss of ownership
  // when b_ emptied the clipboard.
  EXPECT_EQ(g_clipSeen, (std::vector<std::pair<HWND, UINT>>{{a_, WM_RENDERFORMAT}, {a_, WM_DESTROYCLIPBOARD}}));
}

TEST_F(Clipboard, ChangesNeedTheClipboardOpenByTheCaller) {
  HGLOBAL g = Block("x", 1);
  EXPECT_EQ(SetClipboardData(CF_TEXT, g), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  // The refused call did not take the block, so it is still the test's to free.
  GlobalFree(g);
  ASSERT_TRUE(OpenClipboard(a_));
  BOOL otherOpened = TRUE;
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  EXPECT_EQ(GetOpenClipboardWindow(), a_);
  EXPECT_TRUE(CloseClipboard());
  std::thread([&] {
    otherOpened = OpenClipboard(nullptr);
    CloseClipboard();
  }).join();
  EXPECT_TRUE(otherOpened);
}

// Lays out a DROPFILES header with the list right behind it; offset is what the header claims as
// the start of the list, so a test can point it elsewhere.
HGLOBAL DropBlock(const std::string& list, bool wide, DWORD offset = sizeof(DROPFILES)) {
  const SIZE_T bytes = sizeof(DROPFILES) + list.size();
  HGLOBAL g = GlobalAlloc(GHND, bytes);
  auto* p = static_cast<unsigned char*>(GlobalLock(g));
  DROPFILES df{offset, {5, 7}, FALSE, wide};
  std::memcpy(p, &df, sizeof df);
  std::memcpy(p + sizeof df, list.data(), list.size());
  GlobalUnlock(g);
  return g;
}

TEST(DropFiles, QueryFilesOfWideAndNarrowListsAndRefuseMalformedOnes) {
  const std::u16string wideList(u"C:\\a.txt\0D:\\Öl\\b\0\0", 18);
  HGLOBAL wide = DropBlock(std::string(reinterpret_cast<const char*>(wideList.data()), wideList.size() * 2), true);
  HGLOBAL narrow = DropBlock(std::string("C:\\a.txt\0D:\\\xd6l\\b\0\0", 19), false);
  for (HGLOBAL h : {wide, narrow}) {
    EXPECT_EQ(DragQueryFileW(h, 0xFFFFFFFF, nullptr, 0), 2u);
    // Without a buffer the answer is the length without the terminator: D:\Öl\b has 7 characters
    // in both encodings.
    EXPECT_EQ(DragQueryFileW(h, 1, nullptr, 0), 7u);
    char16_t buf[5];
    EXPECT_EQ(DragQueryFileW(h, 1, buf, 5), 4u);  // truncated, terminated
    EXPECT_EQ(std::u16string(buf), u"D:\\Ö");
    char abuf[16];
    EXPECT_EQ(DragQueryFileA(h, 0, abuf, 16), 8u);
    EXPECT_EQ(std::string(abuf), "C:\\a.txt");
    EXPECT_EQ(DragQueryFileW(h, 2, buf, 5), 0u);
    POINT pt{};
    EXPECT_TRUE(DragQueryPoint(h, &pt));
    EXPECT_EQ(pt.y, 7);
    DragFinish(h);
  }
  const std::string unterminated("C:\\a.txt", 8);
  // The first list has no terminator inside the block and the second is said to start 4000 bytes
  // in, past its end; both count as no files.
  for (HGLOBAL bad : {DropBlock(unterminated, false), DropBlock(std::string("a\0\0", 3), false, 4000)}) {
    EXPECT_EQ(DragQueryFileW(bad, 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(bad);
  }
}

}  // namespace
