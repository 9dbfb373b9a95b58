// Toolbar pictures: button lists, the strip by screen colours, the disabled picture and the menu
// pictures by command.
#include <cstdio>
#include <filesystem>

#include "dock_fixture.h"
#include "docking/toolbar_ex.h"
#include "win32/gdi_snapshot.h"
#include "win32/imagelist.h"
#include "win32/toolbar.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace docktest {
namespace {

TEST(ToolBarPictures, ButtonListsAndStrips) {
  const std::vector<ToolBarButton>& b19 = ToolBarButtons(19);
  ASSERT_GE(b19.size(), 2u);
  // One command twice, each with a picture of its own.
  EXPECT_EQ(b19[0].command, 32879u);
  EXPECT_EQ(b19[1].command, 32879u);
  // The column belongs to the button, not to the command, so a lookup by command alone could not
  // tell these two pictures apart.
  EXPECT_EQ(b19[0].column, 75);
  EXPECT_EQ(b19[1].column, 76);
  EXPECT_EQ(b19[2].command, 0u);  // separator
  EXPECT_EQ(ToolBarButtons(0)[0].command, 32980u);
  EXPECT_EQ(ToolBarButtons(0)[0].column, 8);
  // An id without buttons gives an empty list instead of an error, so callers can loop over the
  // result unchecked.
  EXPECT_TRUE(ToolBarButtons(4).empty());
  EXPECT_TRUE(ToolBarButtons(99999).empty());

  struct Case {
    UINT toolbar;
    int colours;
    UINT strip;
  };
  // -1 is what GetDeviceCaps reports as NUMCOLORS on screens deeper than 8 bits. The same toolbar
  // can have one strip for each depth, as 2822 does with 2822 and 2821, while toolbars 0 and 5408
  // share 7270.
  const Case cases[] = {{0, 256, 7258}, {0, -1, 7270},    {2810, 16, 2810}, {2810, -1, 2820}, {2811, -1, 2812},
                        {2817, -1, 2818}, {2822, -1, 2821}, {2822, 256, 2822}, {5408, -1, 7270}};
  for (const Case& c : cases)
    EXPECT_EQ(ToolBarStripId(c.toolbar, c.colours), c.strip) << c.toolbar << " " << c.colours;
}

TEST(ToolBarPictures, DisabledPicture) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bmp;
  // The bitmap is made compatible with the screen because a new memory DC holds a monochrome one,
  // and a bitmap made from it would lose the colours.
  ASSERT_TRUE(bmp.Attach(::CreateCompatibleBitmap(win32::ScopedGetDC(nullptr).get(), 4, 2)));
  CBitmap* old = dc.SelectObject(&bmp);
  const COLORREF back = RGB(0, 128, 128);
  // One sample per rule: the teal background stays, exact white becomes light grey, and everything
  // else becomes the shadow colour. RGB(255, 255, 254) is one step from white and so turns to
  // shadow, as does a light grey that was there before.
  const COLORREF in[2][4] = {{back, RGB(255, 255, 255), RGB(0, 0, 0), RGB(200, 0, 0)},
                             {RGB(192, 192, 192), back, RGB(255, 255, 254), back}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) dc.SetPixel(x, y, in[y][x]);
  MakeDisabledPicture(dc, 4, 2);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  const COLORREF grey = RGB(192, 192, 192);
  const COLORREF want[2][4] = {{back, grey, shadow, shadow}, {shadow, back, shadow, back}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dc.GetPixel(x, y), want[y][x]) << x << "," << y;
  // `bmp` is destroyed before `dc`, and GDI does not delete a bitmap that is still selected, so
  // the old one goes back first.
  dc.SelectObject(old);
}

// Gives "255,0,255" for magenta, without spaces, so that a colour stays one argument on the
// command line.
std::string ColourArg(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// The disabled picture of a fixture strip as the toolbar's disabled list draws it over a plain
// fill, judged by Pillow against the normal picture.
TEST(ToolBarPictures, DisabledPictureJudgedByPillow) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "needs /usr/bin/python3 with python3-pil";
  constexpr int kW = 8, kH = 4;
  const COLORREF back = RGB(0, 128, 128), white = RGB(255, 255, 255);
  // The strip mixes exact colours with near misses such as (254, 255, 255) and (0, 128, 127), so a
  // comparison with any tolerance would show up in the result.
  const COLORREF strip[kH][kW] = {
      {back, white, white, RGB(0, 0, 0), RGB(200, 0, 0), back, RGB(192, 192, 192), back},
      {back, RGB(255, 255, 254), white, RGB(0, 0, 255), back, RGB(1, 1, 1), white, back},
      {RGB(128, 128, 128), white, back, back, RGB(255, 255, 0), white, RGB(0, 128, 127), back},
      {back, back, white, RGB(64, 0, 64), white, back, RGB(254, 255, 255), white},
  };
  // Declared before the DC and therefore destroyed after it, so the bitmap is no longer in use
  // when it is deleted.
  win32::ScopedGdiObject owned_picture;
  win32::ScopedDC memory;
  {
    const win32::ScopedGetDC screen(nullptr);
    owned_picture.reset(::CreateCompatibleBitmap(screen.get(), kW, kH));
    memory.reset(::CreateCompatibleDC(screen.get()));
  }
  const HBITMAP picture = owned_picture.get();
  const HDC dc = memory.get();
  ASSERT_NE(picture, nullptr);
  // The picture is selected only while it is drawn on. It is taken out again before it is saved or
  // added to the image list, since a bitmap can be in one DC at a time.
  HGDIOBJ old = ::SelectObject(dc, picture);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ::SetPixel(dc, x, y, strip[y][x]);
  ::SelectObject(dc, old);
  const std::string normalPng = VELDRA_BINARY_DIR "/client_docking_disabled_normal.png";
  const std::string drawnPng = VELDRA_BINARY_DIR "/client_docking_disabled_drawn.png";
  ASSERT_TRUE(SaveBitmapPng(picture, nullptr, normalPng.c_str()));

  {
    CDC cell;
    cell.Attach(dc);
    old = ::SelectObject(dc, picture);
    MakeDisabledPicture(cell, kW, kH);
    ::SelectObject(dc, old);
    // A CDC deletes the handle it holds when it is destroyed. `memory` owns this one and it is
    // used again below, so it must be detached.
    cell.Detach();
  }
  // Into a list masked by the toolbar's transparent colour, drawn over magenta.
  HIMAGELIST list = ::ImageList_Create(kW, kH, ILC_COLOR24 | ILC_MASK, 1, 1);
  ASSERT_NE(list, nullptr);
  // The mask colour is the light grey that white was turned into, so former white pixels become
  // transparent. Grey pixels of the normal picture were made shadow and therefore stay visible.
  ASSERT_EQ(::ImageList_AddMasked(list, picture, RGB(0xC0, 0xC0, 0xC0)), 0);
  // Magenta occurs neither in the strip nor among the disabled colours, so where it remains, the
  // list has drawn nothing.
  const COLORREF fill = RGB(255, 0, 255);
  old = ::SelectObject(dc, picture);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ::SetPixel(dc, x, y, fill);
  ASSERT_TRUE(::ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
  ::SelectObject(dc, old);
  ASSERT_TRUE(SaveBitmapPng(picture, nullptr, drawnPng.c_str()));
  ::ImageList_Destroy(list);

  // Errors are merged into the output, so if the script fails its message appears in the failed
  // comparison with "ok".
  const std::string command = "/usr/bin/python3 " VELDRA_SOURCE_DIR "/client/docking/tests/data/disabled_picture_check.py " +
                              normalPng + " " + drawnPng + " " + ColourArg(fill) + " " +
                              ColourArg(::GetSysColor(COLOR_BTNSHADOW)) + " 2>&1";
  std::string out;
  // If the pipe cannot be opened, `out` stays empty and the final check fails.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, "ok");
}

TEST(ToolBarPictures, MenuPictures) {
  CNewMenuIconsEx icons;
  bool groupsEmpty = true;
  // Captured by reference, so changing the variable later in the test changes the hook's answer
  // without installing it again.
  icons.displayedGroupsEmpty = [&] { return groupsEmpty; };
  icons.groupFlags = [](UINT command) { return command == 38020 ? DWORD{0x02} : DWORD{0}; };
  // The state is added to column 107: 38602 and 38698 both give 2 and so column 109.
  icons.presenceState = [](UINT command) { return static_cast<int>(command - 38600) % 4; };
  // The hook's return value says whether there is an entry, `kind` selects the picture, and for
  // kind 7 the key decides further: "0" gives column 91 and "12" column 121.
  icons.windowEntry = [](UINT command, int& kind, CString& key) {
    switch (command) {
      case 36000: return false;  // empty entry
      case 36001: kind = 7, key = u"0"; return true;
      case 36002: kind = 7, key = u"12"; return true;
      case 36003: kind = 18; return true;
      case 36004: kind = 99; return true;  // not a listed kind: the table decides
      default: kind = 64; return true;
    }
  };
  struct Case {
    UINT command;
    int column;  // -1: no picture; -2: index 0 itself
  };
  const Case cases[] = {{38015, 44}, {38020, 44}, {33500, 7}, {33599, 7}, {38602, 109}, {38698, 109},
                        {36000, -2}, {36001, 91}, {36002, 121}, {36003, 44}, {36004, -1}, {37999, 120},
                        {32980, 8},  {57601, 8},  {33240, 127}, {33248, 104}, {1, -1},  {38699, -1}};
  for (const Case& c : cases) {
    // Each column has three consecutive pictures, so column 44 starts at index 132. An empty
    // window entry gives index 0, which is not the same as -1 for no picture.
    const int want = c.column == -2 ? 0 : c.column < 0 ? -1 : 3 * c.column;
    EXPECT_EQ(icons.ImageIndex(c.command), want) << c.command;
  }
  // With displayed groups, a group entry flagged 0x02 shows column 99.
  groupsEmpty = false;
  // The same command gave column 44 above: its flag counts only while groups are displayed. 38021
  // has no flag and keeps 44.
  EXPECT_EQ(icons.ImageIndex(38020), 3 * 99);
  EXPECT_EQ(icons.ImageIndex(38021), 3 * 44);

  // Without hooks the command ranges still answer, the window menu through the table.
  CNewMenuIconsEx bare;
  EXPECT_EQ(bare.ImageIndex(38050), 3 * 44);
  // With no presence hook the answer is the first column of the range, as for state 0.
  EXPECT_EQ(bare.ImageIndex(38600), 3 * 107);
  EXPECT_EQ(bare.ImageIndex(36500), -1);

  CNewFrameWnd frame;
  icons.Install(frame);
  // Command 32980 has column 8, and 3 * 8 = 24.
  EXPECT_EQ(frame.MenuIconOf(32980), 24);

  // The common strips give three menu pictures per column, in both colour depths.
  for (UINT strip : {kCommonStrip, kCommonStripHighColour}) {
    ASSERT_TRUE(icons.LoadStrip(strip)) << strip;
    // 128 columns cover the highest one expected above, 127, whose pictures are 381 to 383.
    EXPECT_EQ(icons.Images().GetImageCount(), 3 * 128) << strip;
  }
}

TEST_F(DockTest, ToolbarFromTheTableShowsEachPicture) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 60), nullptr,
                            0));
  CToolBarEx bar;
  ASSERT_TRUE(bar.LoadImages(19, &host, 0, 0, 0, 0, 16, 16, FALSE, FALSE));
  EXPECT_EQ(bar.GetDlgCtrlID(), 19);
  const std::vector<ToolBarButton>& table = ToolBarButtons(19);
  ASSERT_EQ(bar.GetCount(), static_cast<int>(table.size()));
  const auto normal = reinterpret_cast<HIMAGELIST>(bar.SendMessage(TB_GETIMAGELIST));
  const auto disabled = reinterpret_cast<HIMAGELIST>(bar.SendMessage(TB_GETDISABLEDIMAGELIST));
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(::ImageList_GetImageCount(normal), 10);
  EXPECT_EQ(::ImageList_GetImageCount(disabled), 10);
  bar.SetWindowPos(nullptr, 0, 0, 480, 40, SWP_NOZORDER);
  // One disabled button makes the control draw from the disabled list, so both lists are checked
  // in one painting.
  bar.GetToolBarCtrl().EnableButton(34831, FALSE);
  bar.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  ASSERT_TRUE(driver.SavePng(bar.m_hWnd, VELDRA_BINARY_DIR "/client_docking_toolbar_19.png"));
  win32::ScopedGetDC dc_owner(bar.m_hWnd);
  const HDC dc = dc_owner.get();
  std::vector<COLORREF> centres;
  int image = 0;
  for (int i = 0; i < bar.GetCount(); ++i) {
    UINT id = 0, style = 0;
    int img = 0;
    bar.GetButtonInfo(i, id, style, img);
    EXPECT_EQ(id, table[i].command ? table[i].command : 0u) << i;
    // Separators have no picture. Skipping them before `image` is raised keeps it equal to the
    // number of pictures so far.
    if (!table[i].command) continue;
    EXPECT_EQ(img, image++) << i;
    RECT r{};
    ASSERT_TRUE(bar.SendMessage(TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)));
    // Somewhere inside the button shows the picture's fill: not the face, and not the same
    // fill as the previous button (each command has its own column, 32879 both times).
    bool found = false;
    COLORREF fill = 0;
    for (int y = r.top; y < r.bottom && !found; ++y)
      for (int x = r.left; x < r.right && !found; ++x) {
        const COLORREF c = ::GetPixel(dc, x, y);
        // Leaves out the colours of the button itself, of glyph outlines and of the disabled
        // picture, so what remains can only come from the picture's fill.
        if (c != ::GetSysColor(COLOR_BTNFACE) && c != RGB(0, 0, 0) && c != RGB(255, 255, 255) &&
            c != ::GetSysColor(COLOR_BTNSHADOW) && c != ::GetSysColor(COLOR_BTNHIGHLIGHT) && c != CLR_INVALID) {
          found = true;
          fill = c;
        }
      }
    // The loop goes on before the fill is stored, so the next button is compared with the last
    // enabled one.
    if (table[i].command == 34831) {
      EXPECT_FALSE(found) << "a disabled button shows no colours";
      continue;
    }
    EXPECT_TRUE(found) << i;
    if (!centres.empty()) { EXPECT_NE(fill, centres.back()) << i; }
    centres.push_back(fill);
  }
  dc_owner.reset();
  bar.DestroyWindow();

  // Toolbars with strips of their own: one picture per button.
  for (const UINT id : {2810u, 2811u, 2817u, 2822u}) {
    CToolBarEx own;
    ASSERT_TRUE(own.LoadImages(id, &host, 0, 0, 0, 0, 16, 16, TRUE, TRUE)) << id;
    int pictures = 0;
    // Command 0 marks a separator, which takes no picture in the strip, so only real buttons are
    // counted.
    for (const ToolBarButton& b : ToolBarButtons(id)) pictures += b.command ? 1 : 0;
    EXPECT_EQ(::ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(own.SendMessage(TB_GETIMAGELIST))), pictures);
    EXPECT_TRUE(own.GetStyle() & TBSTYLE_LIST);
    own.DestroyWindow();
  }
  host.DestroyWindow();
}

}  // namespace
}  // namespace docktest
