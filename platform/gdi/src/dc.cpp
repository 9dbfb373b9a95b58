// Device contexts: creation, saved states, modes, mapping modes and device capabilities.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"
#include "print_internal.h"
#include "win32/gdi_region.h"

namespace win32::gdi {

// Keeps a device context's state and prepares surfaces for drawing. Handles resolve through
// LookupDC to a DC whose `st` holds objects, modes and mapping; setters change `st`, while SaveDC
// and RestoreDC stack copies of it. Logical points go through ToDevice, then `origin` moves them
// to bitmap pixels, and Visible limits what may be touched. CairoContext joins these steps: it
// runs the prepare hook, loads pixels, lends a clipped cairo context and stores the pixels when
// destroyed. Objects named by a state are retained per copy, so each Retain needs its Release.
DC::~DC() {
  Release(st);
  for (auto& s : saved) Release(s);
  if (kind == DcKind::Memory && bitmap) {
    if (bitmap->selectedIn == this) bitmap->selectedIn = nullptr;
    --bitmap->selectedCount;
  }
}

// Halves round towards positive infinity: 2.5 gives 3 and -2.5 gives -2. The product is formed in
// double, so large LONG values do not overflow while multiplying. A zero denominator returns the
// value unscaled.
static LONG MulDivRound(LONG v, LONG num, LONG den) {
  if (den == 0 || num == den) return v;  // num == den: the one-to-one scale of MM_TEXT
  double r = double(v) * num / den;
  return LONG(std::floor(r + 0.5));
}

// With window extent 100, viewport extent -96 and both origins zero, a logical y of -50 becomes
// 48. The result leaves out `origin`, which code working on bitmap pixels has to add itself.
POINT DC::ToDevice(POINT p) const {
  return POINT{MulDivRound(p.x - st.winOrg.x, st.vpExt.cx, st.winExt.cx) + st.vpOrg.x,
               MulDivRound(p.y - st.winOrg.y, st.vpExt.cy, st.winExt.cy) + st.vpOrg.y};
}

// Both directions round, so a round trip can drift: with 100 logical units to 96 pixels, logical
// 12 becomes device 12 (from 11.52) and comes back as 13 (from 12.5).
POINT DC::ToLogical(POINT p) const {
  return POINT{MulDivRound(p.x - st.vpOrg.x, st.winExt.cx, st.vpExt.cx) + st.winOrg.x,
               MulDivRound(p.y - st.vpOrg.y, st.winExt.cy, st.vpExt.cy) + st.winOrg.y};
}

// A negative extent flips an axis, so the converted corners are put back in order before painters
// subtract one edge from the other.
RECT DC::ToDevice(const RECT& r) const {
  POINT a = ToDevice(POINT{r.left, r.top}), b = ToDevice(POINT{r.right, r.bottom});
  return Normalized(RECT{a.x, a.y, b.x, b.y});
}

int DC::ScaleX(int len) const { return MulDivRound(len, st.vpExt.cx, st.winExt.cx); }
int DC::ScaleY(int len) const { return MulDivRound(len, st.vpExt.cy, st.winExt.cy); }

int DC::DeviceWidth() const {
  if (device) return device->Caps(HORZRES);
  return bitmap ? bitmap->width : 0;
}
int DC::DeviceHeight() const {
  if (device) return device->Caps(VERTRES);
  return bitmap ? bitmap->height : 0;
}

// The result is in bitmap or page pixels. `vis` already uses them, while the clip is kept relative
// to `origin` and must be moved first. An absent region sets no limit; a present but empty one
// hides everything.
RegionData DC::Visible() const {
  RECT all = device ? RECT{0, 0, DeviceWidth(), DeviceHeight()}
                    : RECT{0, 0, bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0};
  RegionData v = vis ? RegionData::Combine(*vis, RegionData::FromRect(all), RGN_AND)
                     : RegionData::FromRect(all);
  if (st.clip) {
    RegionData c = *st.clip;
    c.Offset(origin.x, origin.y);
    v = RegionData::Combine(v, c, RGN_AND);
  }
  return v;
}

static bool SameRegion(const std::optional<RegionData>& a, const std::optional<RegionData>& b);

// Compares the inputs by value, so `vis`, `origin` and the clip can change without telling the
// cache. The returned reference points into that cache; do not hold it across a later call, which
// may rebuild it.
const RegionData& DC::KeptVisible() {
  const int w = device ? DeviceWidth() : bitmap ? bitmap->width : 0;
  const int h = device ? DeviceHeight() : bitmap ? bitmap->height : 0;
  if (!visible_ || visible_->width != w || visible_->height != h || visible_->origin.x != origin.x ||
      visible_->origin.y != origin.y || !SameRegion(visible_->vis, vis) || !SameRegion(visible_->clip, st.clip))
    visible_ = VisibleKey{w, h, origin, vis, st.clip, Visible()};
  return visible_->region;
}

// The DC must have a bitmap, and writes through `bmp` should stay inside `r`, the part that is
// loaded here and stored by the destructor. `inFormat` tells Store that the values are already
// quantised.
PixelAccess::PixelAccess(DC& dc, const RECT& r) : bmp(*dc.bitmap), r_(r) { bmp.Load(r_); }
PixelAccess::~PixelAccess() { bmp.Store(r_, inFormat); }

bool CairoFont::operator==(const CairoFont& o) const {
  return face == o.face && options == o.options && std::memcmp(&matrix, &o.matrix, sizeof matrix) == 0;
}

CairoCache::~CairoCache() {
  if (cr) cairo_destroy(cr);
}

// Rectangle lists are compared in order. The same area cut up differently counts as changed, which
// costs a rebuild but does not keep a stale result.
static bool SameRegion(const std::optional<RegionData>& a, const std::optional<RegionData>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return std::equal(a->rects.begin(), a->rects.end(), b->rects.begin(), b->rects.end(),
                    [](const RECT& p, const RECT& q) {
                      return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
                    });
}

static void SetFont(cairo_t* cr, const CairoFont& f) {
  cairo_set_font_face(cr, f.face);
  cairo_set_font_matrix(cr, &f.matrix);
  cairo_set_font_options(cr, f.options);
}

// The DC's kept context, made again when what it was made for changed: another bitmap or
// surface (a resized backing), origin, visible region or clip, or a context in error.
static cairo_t* KeptContext(DC& dc) {
  CairoCache& c = dc.cairo;
  cairo_surface_t* surface = dc.bitmap->Surface();
  // When neither owner orders before the other, both pointers share one owner. Unlike comparing
  // addresses, this notices a new bitmap placed where an old one was.
  const bool sameBitmap = !c.bitmap.owner_before(dc.bitmap) && !dc.bitmap.owner_before(c.bitmap);
  if (c.cr && sameBitmap && c.surface == surface && c.origin.x == dc.origin.x && c.origin.y == dc.origin.y &&
      SameRegion(c.vis, dc.vis) && SameRegion(c.clip, dc.st.clip) && cairo_status(c.cr) == CAIRO_STATUS_SUCCESS)
    return c.cr;
  if (c.cr) cairo_destroy(c.cr);
  c.cr = cairo_create(surface);
  c.bitmap = dc.bitmap;
  c.surface = surface;
  c.origin = dc.origin;
  c.vis = dc.vis;
  c.clip = dc.st.clip;
  // A new context has cairo's default font, so the old record must go or CairoContext would skip
  // setting the font.
  c.font.reset();
  cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_NONE);
  // The region is in bitmap pixels, so it must become the clip before the translation; after that,
  // coordinates are relative to the DC's origin.
  AddRegionPath(c.cr, dc.KeptVisible());
  cairo_clip(c.cr);
  cairo_translate(c.cr, dc.origin.x, dc.origin.y);
  return c.cr;
}

// `cr_` stays null when there is no surface or the bounds miss the bitmap, so callers test the
// object first. For a printer page the bounds are not used.
CairoContext::CairoContext(DC& dc, const RECT& deviceBounds, const CairoFont* font) : dc_(dc) {
  if (dc.prepare) dc.prepare(dc);
  if (dc.device) {
    cr_ = dc.device->PageContext();
    if (!cr_) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    AddRegionPath(cr_, dc.Visible());
    cairo_clip(cr_);
    cairo_translate(cr_, dc.origin.x, dc.origin.y);
    if (font) SetFont(cr_, *font);
    return;
  }
  if (!dc.bitmap) return;
  RECT b = deviceBounds;
  b = Offset(b, dc.origin.x, dc.origin.y);
  b = Intersect(b, RECT{0, 0, dc.bitmap->width, dc.bitmap->height});
  if (IsEmpty(b)) return;
  // Loading comes before drawing, so pixels that cairo leaves alone keep their content when the
  // whole rectangle is stored.
  pixels_.emplace(dc, b);
  cr_ = KeptContext(dc);
  raster_ = true;
  if (font && dc.cairo.font != *font) {
    // Set in the base state and made there, so that the saved states below share it.
    SetFont(cr_, *font);
    cairo_get_scaled_font(cr_);
    dc.cairo.font = *font;
  }
  cairo_save(cr_);
  cairo_new_path(cr_);
}

// The flush must precede `pixels_.reset()`, which stores the pixels: cairo may still hold back
// drawing until it is flushed.
CairoContext::~CairoContext() {
  if (!cr_) return;
  cairo_new_path(cr_);
  cairo_restore(cr_);
  if (raster_) cairo_surface_flush(dc_.cairo.surface);
  pixels_.reset();
}

void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// The stock 1x1 monochrome bitmap every new memory DC starts with (shared, never deleted).
std::shared_ptr<Bitmap> DefaultBitmap() {
  static std::shared_ptr<Bitmap>* b = [] {
    auto* p = new std::shared_ptr<Bitmap>(std::make_shared<Bitmap>(1, 1, 1));
    (*p)->px[0] = 0xFFFFFF;
    (*p)->stock = true;
    Insert(*p);
    return p;
  }();
  return *b;
}

// The state must be filled in before Retain counts its objects. The DC's destructor gives that
// count back.
static HDC NewDC(std::shared_ptr<DC> dc) {
  InitDcState(dc->st);
  Retain(dc->st);
  return Insert(dc);
}

HDC CreateScreenDC() {
  auto dc = std::make_shared<DC>(DcKind::Screen);
  // The screen has no pixels of its own here: drawing on it changes a scratch screen bitmap.
  static std::shared_ptr<Bitmap> screen = std::make_shared<Bitmap>(kScreenWidth, kScreenHeight, 32);
  // Screen DCs share this bitmap. The selection is not counted, matching the destructor, which
  // lowers the count for memory DCs alone.
  dc->bitmap = screen;
  return NewDC(dc);
}

HDC CreateDeviceDC(std::shared_ptr<DC> dc) { return NewDC(std::move(dc)); }

// Extents of the fixed mapping modes for a device of the given resolution.
static void FixedExtents(DC& dc, int mode) {
  // The extents are logical units and pixels per inch: at 96 dpi MM_LOMETRIC maps 254 units to 96
  // pixels. The negative height makes y grow upwards. The resolution is read through the handle,
  // so the DC must already be registered.
  int dpix = GetDeviceCaps(dc.handle, LOGPIXELSX), dpiy = GetDeviceCaps(dc.handle, LOGPIXELSY);
  LONG units = 0;
  switch (mode) {
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    default: return;
  }
  dc.st.winExt = SIZE{units, units};
  dc.st.vpExt = SIZE{dpix, -dpiy};
}

}  // namespace win32::gdi

using namespace win32::gdi;

HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !LookupDC(hdc)) return nullptr;
  auto dc = std::make_shared<DC>(DcKind::Memory);
  dc->bitmap = DefaultBitmap();
  ++dc->bitmap->selectedCount;
  if (hdc) {
    auto src = LookupDC(hdc);
    if (src->device) dc->compatibleWith = src->device;  // compatible with a printer
  }
  return NewDC(dc);
}

// Printing ends while the handle still resolves. Removing the handle does not destroy the DC at
// once, because `dc` holds it until the return.
BOOL DeleteDC(HDC hdc) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (dc->kind == DcKind::Window) {
    // Window DCs are given back with ReleaseDC/EndPaint.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dc->device) EndPrinterDC(*dc);
  RemoveObject(hdc);
  return TRUE;
}

// Returns the stack depth counted from 1, leaving 0 to mean failure. The copy takes its own
// Retain, so saved objects stay held independently of the current state.
int SaveDC(HDC hdc) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  Retain(dc->saved.back());
  return int(dc->saved.size());
}

// With three states saved, -1 becomes 3 and -3 becomes 1, while 0 and -4 fail. Restoring 1 takes
// entry 0, releases entries 1 and 2, and leaves the stack empty.
BOOL RestoreDC(HDC hdc, int n) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  int count = int(dc->saved.size());
  if (n < 0) n = count + 1 + n;  // -1: the state saved last
  if (n < 1 || n > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Release(dc->st);
  dc->st = dc->saved[size_t(n - 1)];  // keeps the retain of the saved copy
  for (size_t i = size_t(n); i < dc->saved.size(); ++i) Release(dc->saved[i]);
  dc->saved.resize(size_t(n - 1));
  return TRUE;
}

namespace {
std::atomic<int> g_screenDpi{kScreenDpi};
}  // namespace

int win32::ScreenDpi() { return g_screenDpi.load(); }

void win32::SetScreenDpi(int dpi) { g_screenDpi = dpi >= 48 && dpi <= 480 ? dpi : kScreenDpi; }

int GetDeviceCaps(HDC hdc, int index) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  if (dc->device) return dc->device->Caps(index);
  if (dc->compatibleWith) return dc->compatibleWith->Caps(index);
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Converts pixels to millimetres in integers, with 25.4 written as 254 over 10: a width of
    // 1920 at 96 dpi gives 1920 * 254 / 960 = 508.
    case HORZSIZE: return kScreenWidth * 254 / (win32::ScreenDpi() * 10);
    case VERTSIZE: return kScreenHeight * 254 / (win32::ScreenDpi() * 10);
    case HORZRES: return kScreenWidth;
    case VERTRES: return kScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;  // more than 256 colours
    case NUMFONTS: return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return win32::ScreenDpi();
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

#define DC_ACCESSOR(Set, Get, field, Type, bad)   \
  Type Set(HDC hdc, Type v) {                     \
    auto dc = LookupDC(hdc);                      \
    if (!dc) return bad;                          \
    Type old = dc->st.field;                      \
    dc->st.field = v;                             \
    return old;                                   \
  }                                               \
  Type Get(HDC hdc) {                             \
    auto dc = LookupDC(hdc);                      \
    return dc ? dc->st.field : bad;               \
  }

DC_ACCESSOR(SetBkColor, GetBkColor, bkColor, COLORREF, CLR_INVALID)
DC_ACCESSOR(SetTextColor, GetTextColor, textColor, COLORREF, CLR_INVALID)

static int SetIntMode(HDC hdc, int DcState::*field, int v, int lo, int hi) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  if (v < lo || v > hi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->st.*field;
  dc->st.*field = v;
  return old;
}
static int GetIntMode(HDC hdc, int DcState::*field) {
  auto dc = LookupDC(hdc);
  return dc ? dc->st.*field : 0;
}

int SetBkMode(HDC hdc, int m) { return SetIntMode(hdc, &DcState::bkMode, m, TRANSPARENT, OPAQUE); }
int GetBkMode(HDC hdc) { return GetIntMode(hdc, &DcState::bkMode); }
int SetROP2(HDC hdc, int m) { return SetIntMode(hdc, &DcState::rop2, m, R2_BLACK, R2_WHITE); }
int GetROP2(HDC hdc) { return GetIntMode(hdc, &DcState::rop2); }
int SetPolyFillMode(HDC hdc, int m) { return SetIntMode(hdc, &DcState::polyFill, m, ALTERNATE, WINDING); }
int GetPolyFillMode(HDC hdc) { return GetIntMode(hdc, &DcState::polyFill); }
int SetStretchBltMode(HDC hdc, int m) {
  return SetIntMode(hdc, &DcState::stretchMode, m, BLACKONWHITE, HALFTONE);
}
int GetStretchBltMode(HDC hdc) { return GetIntMode(hdc, &DcState::stretchMode); }

static BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old, bool offset) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  POINT& p = dc->st.*field;
  if (old) *old = p;
  if (offset) {
    p.x += x;
    p.y += y;
  } else {
    p = POINT{x, y};
  }
  return TRUE;
}
static BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
  auto dc = LookupDC(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->st.*field;
  return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::brushOrg, x, y, old, false); }
BOOL GetBrushOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::brushOrg, p); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::winOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::winOrg, p); }
BOOL OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::winOrg, x, y, old, true); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::vpOrg, x, y, old, false); }
BOOL GetViewportOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::vpOrg, p); }
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::vpOrg, x, y, old, true); }
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::curPos, p); }
// The position stays in logical units until a line is drawn, so a mapping change in between moves
// the line's start on the device.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::curPos, x, y, old, false); }

// Origins are left alone. Going from a metric mode to MM_ISOTROPIC or MM_ANISOTROPIC keeps the
// metric extents as the starting scale.
int SetMapMode(HDC hdc, int mode) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->st.mapMode;
  dc->st.mapMode = mode;
  if (mode == MM_TEXT) {
    dc->st.winExt = SIZE{1, 1};
    dc->st.vpExt = SIZE{1, 1};
  } else if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) {
    FixedExtents(*dc, mode);
  } else if (old != MM_ISOTROPIC && old != MM_ANISOTROPIC && old == MM_TEXT) {
    dc->st.winExt = SIZE{1, 1};
    dc->st.vpExt = SIZE{1, 1};
  }
  return old;
}

int GetMapMode(HDC hdc) { return GetIntMode(hdc, &DcState::mapMode); }

// Isotropic mode keeps one unit the same size on both axes by shrinking the viewport extent.
static void FixIsotropic(DcState& st) {
  if (st.mapMode != MM_ISOTROPIC || !st.winExt.cx || !st.winExt.cy) return;
  double sx = std::fabs(double(st.vpExt.cx) / st.winExt.cx);
  double sy = std::fabs(double(st.vpExt.cy) / st.winExt.cy);
  double s = std::min(sx, sy);
  auto sign = [](LONG v) { return v < 0 ? -1 : 1; };
  st.vpExt.cx = LONG(std::lround(s * std::abs(st.winExt.cx))) * sign(st.vpExt.cx);
  st.vpExt.cy = LONG(std::lround(s * std::abs(st.winExt.cy))) * sign(st.vpExt.cy);
}

// Fixed modes report success but keep their extents. In MM_ISOTROPIC, set the window first: window
// then viewport, both 200 by 100, keeps 200 by 100. Viewport first, against a 1 by 1 window,
// shrinks to 100 by 100 and then to 100 by 50.
static BOOL SetExtent(HDC hdc, SIZE DcState::*field, int x, int y, LPSIZE old) {
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.*field;
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->st.*field = SIZE{x, y};
  FixIsotropic(dc->st);
  return TRUE;
}
static BOOL GetExtent(HDC hdc, SIZE DcState::*field, LPSIZE out) {
  auto dc = LookupDC(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->st.*field;
  return TRUE;
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old) { return SetExtent(hdc, &DcState::winExt, x, y, old); }
BOOL GetWindowExtEx(HDC hdc, LPSIZE s) { return GetExtent(hdc, &DcState::winExt, s); }
BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old) { return SetExtent(hdc, &DcState::vpExt, x, y, old); }
BOOL GetViewportExtEx(HDC hdc, LPSIZE s) { return GetExtent(hdc, &DcState::vpExt, s); }

// Converts in place, relative to the DC's origin. A count of 0 or less succeeds without reading
// `pts`, which may then be null.
BOOL LPtoDP(HDC hdc, LPPOINT pts, int n) {
  auto dc = LookupDC(hdc);
  if (!dc || (n > 0 && !pts)) return FALSE;
  for (int i = 0; i < n; ++i) pts[i] = dc->ToDevice(pts[i]);
  return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT pts, int n) {
  auto dc = LookupDC(hdc);
  if (!dc || (n > 0 && !pts)) return FALSE;
  for (int i = 0; i < n; ++i) pts[i] = dc->ToLogical(pts[i]);
  return TRUE;
}
