// Painting of windows: update regions, WM_PAINT/WM_ERASEBKGND, DCs, redraw control, and a
// window with children saved as a PNG that Python's PIL reads back.
#include "win32/paint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_region.h"
#include "win32/gdi_text.h"
#include "win32/message.h"
#include "win32/rect.h"
#include "win32/scoped_window_dc.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"

namespace {

int g_paints = 0;
int g_erases = 0;
int g_frames = 0;
BOOL g_lastFErase = FALSE;
RECT g_lastPaint{};

// Paints its client area in the colour kept in the window's user data, with its text.
LRESULT CALLBACK SwatchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) ++g_erases;
  if (m == WM_NCPAINT) ++g_frames;
  if (m == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    g_lastFErase = ps.fErase;
    g_lastPaint = ps.rcPaint;
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)))).get());
    WCHAR text[64];
    int n = GetWindowTextW(h, text, 64);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, n, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class Painting : public ::testing::Test {
 protected:
  void SetUp() override {
    g_paints = g_erases = g_frames = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SwatchProc;
    wc.lpszClassName = u"Swatch";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
    ASSERT_NE(RegisterClassExW(&wc), 0);
    WNDCLASSEXW plain = wc;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"Plain";
    ASSERT_NE(RegisterClassExW(&plain), 0);
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    UnregisterClassW(u"Swatch", nullptr);
    UnregisterClassW(u"Plain", nullptr);
  }
  HWND Make(const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int cx, int cy,
            HWND parent = nullptr, COLORREF color = 0) {
    HWND h = CreateWindowExW(0, cls, text, style, x, y, cx, cy, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(color));
    made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

// Reads through a DC that sees the window even while it is locked.
COLORREF PixelOf(HWND h, int x, int y) {
  return GetPixel(win32::ScopedGetDC(h, GetDCEx(h, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE)).get(), x, y);
}

TEST_F(Painting, UpdateRegionsAndValidation) {
  HWND h = Make(u"Swatch", u"", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, RGB(0, 0, 255));
  win32::PumpUntilIdle();
  EXPECT_GE(g_paints, 1);
  RECT r;
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));  // painted: valid again
  RECT part{10, 10, 30, 20};
  InvalidateRect(h, &part, TRUE);
  RECT other{50, 50, 60, 60};
  InvalidateRect(h, &other, FALSE);
  ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
  RECT box{10, 10, 60, 60};
  EXPECT_TRUE(EqualRect(&r, &box));
  ValidateRect(h, &other);
  GetUpdateRect(h, &r, FALSE);
  EXPECT_TRUE(EqualRect(&r, &part));
  // Invalid parts outside the client area are dropped.
  RECT outside{200, 200, 300, 300};
  ValidateRect(h, nullptr);
  InvalidateRect(h, &outside, TRUE);
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
  // WM_PAINT carries the update rectangle; the erase went to WM_ERASEBKGND.
  g_paints = g_erases = 0;
  InvalidateRect(h, &part, TRUE);
  UpdateWindow(h);
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(g_erases, 1);
  EXPECT_FALSE(g_lastFErase);  // the class brush erased it
  EXPECT_TRUE(EqualRect(&g_lastPaint, &part));
  EXPECT_EQ(PixelOf(h, 5, 5), RGB(0, 0, 255));
}

// Enabling or disabling a child repaints that child only: a parent without WS_CLIPCHILDREN is
// not erased over its other children.
TEST_F(Painting, EnableWindowRepaintsTheWindowOnly) {
  HWND parent = Make(u"Plain", u"", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100);
  HWND a = Make(u"Swatch", u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, parent, RGB(255, 0, 0));
  HWND b = Make(u"Swatch", u"", WS_CHILD | WS_VISIBLE, 100, 10, 80, 40, parent, RGB(0, 128, 0));
  win32::PumpUntilIdle();
  ASSERT_EQ(PixelOf(b, 40, 20), RGB(0, 128, 0));
  for (BOOL enable : {FALSE, TRUE}) {
    g_paints = 0;
    EnableWindow(a, enable);
    RECT r;
    EXPECT_TRUE(GetUpdateRect(a, &r, FALSE)) << enable;
    EXPECT_FALSE(GetUpdateRect(parent, &r, FALSE)) << enable;
    EXPECT_FALSE(GetUpdateRect(b, &r, FALSE)) << enable;
    win32::PumpUntilIdle();
    EXPECT_EQ(g_paints, 1) << enable;
    EXPECT_EQ(PixelOf(a, 40, 20), RGB(255, 0, 0)) << enable;
    EXPECT_EQ(PixelOf(b, 40, 20), RGB(0, 128, 0)) << enable;
  }
  // Moving a child erases what it uncovered in such a parent; the other children paint again.
  SetWindowPos(a, nullptr, 10, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  win32::PumpUntilIdle();
  EXPECT_EQ(PixelOf(a, 40, 20), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(b, 40, 20), RGB(0, 128, 0));
}

// A pixel of the window rectangle (window coordinates).
COLORREF FramePixelOf(HWND h, int x, int y) {
  const win32::ScopedGetDC dc(h, GetDCEx(h, nullptr, DCX_WINDOW | DCX_CACHE));
  return GetPixel(dc.get(), x, y);
}

// The frame is painted again where it changed or was drawn over, and not with every paint: a
// scroll bar follows its position, a parent's painting over the border is mended.
TEST_F(Painting, FramesArePaintedWhereTheyChanged) {
  HWND parent = Make(u"Plain", u"", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150);
  HWND child = Make(u"Swatch", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 20, 20, 120, 100, parent,
                    RGB(255, 255, 255));
  win32::PumpUntilIdle();
  // The bar's middle column and rows in the middle of the thumb at the top and at the bottom of
  // the track (range 0..100 without a page: the thumb is SM_CYVTHUMB high).
  RECT client;
  GetClientRect(child, &client);
  const int x = 1 + client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
  const int arrow = GetSystemMetrics(SM_CYVSCROLL), thumb = GetSystemMetrics(SM_CYVTHUMB);
  const int top = 1 + arrow + thumb / 2, bottom = 1 + client.bottom - arrow - thumb / 2;
  EXPECT_EQ(FramePixelOf(child, x, top), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(FramePixelOf(child, x, bottom), GetSysColor(COLOR_SCROLLBAR));
  EXPECT_EQ(FramePixelOf(child, 0, 0), GetSysColor(COLOR_WINDOWFRAME));

  InvalidateRect(child, nullptr, TRUE);
  g_paints = g_frames = 0;
  win32::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(g_frames, 0);  // nothing of the frame changed

  SetScrollPos(child, SB_VERT, 100, TRUE);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_frames, 1);
  EXPECT_EQ(FramePixelOf(child, x, top), GetSysColor(COLOR_SCROLLBAR));
  EXPECT_EQ(FramePixelOf(child, x, bottom), GetSysColor(COLOR_BTNFACE));

  // The parent (without WS_CLIPCHILDREN) paints over the child's frame; its next paint mends it.
  {
    const win32::ScopedGetDC dc(parent);
    RECT over{0, 0, 200, 150};
    const win32::ScopedGdiObject red(CreateSolidBrush(RGB(255, 0, 0)));
    FillRect(dc.get(), &over, static_cast<HBRUSH>(red.get()));
  }
  ASSERT_EQ(FramePixelOf(child, 0, 0), RGB(255, 0, 0));
  InvalidateRect(parent, nullptr, TRUE);
  win32::PumpUntilIdle();
  EXPECT_EQ(FramePixelOf(child, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(FramePixelOf(child, x, bottom), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(FramePixelOf(child, x, top), GetSysColor(COLOR_SCROLLBAR));
}

TEST_F(Painting, EraseUsesClassBrushAndNoBrushLeavesItToThePaint) {
  HWND h = Make(u"Plain", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  win32::PumpUntilIdle();
  EXPECT_EQ(PixelOf(h, 20, 20), GetSysColor(COLOR_BTNFACE));
  // Drawing through GetDC, then redrawing, puts the class background back.
  RECT all{0, 0, 40, 40};
  FillRect(win32::ScopedGetDC(h).get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(PixelOf(h, 20, 20), RGB(0, 0, 0));
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(PixelOf(h, 20, 20), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Painting, SetRedrawAndLockWindowUpdate) {
  HWND h = Make(u"Swatch", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, RGB(255, 0, 0));
  win32::PumpUntilIdle();
  SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  g_paints = 0;
  InvalidateRect(h, nullptr, TRUE);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_paints, 0);
  SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);  // the invalid area was kept

  ASSERT_TRUE(LockWindowUpdate(h));
  EXPECT_FALSE(LockWindowUpdate(h));  // one window at a time
  RECT all{0, 0, 40, 40};
  FillRect(win32::ScopedGetDC(h).get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));  // discarded
  EXPECT_EQ(PixelOf(h, 5, 5), RGB(255, 0, 0));
  g_paints = 0;
  ASSERT_TRUE(LockWindowUpdate(nullptr));
  win32::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);
}

TEST_F(Painting, WindowWithChildrenSavesAsPng) {
  HWND top = Make(u"Plain", u"Snapshot", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 50, 40, 320, 200);
  struct Child {
    const char16_t* text;
    RECT r;
    COLORREF c;
  } kids[] = {{u"One", {10, 10, 110, 60}, RGB(200, 30, 30)},
              {u"Two", {130, 10, 290, 60}, RGB(30, 160, 30)},
              {u"Three", {10, 80, 290, 140}, RGB(40, 40, 220)}};
  for (const Child& k : kids)
    Make(u"Swatch", k.text, WS_CHILD | WS_VISIBLE, k.r.left, k.r.top, k.r.right - k.r.left, k.r.bottom - k.r.top,
         top, k.c);
  win32::PumpUntilIdle();
  auto path = std::filesystem::temp_directory_path() / ("veldra-paint-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(SaveWindowPng(top, path.string().c_str()));
  RECT wr;
  GetWindowRect(top, &wr);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  // PIL reports the size and, per child rectangle (window coordinates), the most common colour
  // and whether pixels other than it (the text) are present.
  std::string script = "import sys\nfrom PIL import Image\nim = Image.open('" + path.string() +
                       "').convert('RGB')\nprint(im.size[0], im.size[1])\n"
                       "for line in sys.stdin:\n"
                       "    l, t, r, b = map(int, line.split())\n"
                       "    box = im.crop((l, t, r, b))\n"
                       "    counts = sorted(box.getcolors(1 << 20), reverse=True)\n"
                       "    print('%02x%02x%02x' % counts[0][1], len(counts) > 1)\n";
  std::string input;
  for (const Child& k : kids) {
    LONG dx = origin.x - wr.left, dy = origin.y - wr.top;
    input += std::to_string(k.r.left + dx) + " " + std::to_string(k.r.top + dy) + " " +
             std::to_string(k.r.right + dx) + " " + std::to_string(k.r.bottom + dy) + "\n";
  }
  std::string out = testing_support::RunPython(script, input);
  char expected[200];
  std::snprintf(expected, sizeof expected, "%ld %ld\nc81e1e True\n1ea01e True\n2828dc True\n",
                long(wr.right - wr.left), long(wr.bottom - wr.top));
  EXPECT_EQ(out, expected) << "PIL needs the Debian package python3-pil";
  std::filesystem::remove(path);
}

// An opaque 16 x 16 icon of one colour.
HICON SolidIcon(COLORREF c) {
  win32::ScopedGdiObject color;
  {
    const win32::ScopedGetDC screen(nullptr);
    color.reset(CreateCompatibleBitmap(screen.get(), 16, 16));
    const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_color(mem.get(), color.get());
    RECT r{0, 0, 16, 16};
    FillRect(mem.get(), &r, win32::ScopedGdiObject(CreateSolidBrush(c)).get());
  }
  const BYTE zeros[32] = {};
  const win32::ScopedGdiObject mask(CreateBitmap(16, 16, 1, 1, zeros));
  ICONINFO ii{TRUE, 0, 0, mask.get(), color.get()};
  return CreateIconIndirect(&ii);
}

// Pixels of one colour in the caption's first 40 columns (window coordinates).
int CaptionPixels(HWND h, COLORREF c) {
  win32::PumpUntilIdle();
  const win32::ScopedGetDC dc(h, GetWindowDC(h));
  int n = 0;
  for (int y = 0; y < GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION); ++y)
    for (int x = 0; x < 40; ++x) n += GetPixel(dc.get(), x, y) == c;
  return n;
}

TEST_F(Painting, CaptionShowsTheSmallIconOfTheWindowOrItsClass) {
  const COLORREF red = RGB(250, 10, 10), blue = RGB(10, 10, 250);
  HICON classIcon = SolidIcon(red), ownIcon = SolidIcon(blue);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"IconFrame";
  wc.hIconSm = classIcon;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  struct Case {
    const char* what;
    DWORD style, exStyle;
    bool own;
    int red, blue;  // 256: the whole icon; 0: none of it
  } cases[] = {
      {"the class icon", WS_OVERLAPPEDWINDOW, 0, false, 256, 0},
      {"the window's own icon wins", WS_OVERLAPPEDWINDOW, 0, true, 0, 256},
      {"a dialog frame shows only its own", WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, false, 0, 0},
      {"a dialog frame with its own", WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, true, 0, 256},
      {"no system menu, no icon", WS_CAPTION, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    HWND h = CreateWindowExW(c.exStyle, u"IconFrame", u"Caption", c.style | WS_VISIBLE, 20, 20, 200, 120, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr) << c.what;
    if (c.own) SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ownIcon));
    RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    EXPECT_EQ(CaptionPixels(h, red), c.red) << c.what;
    EXPECT_EQ(CaptionPixels(h, blue), c.blue) << c.what;
    DestroyWindow(h);
  }
  UnregisterClassW(u"IconFrame", nullptr);
  DestroyIcon(classIcon);
  DestroyIcon(ownIcon);
}

TEST_F(Painting, BorrowedDcIsGivenBackToItsWindowOnce) {
  HWND h = Make(u"Plain", u"", WS_POPUP | WS_VISIBLE, 10, 10, 60, 40);
  HDC raw = nullptr;
  {
    const win32::ScopedGetDC dc(h);
    raw = dc.get();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(WindowFromDC(raw), h);
    win32::ScopedGetDC moved(h, GetWindowDC(h));
    win32::ScopedGetDC taker = std::move(moved);  // one owner gives it back, not two
    EXPECT_FALSE(moved);
  }
  EXPECT_EQ(WindowFromDC(raw), nullptr);
  EXPECT_EQ(ReleaseDC(h, raw), 0);  // already given back
}

}  // namespace
