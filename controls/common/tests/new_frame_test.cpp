// The menu kit: icon sets cut from a strip, and the frame drawing its popup items with their
// pictures, read back from the popup as it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/menu_icons.h"
#include "uicommon/new_frame.h"
#include "win32/gdi_snapshot.h"
#include "win32/menu.h"
#include "win32/scoped_window_dc.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// A strip of 16-pixel cells on the mask colour, each with a square of its own colour.
void PaintStrip(CBitmap& strip, const std::vector<COLORREF>& squares, int height = 16) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  const int width = 16 * static_cast<int>(squares.size());
  strip.Attach(::CreateCompatibleBitmap(win32::ScopedGetDC(nullptr).get(), width, height));
  CBitmap* old = dc.SelectObject(&strip);
  dc.FillSolidRect(0, 0, width, height, kPictureMaskColour);
  for (size_t i = 0; i < squares.size(); ++i) dc.FillSolidRect(16 * static_cast<int>(i) + 4, 4, 8, 8, squares[i]);
  dc.SelectObject(old);
}

class ProbeIcons : public CNewMenuIcons {
 public:
  int ImageIndex(UINT command) const override {
    switch (command) {
      case 100: return 0;
      case 101: return 3;
      case 102: return 6;
      default: return -1;
    }
  }
};

class ProbeFrame : public CNewFrameWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
};

class NewFrameTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CBitmap strip;
    PaintStrip(strip, {kRed, kGreen, kBlue});
    ASSERT_TRUE(icons_.LoadStrip(strip));
    ASSERT_TRUE(frame_.Create(nullptr, u"Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
    frame_.m_bAutoMenuEnable = FALSE;
    HMENU bar = ::CreateMenu(), file = ::CreatePopupMenu(), recent = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, 100, u"&Open\tCtrl+O");
    ::AppendMenuW(file, MF_STRING | MF_GRAYED, 101, u"&Save");
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING | MF_CHECKED, 102, u"&Print");
    ::AppendMenuW(file, MF_STRING | MF_CHECKED, 103, u"&Close");
    ::AppendMenuW(recent, MF_STRING, 104, u"One");
    ::AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    ::SetMenu(frame_.m_hWnd, bar);
    file_ = file;
  }
  void TearDown() override {
    if (frame_.m_hWnd) frame_.DestroyWindow();
    RootTest::TearDown();
  }
  // Clicks File on the menu bar: its popup goes to the popup answerer the test set.
  void OpenFileMenu() {
    RECT r{};
    ASSERT_TRUE(::GetMenuItemRect(frame_.m_hWnd, ::GetMenu(frame_.m_hWnd), 0, &r));
    driver_.Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  bool OwnerDrawn(UINT pos) const {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    return ::GetMenuItemInfoW(file_, pos, TRUE, &mi) && (mi.fType & MFT_OWNERDRAW);
  }

  ui::Driver driver_;
  ProbeIcons icons_;
  ProbeFrame frame_;
  HMENU file_ = nullptr;
};

TEST_F(NewFrameTest, IconSetHoldsThreePicturesPerColumn) {
  EXPECT_EQ(icons_.Images().GetImageCount(), 9);
  // A strip of another height is refused and the pictures stay.
  CBitmap tall;
  PaintStrip(tall, {kRed}, 20);
  EXPECT_FALSE(icons_.LoadStrip(tall));
  EXPECT_FALSE(icons_.LoadStrip(static_cast<UINT>(65000)));  // no such bitmap
  EXPECT_EQ(icons_.Images().GetImageCount(), 9);
}

TEST_F(NewFrameTest, PopupItemsShowTheirPictures) {
  frame_.SetMenuIcons(&icons_);
  bool shown = false;
  driver_.ExpectPopupMenu([&](const win32::PopupMenuCall& call) -> UINT {
    shown = true;
    // Text items are owner-drawn while the popup shows and keep their text; separators stay.
    EXPECT_TRUE(OwnerDrawn(0));
    EXPECT_FALSE(OwnerDrawn(2));
    EXPECT_TRUE(OwnerDrawn(5));
    WCHAR text[32] = {};
    ::GetMenuStringW(file_, 0, text, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"&Open\tCtrl+O");

    EXPECT_TRUE(SaveBitmapPng(call.picture, nullptr, VELDRA_BINARY_DIR "/controls_common_menu_icons.png"));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), call.picture);
    BITMAP info{};
    ::GetObjectW(call.picture, sizeof info, &info);
    // The runs of rows in which columns [x0, x1) show the colour.
    auto runsOf = [&](COLORREF colour, int x0, int x1) {
      std::vector<std::pair<int, int>> runs;
      for (int y = 0; y < info.bmHeight; ++y) {
        bool hit = false;
        for (int x = x0; x < x1 && !hit; ++x) hit = dc.GetPixel(x, y) == colour;
        if (!hit) continue;
        if (!runs.empty() && runs.back().second + 1 == y) runs.back().second = y;
        else runs.emplace_back(y, y);
      }
      return runs;
    };
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    bool greenAnywhere = false;
    for (int y = 0; y < info.bmHeight; ++y)
      for (int x = 0; x < info.bmWidth; ++x) greenAnywhere |= dc.GetPixel(x, y) == kGreen;
    // The picture column starts inside the popup's 3-pixel frame; pictures are centred in it.
    const int column = 3, square = column + (CNewFrameWnd::kIconColumn - 16) / 2 + 4;
    const auto red = runsOf(kRed, column, column + CNewFrameWnd::kIconColumn);
    const auto blue = runsOf(kBlue, column, column + CNewFrameWnd::kIconColumn);
    const auto grey = runsOf(shadow, square, square + 8);
    // Open shows its picture, the greyed Save its disabled form (no green: an 8-row square of
    // the shadow colour), the checked Print its picture inside a frame, in that order.
    EXPECT_FALSE(greenAnywhere);
    EXPECT_EQ(red.size(), 1u);
    EXPECT_EQ(blue.size(), 1u);
    if (red.size() != 1 || blue.size() != 1) {
      ::SelectObject(dc.GetSafeHdc(), old);
      return 0;
    }
    EXPECT_EQ(red[0].second - red[0].first, 7);
    EXPECT_EQ(blue[0].second - blue[0].first, 7);
    EXPECT_LT(red[0].second, blue[0].first);
    EXPECT_EQ(std::count_if(grey.begin(), grey.end(),
                            [&](const std::pair<int, int>& r) {
                              return r.first > red[0].second && r.second < blue[0].first && r.second - r.first == 7;
                            }),
              1)
        << "the disabled picture of Save";
    EXPECT_EQ(dc.GetPixel(square - 6, blue[0].first - 6), shadow) << "the frame of a checked picture";
    ::SelectObject(dc.GetSafeHdc(), old);
    return 0;
  });
  OpenFileMenu();
  EXPECT_TRUE(shown);
  // Closed, the popup is plain again; choosing by path still finds the items.
  EXPECT_FALSE(OwnerDrawn(0));
  // Initialised twice before it closes, it still comes back plain.
  frame_.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file_), 0);
  frame_.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file_), 0);
  EXPECT_TRUE(OwnerDrawn(0));
  frame_.SendMessage(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(file_), 0);
  EXPECT_FALSE(OwnerDrawn(0));
  driver_.ChooseMenu(frame_.m_hWnd, u"File/Recent/One");
  driver_.ChooseMenu(frame_.m_hWnd, u"File/Open");
  EXPECT_EQ(frame_.commands, (std::vector<UINT>{104, 100}));
}

TEST_F(NewFrameTest, ItemLooksByState) {
  frame_.SetMenuIcons(&icons_);
  struct Case {
    UINT pos, state;
    COLORREF body, picture;  // the label area's colour at its right end; the picture's centre
  } cases[] = {
      {0, 0, ::GetSysColor(COLOR_MENU), kRed},
      {0, ODS_SELECTED, ::GetSysColor(COLOR_HIGHLIGHT), kRed},
      {0, ODS_GRAYED, ::GetSysColor(COLOR_MENU), ::GetSysColor(COLOR_BTNSHADOW)},
      {1, ODS_SELECTED | ODS_GRAYED, ::GetSysColor(COLOR_MENU), ::GetSysColor(COLOR_BTNSHADOW)},
  };
  std::vector<COLORREF> bodies, pictures;
  driver_.ExpectPopupMenu([&](const win32::PopupMenuCall&) -> UINT {
    for (const Case& c : cases) {
      CDC dc;
      dc.CreateCompatibleDC(nullptr);
      CBitmap canvas;
      canvas.Attach(::CreateCompatibleBitmap(win32::ScopedGetDC(nullptr).get(), 200, 20));
      CBitmap* old = dc.SelectObject(&canvas);
      DRAWITEMSTRUCT dis{ODT_MENU, 0, ::GetMenuItemID(file_, static_cast<int>(c.pos)), ODA_DRAWENTIRE, c.state,
                         reinterpret_cast<HWND>(file_), dc.GetSafeHdc(), {0, 0, 200, 20}, 0};
      frame_.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      bodies.push_back(dc.GetPixel(198, 10));
      // Selected pictures rise by a pixel over their shadow: their centre stays theirs.
      pictures.push_back(dc.GetPixel(CNewFrameWnd::kIconColumn / 2 - 1, 9));
      dc.SelectObject(old);
    }
    return 0;
  });
  OpenFileMenu();
  ASSERT_EQ(bodies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bodies[i], cases[i].body);
    EXPECT_EQ(pictures[i], cases[i].picture);
  }
}

TEST_F(NewFrameTest, FrameWithoutIconsKeepsPlainPopups) {
  bool shown = false;
  driver_.ExpectPopupMenu([&](const win32::PopupMenuCall&) -> UINT {
    shown = true;
    EXPECT_FALSE(OwnerDrawn(0));
    return 100;
  });
  OpenFileMenu();
  EXPECT_TRUE(shown);
  EXPECT_EQ(frame_.commands, std::vector<UINT>{100});
}

}  // namespace
