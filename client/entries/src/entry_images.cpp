// Filling the shared entry and presence image lists from the bitmap strips.
#include "client_entries/entry_images.h"

#include "afxcmn.h"
#include "client_presence/presence_choices.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/imagelist_load.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/syscolor.h"
#include "win32/windowpos.h"

namespace entry_images {
namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr int kStateWidth = 21, kMarkerWidth = 12, kActivityWidth = 16, kHeight = 16;
// 0 means that the screen is asked each time; any other value, set through SetScreenColourCount,
// replaces the screen's answer.
int g_colours = 0;

int ScreenColours() {
  if (g_colours != 0) return g_colours;
  return GetDeviceCaps(win32::ScopedGetDC(GetDesktopWindow()).get(), NUMCOLORS);
}

bool HighColour() {
  const int colours = ScreenColours();
  // NUMCOLORS is -1 for devices with more than 8 bits per pixel, so -1 has to count as high colour
  // although it is below 256.
  return colours == -1 || colours > 256;
}

HINSTANCE Resources() { return AfxGetResourceHandle(); }

// An empty 16-bit masked list with the true-colour strip added.
HIMAGELIST HighColourList(int cx, int initial, int grow, int bitmap) {
  // Null comes back only when the list itself can't be created. If the strip doesn't load, the
  // caller gets a valid list without images.
  HIMAGELIST list = ImageList_Create(cx, kHeight, ILC_COLOR16 | ILC_MASK, initial, grow);
  if (!list) return nullptr;
  if (const win32::ScopedGdiObject strip(LoadImageW(Resources(), MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, 0, 0, 0));
      strip)
    ImageList_AddMasked(list, strip.get(), kMagenta);
  return list;
}

HIMAGELIST LowColourList(int cx, int bitmap) {
  return ImageList_LoadBitmap(Resources(), MAKEINTRESOURCEW(bitmap), cx, 0, kMagenta);
}

}  // namespace

// Affects only lists that are still to be built: InitEntryImageList leaves a list with a handle as
// it is, so the count has to be set before the first use of the images.
void SetScreenColourCount(int colours) { g_colours = colours; }

// The lists live as long as the process: destroyed at its exit, they could outlive the class
// library's handle map they are entered in.
CImageList& SmallEntryImages() {
  // The object is created once, but the fill below is requested on every call. It returns at once
  // when the list has a handle, and so a failed build is tried again at the next use.
  static CImageList& list = *new CImageList;
  InitEntryImageList(list, 16, kSmallEntries);
  return list;
}

CImageList& LargeEntryImages() {
  static CImageList& list = *new CImageList;
  InitEntryImageList(list, 24, kLargeEntries);
  return list;
}

CImageList& PresenceImages() {
  static CImageList& list = *new CImageList;
  InitEntryImageList(list, kStateWidth + kMarkerWidth + kActivityWidth, kPresenceComposites);
  return list;
}

}  // namespace entry_images

using namespace entry_images;

// Fills the list once, with the strip that fits the screen's colours. The presence composites
// ignore cx and take their width from the three part widths.
void InitEntryImageList(CImageList& list, int cx, int type) {
  if (list.GetSafeHandle()) return;
  const bool high = HighColour();
  HIMAGELIST made = nullptr;
  switch (type) {
    case kSmallEntries:
      if (high) {
        made = HighColourList(cx, 1, 16, kBitmapSmall);
        if (made) ImageList_SetBkColor(made, GetSysColor(COLOR_WINDOW));
      } else {
        made = LowColourList(cx, kBitmapSmallLow);
        if (made) ImageList_SetBkColor(made, CLR_NONE);
      }
      break;
    case kLargeEntries:
      if (high) {
        made = HighColourList(cx, 1, 16, kBitmapLarge);
        if (made) ImageList_SetBkColor(made, CLR_NONE);
      } else {
        made = LowColourList(cx, kBitmapLargeLow);
      }
      break;
    case kPresenceComposites:
      // This builder attaches its own result, so the case returns and doesn't go on to the Attach
      // at the end.
      BuildPresenceImageList(list);
      return;
    default:
      return;
  }
  if (made) list.Attach(made);
}

// Draws each combination of state, phone marker and activity side by side into one cell, so that a
// single image index shows all three.
void BuildPresenceImageList(CImageList& list) {
  if (list.GetSafeHandle()) return;
  HIMAGELIST markers, states, activities;
  if (HighColour()) {
    markers = HighColourList(kMarkerWidth, kPhoneMarkers, 0, kBitmapMarkers);
    activities = HighColourList(kActivityWidth, kPresenceActivities, 0, kBitmapActivities);
    states = HighColourList(kStateWidth, kPresenceStates, 0, kBitmapStates);
  } else {
    markers = LowColourList(kMarkerWidth, kBitmapMarkersLow);
    states = LowColourList(kStateWidth, kBitmapStatesLow);
    activities = LowColourList(kActivityWidth, kBitmapActivitiesLow);
  }
  // 21 + 12 + 16 = 49 pixels: the state starts at x = 0, the marker at 21 and the activity at 33.
  constexpr int kWidth = kStateWidth + kMarkerWidth + kActivityWidth;
  HIMAGELIST target = nullptr;
  // All three parts are needed. If one is missing, the list stays without a handle and the parts
  // that were made are still destroyed at the end.
  if (markers && states && activities) {
    target = ImageList_Create(kWidth, kHeight, ILC_COLOR16 | ILC_MASK,
                              kPresenceStates * kPhoneMarkers * kPresenceActivities, 0);
  }
  if (target) {
    const win32::ScopedGetDC screen(nullptr);
    const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
    const HDC dc = memory.get();
    const win32::ScopedGdiObject owned_cell(CreateCompatibleBitmap(screen.get(), kWidth, kHeight));
    const HBITMAP cell = owned_cell.get();
    HGDIOBJ old = SelectObject(dc, cell);
    const win32::ScopedGdiObject owned_key(CreateSolidBrush(kMagenta));
    const HBRUSH key = owned_key.get();
    const RECT all{0, 0, kWidth, kHeight};
    // Every combination in index order: s x 50 + m x 10 + a.
    for (int s = 0; s < kPresenceStates; ++s) {
      for (int m = 0; m < kPhoneMarkers; ++m) {
        for (int a = 0; a < kPresenceActivities; ++a) {
          // Clears what the previous combination left and sets the background to the mask colour,
          // so pixels that no part covers become transparent in the target.
          FillRect(dc, &all, key);
          ImageList_Draw(states, s, dc, 0, 0, ILD_TRANSPARENT);
          ImageList_Draw(markers, m, dc, kStateWidth, 0, ILD_TRANSPARENT);
          ImageList_Draw(activities, a, dc, kStateWidth + kMarkerWidth, 0, ILD_TRANSPARENT);
          // A bitmap must not be selected into a DC while the image list reads it, so the cell is
          // taken out for the add and put back for the next drawing.
          SelectObject(dc, old);
          ImageList_AddMasked(target, cell, kMagenta);
          SelectObject(dc, cell);
        }
      }
    }
    // The cell must be out of the DC before the scoped objects go: the bitmap is deleted before
    // the DC, and a selected bitmap can't be deleted.
    SelectObject(dc, old);
    // From here on the CImageList owns the handle, which is why target isn't among the lists
    // destroyed below.
    list.Attach(target);
  }
  for (HIMAGELIST part : {markers, states, activities}) {
    if (part) ImageList_Destroy(part);
  }
}

// State 2, marker 3 and activity 4 give 2 x 50 + 3 x 10 + 4 = 134. A marker out of range adds
// nothing and so shows like marker 0; state and activity are not checked. The order must match the
// loops in BuildPresenceImageList.
int CompositePresenceIndex(int state, unsigned marker, int activity) {
  int index = state * kPhoneMarkers * kPresenceActivities + activity;
  if (marker < static_cast<unsigned>(kPhoneMarkers)) index += static_cast<int>(marker) * kPresenceActivities;
  return index;
}

// The inner call with one argument is a different overload that gives the state's image, so this
// doesn't recurse.
int GetPresenceImageIndex(const ClientUserPresence* presence, unsigned marker) {
  return CompositePresenceIndex(GetPresenceImageIndex(presence), marker, GetPresenceStateImage(presence));
}
