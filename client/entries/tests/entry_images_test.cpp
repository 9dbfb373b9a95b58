/*
 * Tests the icon image lists and the index that picks an image from them. A presence composite is
 * chosen from a state, a marker and an activity, and the lists are loaded from bitmaps that depend
 * on the screen's colour count, a shared setting that tests override through SetScreenColourCount.
 * The last test joins both halves: it draws a composite at its computed index, draws the three
 * separate parts side by side, and compares the two pictures pixel by pixel. It also saves two PNG
 * files for viewing.
 */
#include "client_entries/entry_images.h"

#include <gtest/gtest.h>

#include <string>

#include "afxcmn.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/imagelist_load.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using namespace entry_images;

class EntryImagesTest : public ::testing::Test {
 protected:
  // The override outlives a test, so it is put back to 0 here; otherwise the next test would load
  // bitmaps for the colour count set last.
  void TearDown() override { SetScreenColourCount(0); }
};

TEST(PresenceIndex, StateTimesFiftyMarkerTimesTenActivity) {
  struct Case {
    int state;
    unsigned marker;
    int activity;
    int index;
  };
  // For example 3/2/7 is 3 * 50 + 2 * 10 + 7 = 177, and 9/4/9 gives 499, the last of the 500
  // composites.
  const Case cases[] = {
      {0, 0, 0, 0},   {1, 0, 0, 50},  {0, 1, 0, 10},  {0, 0, 1, 1},   {9, 4, 9, 499},
      {3, 2, 7, 177}, {3, 5, 7, 157},  // marker 5 adds nothing: as marker 0
      {3, 0, 7, 157}, {3, static_cast<unsigned>(-1), 7, 157},  // the presence state control's -1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompositePresenceIndex(c.state, c.marker, c.activity), c.index)
        << c.state << "/" << c.marker << "/" << c.activity;
  }
  // Without a presence object: state 2 and the activity of no state (9).
  EXPECT_EQ(GetPresenceImageIndex(nullptr, 0), 109);
  // Marker 4 is the highest that counts: 2 * 50 + 4 * 10 + 9 = 149. Marker 5 falls back to 109.
  EXPECT_EQ(GetPresenceImageIndex(nullptr, 4), 149);
  EXPECT_EQ(GetPresenceImageIndex(nullptr, 5), GetPresenceImageIndex(nullptr, 0));
}

TEST_F(EntryImagesTest, BothColourDepthsHoldTheSameImages) {
  for (const int colours : {-1, 16}) {
    SetScreenColourCount(colours);
    struct Case {
      int type, cx, count;
    };
    // A composite is 49 wide because its parts are 21, 12 and 16 wide, and there are 10 * 5 * 10 =
    // 500 combinations.
    for (const Case& c : {Case{kSmallEntries, 16, kEntryImages}, Case{kLargeEntries, 24, kLargeEntryImages},
                          Case{kPresenceComposites, 49, 500}}) {
      CImageList list;
      InitEntryImageList(list, c.cx, c.type);
      ASSERT_NE(list.GetSafeHandle(), nullptr) << "type " << c.type << " colours " << colours;
      EXPECT_EQ(list.GetImageCount(), c.count) << "type " << c.type << " colours " << colours;
      int cx = 0, cy = 0;
      ImageList_GetIconSize(list, &cx, &cy);
      EXPECT_EQ(cx, c.cx);
      EXPECT_EQ(cy, 16);
      // A filled list is left alone; an unknown type fills nothing.
      const HIMAGELIST before = list.GetSafeHandle();
      InitEntryImageList(list, c.cx, kSmallEntries);
      EXPECT_EQ(list.GetSafeHandle(), before);
    }
    CImageList unknown;
    InitEntryImageList(unknown, 16, 3);
    EXPECT_EQ(unknown.GetSafeHandle(), nullptr);
  }
}

// Draws image i of a list at x on a white bitmap.
struct Canvas {
  // Members are initialised in the order of their declaration, and each handle here is made from
  // an earlier one. The bitmap is made compatible with the screen DC because a new memory DC is
  // monochrome and would give a monochrome bitmap.
  Canvas(int w)
      : width(w),
        screen(nullptr),
        memory(CreateCompatibleDC(screen.get())),
        dc(memory.get()),
        owned_bitmap(CreateCompatibleBitmap(screen.get(), w, 16)),
        bitmap(owned_bitmap.get()),
        with_bitmap(dc, bitmap) {
    const win32::ScopedGdiObject white(CreateSolidBrush(RGB(255, 255, 255)));
    const RECT r{0, 0, w, 16};
    FillRect(dc, &r, white.get());
  }
  int width;
  // Ends in this order: the bitmap is selected out and deleted, then the DC, then the screen's.
  win32::ScopedGetDC screen;
  win32::ScopedDC memory;
  HDC dc;
  win32::ScopedGdiObject owned_bitmap;
  HBITMAP bitmap;
  win32::ScopedSelectObject with_bitmap;
};

TEST_F(EntryImagesTest, CompositeIsStateMarkerAndActivitySideBySide) {
  for (const int colours : {-1, 16}) {
    SetScreenColourCount(colours);
    CImageList composites;
    BuildPresenceImageList(composites);
    const bool high = colours == -1;
    // Magenta is the transparent colour of the strips. The caller owns the returned list and
    // destroys it at the end of the loop pass.
    auto part = [&](int id, int cx) {
      return ImageList_LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), cx, 0, RGB(255, 0, 255));
    };
    HIMAGELIST states = part(high ? kBitmapStates : kBitmapStatesLow, 21);
    HIMAGELIST markers = part(high ? kBitmapMarkers : kBitmapMarkersLow, 12);
    HIMAGELIST activities = part(high ? kBitmapActivities : kBitmapActivitiesLow, 16);
    for (const auto& [s, m, a] : {std::tuple{3, 2, 7}, std::tuple{9, 4, 0}, std::tuple{0, 0, 9}}) {
      Canvas composite(49), parts(49);
      ImageList_Draw(composites, CompositePresenceIndex(s, static_cast<unsigned>(m), a), composite.dc, 0, 0,
                     ILD_TRANSPARENT);
      ImageList_Draw(states, s, parts.dc, 0, 0, ILD_TRANSPARENT);
      // The marker starts where the 21-pixel state ends, and the activity at 21 + 12 = 33, which
      // fills the canvas up to 49.
      ImageList_Draw(markers, m, parts.dc, 21, 0, ILD_TRANSPARENT);
      ImageList_Draw(activities, a, parts.dc, 33, 0, ILD_TRANSPARENT);
      // Two blank canvases would also be equal, so the pixels that are not white are counted as
      // well.
      int differing = 0, drawn = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 49; ++x) {
          differing += GetPixel(composite.dc, x, y) != GetPixel(parts.dc, x, y);
          drawn += GetPixel(composite.dc, x, y) != RGB(255, 255, 255);
        }
      }
      EXPECT_EQ(differing, 0) << s << "/" << m << "/" << a << " colours " << colours;
      EXPECT_GT(drawn, 40) << "the composite shows something";
      if (high && s == 3) {
        SaveBitmapPng(composite.bitmap, nullptr, VELDRA_BINARY_DIR "/client_entries_presence_3_2_7.png");
      }
    }
    for (HIMAGELIST l : {states, markers, activities}) ImageList_Destroy(l);
  }
  // The small strip once as a picture to look at.
  SetScreenColourCount(-1);
  CImageList small;
  InitEntryImageList(small, 16, kSmallEntries);
  // One row of 16-pixel cells, with image i at x = 16 * i.
  Canvas strip(16 * kEntryImages);
  for (int i = 0; i < kEntryImages; ++i) ImageList_Draw(small, i, strip.dc, 16 * i, 0, ILD_TRANSPARENT);
  EXPECT_TRUE(SaveBitmapPng(strip.bitmap, nullptr, VELDRA_BINARY_DIR "/client_entries_small.png"));
}

}  // namespace
