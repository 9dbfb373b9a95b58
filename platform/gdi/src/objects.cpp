// GDI object handles, stock objects, pens and brushes, selection and deletion.
#include <atomic>
#include <cstring>
#include <mutex>

#include "font_internal.h"
#include "gdi_internal.h"
#include "win32/syscolor.h"

namespace win32::gdi {
namespace {

// Keeps drawing objects behind handles and tracks which of them are in use by device contexts.
// Creation calls fill in an object and pass it to Insert, which records the handle inside the
// object, so a later selection can report the handle of whatever it replaced. Selecting raises
// selectedCount on the new object and lowers it on the old one, and DeleteObject refuses while
// that count is above zero. Stock objects are built together on first use and stay out of the live
// count kept here.
std::atomic<long> g_liveObjects{0};

// Both arrays are indexed by the stock object number itself, so one index gives the object and its
// handle. A number without an object, such as 9, keeps a null pointer and a null handle.
struct Stock {
  std::shared_ptr<GdiObject> objects[20];
  HGDIOBJ handles[20] = {};
};

void MakeStockPen(Stock& s, int i, int style, COLORREF c, bool dc = false) {
  auto p = std::make_shared<Pen>();
  p->log = LOGPEN{UINT(style), POINT{1, 0}, c};
  p->dcPen = dc;
  s.objects[i] = p;
}

void MakeStockBrush(Stock& s, int i, UINT style, COLORREF c, bool dc = false) {
  auto b = std::make_shared<Brush>();
  b->log = LOGBRUSH{style, c, 0};
  b->dcBrush = dc;
  s.objects[i] = b;
}

// The first caller builds the whole table. Initialization of a local static runs once even when
// several threads arrive together, so later callers see it complete.
Stock& stock() {
  static Stock* s = [] {
    auto* st = new Stock;  // never destroyed: stock objects outlive every DC
    MakeStockBrush(*st, WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
    MakeStockBrush(*st, LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
    MakeStockBrush(*st, GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
    MakeStockBrush(*st, DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
    MakeStockBrush(*st, BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
    MakeStockBrush(*st, NULL_BRUSH, BS_NULL, 0);
    MakeStockBrush(*st, DC_BRUSH, BS_SOLID, RGB(255, 255, 255), true);
    MakeStockPen(*st, WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    MakeStockPen(*st, BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    MakeStockPen(*st, NULL_PEN, PS_NULL, 0);
    // The last argument sets dcPen, which makes PenColor read the DC's own dcPenColor instead of
    // the black stored here.
    MakeStockPen(*st, DC_PEN, PS_SOLID, RGB(0, 0, 0), true);
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                  DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
      st->objects[i] = MakeStockFont(i);
    auto pal = std::make_shared<Palette>();
    for (int i = 0; i < 20; ++i) {
      static const BYTE v[20][3] = {
          {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128},
          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0},
          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},  {255, 255, 255}};
      pal->entries.push_back(PALETTEENTRY{v[i][0], v[i][1], v[i][2], 0});
    }
    st->objects[DEFAULT_PALETTE] = pal;
    for (int i = 0; i < 20; ++i) {
      if (!st->objects[i]) continue;
      // The flag has to be set before Insert, which counts an object as live when the flag is off.
      st->objects[i]->stock = true;
      st->handles[i] = Insert(st->objects[i]);
    }
    return st;
  }();
  return *s;
}

template <class T>
HGDIOBJ InsertNew(std::shared_ptr<T> obj) {
  return Insert(std::move(obj));
}

}  // namespace

// Registers the object in the handle table and writes the new handle back into it. The raw pointer
// is taken first because obj is moved from and can't be used to reach the object afterwards.
HGDIOBJ Insert(std::shared_ptr<GdiObject> obj) {
  if (!obj->stock) ++g_liveObjects;
  GdiObject* raw = obj.get();
  raw->handle = InsertHandle(std::move(obj));
  return raw->handle;
}

// Mirrors the counting in Insert: the live count drops only if the handle was found and its object
// isn't stock, so an unknown handle leaves the count unchanged.
void RemoveObject(HGDIOBJ h) {
  auto obj = win32::RemoveHandle(h);
  if (obj && !std::static_pointer_cast<GdiObject>(obj)->stock) --g_liveObjects;
}

std::shared_ptr<DC> LookupDC(HDC h) { return Lookup<DC>(h); }

std::shared_ptr<Pen> StockPen(int i) { return std::static_pointer_cast<Pen>(stock().objects[i]); }
std::shared_ptr<Brush> StockBrush(int i) {
  return std::static_pointer_cast<Brush>(stock().objects[i]);
}
std::shared_ptr<Font> StockFont(int i) {
  return std::static_pointer_cast<Font>(stock().objects[i]);
}

// Accepts either a real brush handle or a system color index plus one cast to a handle.
// COLOR_WINDOW is 5, so the value 6 yields a solid brush in GetSysColor(5). Such a brush is made
// afresh on each call, has no handle and isn't part of the live count. Zero fails the range test
// and goes to the lookup.
std::shared_ptr<Brush> BrushFromHandle(HBRUSH h) {
  ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  if (v >= 1 && v <= COLOR_MAX_INDEX + 1) {
    auto b = std::make_shared<Brush>();
    b->log = LOGBRUSH{BS_SOLID, GetSysColor(int(v - 1)), 0};
    return b;
  }
  return Lookup<Brush>(h);
}

// Puts the defaults in place without touching selectedCount. Retain does that counting as a
// separate step.
void InitDcState(DcState& st) {
  st = DcState{};
  st.pen = StockPen(BLACK_PEN);
  st.brush = StockBrush(WHITE_BRUSH);
  st.font = StockFont(SYSTEM_FONT);
  st.palette = std::static_pointer_cast<Palette>(stock().objects[DEFAULT_PALETTE]);
}

// The shared pointers keep the objects alive, but DeleteObject looks at selectedCount, so a state
// that holds objects has to be counted as well. Pair it with one Release on the same four objects.
void Retain(DcState& st) {
  for (GdiObject* o : {static_cast<GdiObject*>(st.pen.get()), static_cast<GdiObject*>(st.brush.get()),
                       static_cast<GdiObject*>(st.font.get()), static_cast<GdiObject*>(st.palette.get())})
    if (o) ++o->selectedCount;
}

// Call this while the state still points at the objects that were retained. After the pointers
// change it would lower the counts of different objects.
void Release(DcState& st) {
  for (GdiObject* o : {static_cast<GdiObject*>(st.pen.get()), static_cast<GdiObject*>(st.brush.get()),
                       static_cast<GdiObject*>(st.font.get()), static_cast<GdiObject*>(st.palette.get())})
    if (o) --o->selectedCount;
}

// Puts obj in the slot, moves the selection count along and returns the previous object's handle,
// or null for an empty slot. Selecting the object that is already there takes its count from 1 to
// 2 and back to 1. obj must not be null.
template <class T>
static HGDIOBJ Swap(std::shared_ptr<T>& slot, std::shared_ptr<T> obj) {
  std::shared_ptr<T> old = slot;
  HGDIOBJ oldHandle = nullptr;
  ++obj->selectedCount;
  slot = std::move(obj);
  if (old) {
    --old->selectedCount;
    oldHandle = old->handle;
  }
  return oldHandle;
}

// COLORREF keeps red in the low byte while pixels are 0xRRGGBB, so red and blue trade places:
// RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
uint32_t ToRgb(COLORREF c) {
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
// Reverses ToRgb. Bits above the low 24 are dropped.
COLORREF FromRgb(uint32_t rgb) {
  return RGB(BYTE((rgb >> 16) & 0xFF), BYTE((rgb >> 8) & 0xFF), BYTE(rgb & 0xFF));
}

// Needs a selected pen, which InitDcState provides.
COLORREF PenColor(const DC& dc) { return dc.st.pen->dcPen ? dc.st.dcPenColor : dc.st.pen->log.lopnColor; }

}  // namespace win32::gdi

using namespace win32::gdi;

// Covers objects registered through Insert and not yet removed, without the stock ones.
std::size_t GdiObjectCount() { return std::size_t(g_liveObjects.load()); }

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->log = *lp;
  // A negative width is stored as its magnitude, so -3 becomes 3, and GetObjectW reports the
  // changed value.
  if (p->log.lopnWidth.x < 0) p->log.lopnWidth.x = -p->log.lopnWidth.x;
  HPEN h = Insert(p);
  p->handle = h;
  return h;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp{UINT(style), POINT{width, 0}, color};
  return CreatePenIndirect(&lp);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->log = *lb;
  if (lb->lbStyle == BS_PATTERN) {
    // For a pattern brush lbHatch carries the bitmap handle, not a hatch number.
    auto src = Lookup<Bitmap>(reinterpret_cast<HGDIOBJ>(lb->lbHatch));
    if (!src) return nullptr;
    src->LoadAll();
    // The brush gets a Bitmap object of its own and doesn't raise the source's selectedCount, so
    // the source can be deleted while the brush lives on.
    auto copy = std::make_shared<Bitmap>(src->width, src->height, src->bpp);
    copy->px = src->px;
    copy->colors = src->colors;
    b->pattern = copy;
  } else if (lb->lbStyle == BS_HATCHED && lb->lbHatch > ULONG_PTR(HS_DIAGCROSS)) {
    // Hatch numbers run from 0 to HS_DIAGCROSS. A negative hatch passed to CreateHatchBrush also
    // ends here, because the cast to ULONG_PTR makes it huge.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  } else if (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL && lb->lbStyle != BS_HATCHED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBRUSH h = Insert(b);
  b->handle = h;
  return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb{BS_SOLID, color, 0};
  return CreateBrushIndirect(&lb);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb{BS_HATCHED, color, ULONG_PTR(hatch)};
  return CreateBrushIndirect(&lb);
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
  LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
  return CreateBrushIndirect(&lb);
}

// An index out of range and a slot without an object both give null, and neither sets the last
// error.
HGDIOBJ GetStockObject(int i) {
  if (i < 0 || i >= 20) return nullptr;
  return stock().handles[i];
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = LookupDC(hdc);
  auto obj = dc ? Lookup<GdiObject>(h) : nullptr;
  if (!obj) return nullptr;
  switch (obj->Type()) {
    case OBJ_PEN: return Swap(dc->st.pen, std::static_pointer_cast<Pen>(obj));
    case OBJ_BRUSH: return Swap(dc->st.brush, std::static_pointer_cast<Brush>(obj));
    case OBJ_FONT: return Swap(dc->st.font, std::static_pointer_cast<Font>(obj));
    case OBJ_REGION:
      // For a region the result is the code from SelectClipRgn cast to a handle, not a previous
      // object, so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(SelectClipRgn(hdc, h)));
    case OBJ_BITMAP: {
      if (dc->kind != DcKind::Memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      auto bmp = std::static_pointer_cast<Bitmap>(obj);
      if (!bmp->stock && bmp->selectedIn && bmp->selectedIn != dc.get()) {
        // A bitmap can be selected into one memory DC at a time.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // The old bitmap is let go before the new one is marked. When both are the same bitmap,
      // selectedIn is cleared and then set again; in the reverse order it would end up null while
      // still selected.
      auto old = dc->bitmap;
      if (old) {
        if (old->selectedIn == dc.get()) old->selectedIn = nullptr;
        --old->selectedCount;
      }
      if (!bmp->stock) bmp->selectedIn = dc.get();
      ++bmp->selectedCount;
      dc->bitmap = bmp;
      dc->st.clip.reset();  // selecting a bitmap resets the clip region to the whole bitmap
      return old ? old->handle : nullptr;
    }
    default:
      // Types without a case above end here, among them palettes.
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ h) {
  auto obj = Lookup<GdiObject>(h);
  if (!obj || obj->Type() == OBJ_DC || obj->Type() == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting a stock object reports success but leaves it in place, so callers may delete whatever
  // handle they hold.
  if (obj->stock) return TRUE;
  if (obj->selectedCount > 0) return FALSE;  // still selected into a DC
  RemoveObject(h);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
  auto obj = Lookup<GdiObject>(h);
  return obj ? DWORD(obj->Type()) : 0;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = LookupDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->st.pen->handle;
    case OBJ_BRUSH: return dc->st.brush->handle;
    case OBJ_FONT: return dc->st.font->handle;
    case OBJ_PAL: return dc->st.palette->handle;
    case OBJ_BITMAP: return dc->bitmap ? dc->bitmap->handle : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Takes a pointer to the member so that the brush and pen setters share one body. It returns the
// previous color, or CLR_INVALID when the DC isn't found.
static COLORREF SetDcColor(HDC hdc, COLORREF DcState::*field, COLORREF color) {
  auto dc = LookupDC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.*field;
  dc->st.*field = color;
  return old;
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) { return SetDcColor(hdc, &DcState::dcBrushColor, color); }
COLORREF SetDCPenColor(HDC hdc, COLORREF color) { return SetDcColor(hdc, &DcState::dcPenColor, color); }

BOOL GdiFlush() { return TRUE; }

// A null buffer asks for the size needed. Otherwise the copy is cut to the smaller of the two
// sizes: with 10 bytes of room for a 16-byte record, 10 are written and returned. A zero or
// negative c copies nothing.
static int CopyOut(const void* src, int size, int c, LPVOID pv) {
  if (!pv) return size;
  int n = c < size ? c : size;
  if (n <= 0) return 0;
  std::memcpy(pv, src, size_t(n));
  return n;
}

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  auto obj = Lookup<GdiObject>(h);
  if (!obj) return 0;
  switch (obj->Type()) {
    case OBJ_PEN: return CopyOut(&static_cast<Pen&>(*obj).log, sizeof(LOGPEN), c, pv);
    case OBJ_BRUSH: return CopyOut(&static_cast<Brush&>(*obj).log, sizeof(LOGBRUSH), c, pv);
    case OBJ_FONT: return CopyOut(&static_cast<Font&>(*obj).log, sizeof(LOGFONTW), c, pv);
    case OBJ_PAL: {
      // A palette answers with its number of entries as a WORD, 20 for the default one, and not
      // with the entries.
      WORD n = WORD(static_cast<Palette&>(*obj).entries.size());
      return CopyOut(&n, sizeof n, c, pv);
    }
    case OBJ_BITMAP: {
      auto& b = static_cast<Bitmap&>(*obj);
      if (b.isDib) b.LoadAll();
      DIBSECTION ds{};
      // Rows of a bitmap that isn't a DIB are reported as padded to 16 bits: 10 pixels at 1 bpp
      // give (10 + 15) / 16 * 2 = 2 bytes. Its bits pointer stays null.
      ds.dsBm = BITMAP{0, b.width, b.height, b.isDib ? b.Stride() : ((b.width * b.bpp + 15) / 16) * 2,
                       1, WORD(b.bpp), b.isDib ? b.dibBits.get() : nullptr};
      // The buffer size picks the record: a DIB fills a DIBSECTION if c has room for one, and
      // otherwise just the BITMAP part. A size query with a null buffer and c of 0 therefore
      // returns sizeof(BITMAP).
      if (b.isDib && c >= int(sizeof(DIBSECTION))) {
        // A negative biHeight marks rows stored from the top down.
        ds.dsBmih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), b.width, b.topDown ? -b.height : b.height,
                                     1, WORD(b.bpp), BI_RGB, DWORD(b.Stride() * b.height), 0, 0,
                                     DWORD(b.colors.size()), 0};
        return CopyOut(&ds, sizeof ds, c, pv);
      }
      return CopyOut(&ds.dsBm, sizeof(BITMAP), c, pv);
    }
  }
  return 0;
}

// Only fonts need converting, since their record holds a face name in characters. Other types
// share GetObjectW.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
  auto font = Lookup<GdiObject>(h);
  if (font && font->Type() == OBJ_FONT) {
    LOGFONTA a = ToLogFontA(static_cast<Font&>(*font).log);
    return CopyOut(&a, sizeof a, c, pv);
  }
  return GetObjectW(h, c, pv);
}
