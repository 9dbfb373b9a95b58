#include <gtest/gtest.h>

#include "afxwin.h"
#include "win32/message.h"
#include "win32/resources.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"

namespace {

// A memory DC on a white 32x32 bitmap, made with the platform directly.
struct RawCanvas {
  RawCanvas()
      : owned_dc(::CreateCompatibleDC(nullptr)),
        dc(owned_dc.get()),
        owned_bmp(::CreateBitmap(32, 32, 1, 32, nullptr)),
        bmp(owned_bmp.get()),
        with_bmp(dc, bmp) {
    ::PatBlt(dc, 0, 0, 32, 32, WHITENESS);
  }
  // Ends in this order: the bitmap is selected out, deleted, then the DC.
  win32::ScopedDC owned_dc;
  HDC dc;
  win32::ScopedGdiObject owned_bmp;
  HBITMAP bmp;
  win32::ScopedSelectObject with_bmp;
};

TEST(GdiWrappers, LettingTheDcGoRestoresItsSelections) {
  RawCanvas canvas;
  const HGDIOBJ originalPen = ::GetCurrentObject(canvas.dc, OBJ_PEN);
  const HGDIOBJ originalFont = ::GetCurrentObject(canvas.dc, OBJ_FONT);
  const std::size_t objectsBefore = GdiObjectCount();
  {
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CPen pen2(PS_DASH, 1, RGB(0, 0, 255));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, u"Arial"));
    CBrush brush(RGB(0, 255, 0));
    {
      CDC dc;
      ASSERT_TRUE(dc.Attach(canvas.dc));
      CPen* old = dc.SelectObject(&pen);
      ASSERT_NE(old, nullptr);
      EXPECT_EQ(old->GetSafeHandle(), originalPen);  // a temporary wrapper of the DC's own pen
      EXPECT_EQ(dc.SelectObject(&pen2), &pen);       // the wrapper that owns the handle
      dc.SelectObject(&font);
      dc.SelectObject(&brush);
      dc.SelectStockObject(NULL_BRUSH);
      EXPECT_EQ(::GetCurrentObject(canvas.dc, OBJ_PEN), pen2.GetSafeHandle());
      EXPECT_EQ(dc.Detach(), canvas.dc);
    }
    EXPECT_EQ(::GetCurrentObject(canvas.dc, OBJ_PEN), originalPen);
    EXPECT_EQ(::GetCurrentObject(canvas.dc, OBJ_FONT), originalFont);
    // No longer selected anywhere, so the owners can delete them.
    EXPECT_TRUE(pen.DeleteObject());
    EXPECT_TRUE(font.DeleteObject());
  }
  AfxDeleteTempGdiObjects();
  EXPECT_EQ(GdiObjectCount(), objectsBefore);
}

TEST(GdiWrappers, MemoryDcWithBitmapAndFromHandle) {
  const std::size_t objectsBefore = GdiObjectCount();
  {
    CDC screen;
    ASSERT_TRUE(screen.CreateCompatibleDC(nullptr));
    CBitmap compatible;
    ASSERT_TRUE(compatible.CreateCompatibleBitmap(&screen, 20, 10));
    BITMAP info{};
    ASSERT_GT(compatible.GetBitmap(&info), 0);
    EXPECT_EQ(info.bmWidth, 20);
    EXPECT_EQ(info.bmHeight, 10);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(20, 10, 1, 32, nullptr));
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
    CBitmap* oldBitmap = mem.SelectObject(&bitmap);
    ASSERT_NE(oldBitmap, nullptr);
    mem.FillSolidRect(0, 0, 20, 10, RGB(1, 2, 3));
    EXPECT_EQ(mem.GetPixel(19, 9), RGB(1, 2, 3));
    EXPECT_EQ(CDC::FromHandle(mem.GetSafeHdc()), &mem);
    EXPECT_EQ(CBitmap::FromHandle(bitmap.m_hObject), &bitmap);
    // A DC nobody wrapped gets a temporary wrapper that leaves it alone.
    HDC raw = ::CreateCompatibleDC(nullptr);
    CDC* temp = CDC::FromHandle(raw);
    EXPECT_EQ(temp->GetSafeHdc(), raw);
    CDC::DeleteTempMap();
    EXPECT_TRUE(::DeleteDC(raw));
  }  // mem lets the bitmap go before the bitmap is deleted
  EXPECT_EQ(GdiObjectCount(), objectsBefore);
}

TEST(GdiWrappers, PointFontsDragFramesAndText) {
  RawCanvas canvas;
  CDC dc;
  ASSERT_TRUE(dc.Attach(canvas.dc));
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(120, u"Arial", &dc));
  LOGFONTW lf{};
  ASSERT_GT(font.GetLogFont(&lf), 0);
  const int dpi = dc.GetDeviceCaps(LOGPIXELSY);
  EXPECT_EQ(lf.lfHeight, -((dpi * 120 + 360) / 720));
  dc.SelectObject(&font);
  const CSize extent = dc.GetTextExtent(CString(u"Hello"));
  EXPECT_GT(extent.cx, 0);
  CRect calc(0, 0, 1000, 0);
  dc.DrawText(CString(u"Hello"), calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.Width(), extent.cx);

  // A drag frame is inverted through a half-tone brush; moving it takes the old one away.
  const auto inverted = [&](int x0, int x1, int y) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += dc.GetPixel(x, y) != RGB(255, 255, 255);
    return n;
  };
  const CRect first(2, 2, 12, 12), second(16, 16, 30, 30);
  dc.DrawDragRect(first, CSize(2, 2), nullptr, CSize(0, 0));
  EXPECT_EQ(inverted(2, 12, 2), 5);  // every other pixel of the top edge
  EXPECT_EQ(inverted(4, 10, 6), 0);  // inside the frame: untouched
  dc.DrawDragRect(second, CSize(2, 2), first, CSize(2, 2));
  EXPECT_EQ(inverted(2, 12, 2), 0);
  EXPECT_EQ(inverted(2, 12, 11), 0);
  EXPECT_EQ(inverted(16, 30, 16), 7);
  dc.Detach();
}

// Stands in for a window class: the window DCs need only GetSafeHwnd.
struct GdiTestWnd {
  HWND m_hWnd;
  HWND GetSafeHwnd() const { return m_hWnd; }
};

TEST(GdiWrappers, WindowDcsReleaseTheirDcAndSelections) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"GdiWrapperHost";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  GdiTestWnd wnd{CreateWindowExW(0, u"GdiWrapperHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr, nullptr,
                                 nullptr, nullptr)};
  ASSERT_NE(wnd.m_hWnd, nullptr);
  win32::PumpUntilIdle();
  {
    CBrush brush(RGB(10, 20, 30));
    {
      CClientDC dc(&wnd);
      dc.SelectObject(&brush);
      dc.PatBlt(0, 0, 10, 10, PATCOPY);
    }
    EXPECT_TRUE(brush.DeleteObject());  // no longer selected
    CClientDC again(wnd.m_hWnd);
    EXPECT_EQ(again.GetPixel(5, 5), RGB(10, 20, 30));
  }
  InvalidateRect(wnd.m_hWnd, nullptr, FALSE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(wnd.m_hWnd, &update, FALSE));
  {
    CPaintDC paint(&wnd);
    EXPECT_EQ(CRect(paint.m_ps.rcPaint), CRect(0, 0, 50, 40));
  }
  EXPECT_FALSE(GetUpdateRect(wnd.m_hWnd, &update, FALSE));  // painting validated the window
  {
    CWindowDC whole(&wnd);
    EXPECT_NE(whole.GetSafeHdc(), nullptr);
  }
  DestroyWindow(wnd.m_hWnd);
  UnregisterClassW(u"GdiWrapperHost", nullptr);
  win32::PumpUntilIdle();
}

TEST(GdiWrappers, BitmapsLoadFromTheResourceModule) {
  // A 2 x 2 24-bpp packed DIB (bottom row first, rows padded to 4 bytes): blue, green / red, white.
  static const BYTE dib[] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                             0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             255, 0, 0, 0, 255, 0, 0, 0,   // blue, green
                             0, 0, 255, 255, 255, 255, 0, 0};  // red, white
  static const BYTE cut[] = {40, 0, 0, 0, 2, 0};
  const HMODULE module = win32::RegisterResourceModule("gdi_wrappers_test.dll");
  const win32::ResourceEntry entries[] = {
      {RT_BITMAP, MAKEINTRESOURCEW(300), 0x0409, dib, sizeof dib},
      {RT_BITMAP, MAKEINTRESOURCEW(301), 0x0409, cut, sizeof cut},
  };
  win32::RegisterResources(module, entries, 2);
  const HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(module);
  {
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(300));
    BITMAP info{};
    bitmap.GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_EQ(info.bmHeight, 2);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    mem.SelectObject(&bitmap);
    EXPECT_EQ(mem.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(mem.GetPixel(1, 1), RGB(0, 255, 0));
    CBitmap missing, broken;
    EXPECT_FALSE(missing.LoadBitmap(302));
    EXPECT_FALSE(broken.LoadBitmap(301));
  }
  AfxSetResourceHandle(previous);
  win32::ClearResources(module);
}

TEST(GdiWrappers, RectArithmetic) {
  CRect r(10, 20, 30, 60);
  EXPECT_EQ(r.Size(), CSize(20, 40));
  EXPECT_EQ(r.CenterPoint(), CPoint(20, 40));
  CRect i;
  EXPECT_FALSE(i.IntersectRect(r, CRect(40, 0, 50, 10)));
  EXPECT_TRUE(i.IsRectNull());
  EXPECT_EQ(r & CRect(0, 0, 15, 25), CRect(10, 20, 15, 25));
  EXPECT_EQ(r | CRect(0, 0, 0, 0), r);  // an empty rectangle adds nothing
  r.DeflateRect(1, 2, 3, 4);
  EXPECT_EQ(r, CRect(11, 22, 27, 56));
  EXPECT_TRUE(r.PtInRect(CPoint(11, 22)));
  EXPECT_FALSE(r.PtInRect(CPoint(27, 22)));
}

}  // namespace
