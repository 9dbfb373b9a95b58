// The objects behind GDI handles and the helpers the drawing files share.
//
// Pixel storage: every bitmap keeps a top-down 0x00RRGGBB buffer (`px`) that cairo draws on
// directly (CAIRO_FORMAT_RGB24) and that the raster operations read and write. A bitmap of
// fewer than 32 bits per pixel keeps only colours its format can hold: after each drawing
// operation the touched rectangle is quantised (1/4/8 bpp: to the nearest palette entry,
// 16 bpp: to 5-5-5, 24 bpp: unchanged). A DIB section also has the caller-visible bits in DIB
// layout (rows bottom-up unless biHeight < 0, rows padded to 4 bytes); they are read into
// `px` before an operation touches the bitmap and written back after it, so callers may
// write the bits themselves between calls, as they may on Windows after GdiFlush.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_region.h"
#include "win32/gdi_text.h"
#include "win32/handles.h"

namespace win32::gdi {

using Rects = std::vector<RECT>;

// A set of pixels as disjoint rectangles.
struct RegionData {
  Rects rects;
  RECT Box() const;
  bool Contains(int x, int y) const;
  void Offset(int dx, int dy);
  int Complexity() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  static RegionData FromRect(const RECT& r);
  static RegionData Combine(const RegionData& a, const RegionData& b, int mode);
};

class GdiObject : public KernelObject {
 public:
  explicit GdiObject(int type) : type_(type) {}
  const char* TypeName() const override { return "GdiObject"; }
  int Type() const { return type_; }
  HGDIOBJ handle = nullptr;
  // Number of DCs (and saved states) holding it. Stock objects are shared by the DCs of every
  // thread, so the count is atomic.
  std::atomic<int> selectedCount{0};
  bool stock = false;

 private:
  int type_;
};

class Pen : public GdiObject {
 public:
  Pen() : GdiObject(OBJ_PEN) {}
  LOGPEN log{};
  int Style() const { return int(log.lopnStyle & PS_STYLE_MASK); }
  int Width() const { return log.lopnWidth.x < 1 ? 1 : log.lopnWidth.x; }
  bool dcPen = false;  // DC_PEN: the colour comes from the DC
};

class Bitmap;

class Brush : public GdiObject {
 public:
  Brush() : GdiObject(OBJ_BRUSH) {}
  LOGBRUSH log{};
  std::shared_ptr<Bitmap> pattern;  // BS_PATTERN: a private copy
  bool dcBrush = false;
  int sysColorIndex = -1;  // a system-colour brush follows SetSysColors
};

class Palette : public GdiObject {
 public:
  Palette() : GdiObject(OBJ_PAL) {}
  std::vector<PALETTEENTRY> entries;
};

class Region : public GdiObject {
 public:
  Region() : GdiObject(OBJ_REGION) {}
  RegionData data;
};

// Pixel storage. A shareable block of some size (a window's backing bitmap) lies in memory that a
// display server can map too (a memfd), found again by its address; everything else, and a copy
// of such pixels, in ordinary memory.
void* AllocatePixels(std::size_t bytes, bool shareable);
void FreePixels(void* p, std::size_t bytes, bool shareable);
template <typename T>
struct PixelAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::false_type;
  bool shareable = false;
  PixelAllocator() = default;
  explicit PixelAllocator(bool s) : shareable(s) {}
  template <typename U>
  PixelAllocator(const PixelAllocator<U>& o) : shareable(o.shareable) {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T), shareable)); }
  void deallocate(T* p, std::size_t n) { FreePixels(p, n * sizeof(T), shareable); }
  PixelAllocator select_on_container_copy_construction() const { return PixelAllocator(); }
  friend bool operator==(const PixelAllocator& a, const PixelAllocator& b) { return a.shareable == b.shareable; }
};
using Pixels = std::vector<uint32_t, PixelAllocator<uint32_t>>;

class Bitmap : public GdiObject {
 public:
  Bitmap(int w, int h, int bpp, bool shareable = false);
  ~Bitmap() override;
  int width, height, bpp;
  Pixels px;    // top-down 0x00RRGGBB
  std::vector<RGBQUAD> colors;  // palette for bpp <= 8
  // DIB section: caller-visible bits.
  std::unique_ptr<uint8_t[]> dibBits;
  bool topDown = false;
  bool isDib = false;
  class DC* selectedIn = nullptr;

  int Stride() const { return ((width * bpp + 31) / 32) * 4; }
  uint32_t& At(int x, int y) { return px[size_t(y) * width + x]; }
  // DIB bits -> px in r (clipped to the bitmap); px -> format (and DIB bits) in r. inFormat:
  // every pixel of r already holds a colour of the format, only the DIB bits are to be written.
  void Load(const RECT& r);
  void Store(const RECT& r, bool inFormat = false);
  // A DIB section's row y (top-down numbering) in dibBits.
  uint8_t* DibRow(int y) const;
  void LoadAll() { Load(RECT{0, 0, width, height}); }
  void StoreAll() { Store(RECT{0, 0, width, height}); }
  uint32_t Quantize(uint32_t rgb) const;
  int NearestIndex(uint32_t rgb) const;
  // Reads/writes a row of DIB-format data (bpp of fmt, palette pal) to/from px row y.
  cairo_surface_t* Surface();
  // New size; the overlap keeps its pixels, the rest is filled with fill (0x00RRGGBB).
  void Resize(int w, int h, uint32_t fill);

 private:
  cairo_surface_t* surface_ = nullptr;
};

// Output devices beyond bitmaps (a printer's PDF surface).
class Device {
 public:
  virtual ~Device() = default;
  virtual int Caps(int index) const = 0;
  virtual cairo_t* PageContext() = 0;  // null outside a page
  virtual bool IsPrinter() const { return true; }
};

struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<class Font> font;
  std::shared_ptr<Palette> palette;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF dcBrushColor = RGB(255, 255, 255);
  COLORREF dcPenColor = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFill = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  int mapMode = MM_TEXT;
  POINT winOrg{0, 0}, vpOrg{0, 0}, brushOrg{0, 0}, curPos{0, 0};
  SIZE winExt{1, 1}, vpExt{1, 1};
  UINT textAlign = 0;
  int charExtra = 0;
  std::optional<RegionData> clip;  // device units, relative to the DC's origin
};

enum class DcKind { Memory, Screen, Window, Printer, Info };

// The font a text run sets on a cairo context: face, font matrix and options.
struct CairoFont {
  cairo_font_face_t* face = nullptr;
  cairo_matrix_t matrix{};
  const cairo_font_options_t* options = nullptr;
  bool operator==(const CairoFont& o) const;
};

// A raster DC's cairo context, kept from one drawing call to the next: made for one bitmap
// surface, origin and visible region, clipped and translated once. Each call draws inside a
// cairo_save/cairo_restore pair; the font lives in the base state so that cairo's scaled font
// is looked up only when it changes.
struct CairoCache {
  cairo_t* cr = nullptr;
  std::weak_ptr<Bitmap> bitmap;
  cairo_surface_t* surface = nullptr;
  POINT origin{0, 0};
  std::optional<RegionData> vis, clip;
  std::optional<CairoFont> font;
  CairoCache() = default;
  CairoCache(const CairoCache&) = delete;
  CairoCache& operator=(const CairoCache&) = delete;
  ~CairoCache();
};

class DC : public GdiObject {
 public:
  explicit DC(DcKind k) : GdiObject(k == DcKind::Memory ? OBJ_MEMDC : OBJ_DC), kind(k) {}
  ~DC() override;
  DcKind kind;
  DcState st;
  std::vector<DcState> saved;
  std::shared_ptr<Bitmap> bitmap;  // the selected bitmap, or the window's backing bitmap
  std::shared_ptr<Device> device;  // printers
  std::shared_ptr<Device> compatibleWith;  // memory DCs made from a printer DC
  POINT origin{0, 0};              // device (0,0) in the bitmap (window DCs)
  DWORD layout = 0;                // SetLayout: kept with the DC, gone with it
  std::optional<RegionData> vis;   // what the DC may touch, in bitmap coordinates
  // Called before the DC touches its bitmap (window DCs make sure their backing exists).
  std::function<void(DC&)> prepare;
  CairoCache cairo;  // raster DCs: the context CairoContext reuses

 private:
  struct VisibleKey {
    int width = 0, height = 0;
    POINT origin{0, 0};
    std::optional<RegionData> vis, clip;
    RegionData region;
  };
  std::optional<VisibleKey> visible_;

 public:

  bool IsRaster() const { return !device; }
  // Logical -> device (relative to origin) and back.
  POINT ToDevice(POINT p) const;
  POINT ToLogical(POINT p) const;
  RECT ToDevice(const RECT& r) const;  // normalised
  int ScaleX(int len) const;           // a logical length in device units (signed)
  int ScaleY(int len) const;
  // The region drawing may touch, in bitmap coordinates (clip ∩ vis ∩ bitmap).
  RegionData Visible() const;
  // The same, kept until the size, origin, vis or clip change.
  const RegionData& KeptVisible();
  int DeviceWidth() const;
  int DeviceHeight() const;
};

// DIB rows: decoding to and encoding from 0x00RRGGBB pixels. masks: BI_BITFIELDS masks or null.
void DecodeRow(const uint8_t* row, int bpp, const RGBQUAD* pal, int npal, const DWORD* masks,
               int width, uint32_t* out);
void EncodeRow(const uint32_t* in, int width, int bpp, const RGBQUAD* pal, int npal, uint8_t* row);
// The colour table a DIB of bpp gets when the bitmap has none of that depth.
std::vector<RGBQUAD> DefaultColorTable(int bpp);
// Packed DIB data read a row at a time: the header checked, the colour table or masks taken.
struct DibRows {
  int width = 0, height = 0, bpp = 0, stride = 0;
  bool topDown = false, bitfields = false;
  std::vector<RGBQUAD> pal;
  DWORD masks[3] = {};
  const uint8_t* bits = nullptr;
  // Null when the header is malformed or bitsSize (0 = trust the header) is too small.
  static std::unique_ptr<DibRows> Open(const BITMAPINFO* bmi, const void* bits, size_t bitsSize, UINT usage,
                                       DC* dc);
  // Top-down row y as 0x00RRGGBB.
  void Decode(int y, uint32_t* out) const;
};
// A bitmap decoded from packed DIB data (header, colour table, bits); null if malformed.
// bitsSize bounds the bits read (0 = trust the header).
std::shared_ptr<Bitmap> BitmapFromDib(const BITMAPINFO* bmi, const void* bits, size_t bitsSize,
                                      UINT usage, DC* dc);
// Number of colour-table entries a header implies.
int ColorTableSize(const BITMAPINFOHEADER& h);

HDC CreateScreenDC();
HDC CreateDeviceDC(std::shared_ptr<DC> dc);

// Handles.
HGDIOBJ Insert(std::shared_ptr<GdiObject> obj);
// Takes a GDI object's handle out of the table.
void RemoveObject(HGDIOBJ h);
template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ h) {
  return LookupHandleAs<T>(h);
}
// Writes a file through write(FILE*) beside path and renames it into place, so that a failure
// leaves no partial file; FALSE with the last error set on failure.
BOOL WriteFileWhole(const char* path, const std::function<bool(std::FILE*)>& write);
std::shared_ptr<DC> LookupDC(HDC h);
std::shared_ptr<Brush> BrushFromHandle(HBRUSH h);  // handles COLOR_xxx + 1 values
void Select(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> obj);
std::shared_ptr<Pen> StockPen(int i);
std::shared_ptr<Brush> StockBrush(int i);
std::shared_ptr<Font> StockFont(int i);
std::shared_ptr<Bitmap> DefaultBitmap();  // the 1x1 monochrome bitmap of a new memory DC
void InitDcState(DcState& st);
void Retain(DcState& st);   // counts the state's objects as selected
void Release(DcState& st);

// Drawing access to a raster DC: loads the DIB bits of rect r (bitmap coordinates), and on
// destruction quantises and stores them back.
class PixelAccess {
 public:
  PixelAccess(DC& dc, const RECT& bitmapRect);
  ~PixelAccess();
  PixelAccess(const PixelAccess&) = delete;
  PixelAccess& operator=(const PixelAccess&) = delete;
  Bitmap& bmp;
  // Set by a writer that put only colours of the bitmap's format: the store skips quantising.
  bool inFormat = false;

 private:
  RECT r_;
};

// A cairo context for drawing on a DC: device units, clipped to what the DC may touch, with
// antialiasing off on raster targets, and font set when given. Null when there is nothing to
// draw on. What the caller changes on it is undone when it goes (the path included).
class CairoContext {
 public:
  CairoContext(DC& dc, const RECT& deviceBounds, const CairoFont* font = nullptr);
  ~CairoContext();
  cairo_t* get() const { return cr_; }
  explicit operator bool() const { return cr_ != nullptr; }

 private:
  DC& dc_;
  cairo_t* cr_ = nullptr;
  bool raster_ = false;
  std::optional<PixelAccess> pixels_;
};

// Colours.
uint32_t ToRgb(COLORREF c);  // COLORREF -> 0x00RRGGBB
COLORREF FromRgb(uint32_t rgb);
void SetSource(cairo_t* cr, COLORREF c);
COLORREF PenColor(const DC& dc);
// Sets a brush as the cairo source (solid colour, hatch or pattern); false for a null brush.
bool SetBrushSource(DC& dc, cairo_t* cr, const Brush& brush);
// Fills a device rectangle with a brush (pattern brushes aligned to the brush origin).
void FillDeviceRect(DC& dc, const RECT& r, const Brush& brush);
// Applies a ternary raster operation to one pixel.
uint32_t Rop3(DWORD rop, uint32_t dst, uint32_t src, uint32_t pat);
// The brush colour at device pixel (x, y); false where a hatch's background is transparent.
bool BrushAt(DC& dc, const Brush& brush, int x, int y, uint32_t* out);
void FillSolid(DC& dc, const RECT& deviceRect, COLORREF color);
bool RopUsesSource(DWORD rop);

// Regions as cairo paths.
void AddRegionPath(cairo_t* cr, const RegionData& r);

RECT Normalized(RECT r);
RECT Offset(RECT r, LONG dx, LONG dy);
RECT Inflate(RECT r, LONG dx, LONG dy);
RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);

}  // namespace win32::gdi
