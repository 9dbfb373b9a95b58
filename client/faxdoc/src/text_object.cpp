/*
 * Lays out, paints, edits and stores text objects on a fax page: plain text, frames shown as bars,
 * placeholders and stamps with an optional picture. SplitWords cuts the text into entries that
 * refer to it by offset, and LayoutWords gives each a position relative to the object's rectangle
 * at scale 1. Any change of text needs SplitWords and then LayoutWords; a change of font or width
 * needs LayoutWords. Paint scales the stored positions and leaves the drawing to a helper for each
 * kind, unless the view is collecting fields, in which case frames and placeholders are written to
 * its archive instead.
 */
#include "faxdoc/text_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "faxdoc/fax_document.h"
#include "faxdoc/fax_view.h"
#include "faxview/dialogs.h"
#include "faxview/settings.h"
#include "richcvl/text_pages.h"
#include "win32/codepage.h"
#include "win32/gdi_image.h"
#include "win32/path_map.h"
#include "win32/rect.h"
#include "win32/scoped_gdi.h"

IMPLEMENT_SERIAL(CDrawText, CFaxObj, 0)

LOGFONTA CDrawText::lastTextFont = DefaultTextLogFont();
// The last fonts and colour confirmed in EditProperties are shared by all text objects; frames
// have a font of their own here, so that editing one does not change the font remembered for the
// other kinds.
LOGFONTA CDrawText::lastFrameFont = DefaultTextLogFont();
COLORREF CDrawText::lastTextColour = 0;

namespace {

// True for a surface of at most two colours: a device that reports so, or a memory DC holding a
// one-bit bitmap (a page image that objects are merged into).
bool HasAtMostTwoColours(HDC dc) {
  const int colours = GetDeviceCaps(dc, NUMCOLORS);
  if (colours > 0 && colours <= 2) return true;
  BITMAP b{};
  const HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  // GetObjectW returns the number of bytes it filled in, so the comparison also rejects a failed
  // call before the bit depth is trusted.
  return bitmap && GetObjectW(bitmap, sizeof b, &b) == sizeof b && b.bmBitsPixel * b.bmPlanes == 1;
}

// The 8 x 8 pattern in which a two-colour surface shows a solid colour: an ordered dither of the
// colour's brightness (white bits set), so that a coloured text stays visible as a shade of grey
// instead of turning wholly black or vanishing into the white page.
HBITMAP GreyPattern(COLORREF colour) {
  static constexpr int kOrder[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                       {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                       {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                       {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  // The weights add up to 1000, so the brightness stays within 0 to 255.
  const int level = (GetRValue(colour) * 299 + GetGValue(colour) * 587 + GetBValue(colour) * 114) / 1000;
  WORD rows[8] = {};  // one-bit rows padded to 16 bits
  // Each cell has its own threshold from 0 to 63. Black sets no bit, and white sets all 64, since
  // 255 * 64 = 16320 exceeds 63 * 255 + 127 = 16192. Pure red has level 76, and 76 * 64 = 4864
  // passes the thresholds 0 to 18, so 19 bits are set.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (level * 64 > kOrder[y][x] * 255 + 127) rows[y] |= static_cast<WORD>(0x80 >> x);
  return CreateBitmap(8, 8, 1, 1, rows);
}

// Draws a word in grey on a two-colour surface: the word's pixels take the grey pattern of the
// colour, the others keep what the surface held. Clipped to `clip`.
void DrawGreyWord(HDC dc, int x, int y, const RECT& clip, const std::u16string& chars, HGDIOBJ font,
                  COLORREF colour) {
  const int count = static_cast<int>(chars.size());
  SIZE size{};
  // The word is measured on dc but drawn in the mask with `font`, so the caller must already have
  // that same font selected into dc, or the mask would have the wrong size.
  if (!GetTextExtentPoint32W(dc, chars.c_str(), count, &size) || size.cx <= 0 || size.cy <= 0) return;
  const RECT word{x, y, x + size.cx, y + size.cy};
  RECT shown{};
  if (!IntersectRect(&shown, &word, &clip)) return;
  // The word as a mask: its pixels set, the rest clear.
  const win32::ScopedDC maskDc(CreateCompatibleDC(dc));
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), size.cx, size.cy, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  void* maskBits = nullptr;
  const win32::ScopedGdiObject mask(CreateDIBSection(maskDc.get(), reinterpret_cast<const BITMAPINFO*>(&info),
                                                     DIB_RGB_COLORS, &maskBits, nullptr, 0));
  const win32::ScopedGdiObject pattern(GreyPattern(colour));
  const win32::ScopedGdiObject brush(CreatePatternBrush(static_cast<HBITMAP>(pattern.get())));
  if (!maskDc.get() || !mask.get() || !brush.get()) return;
  // Declared after the DC, the mask and the brush, these selections are undone first when the
  // function ends, so nothing is deleted while still selected.
  const win32::ScopedSelectObject maskSelected(maskDc.get(), mask.get());
  const win32::ScopedSelectObject fontSelected(maskDc.get(), font);
  PatBlt(maskDc.get(), 0, 0, size.cx, size.cy, BLACKNESS);
  SetBkMode(maskDc.get(), TRANSPARENT);
  SetTextColor(maskDc.get(), RGB(255, 255, 255));
  TextOutW(maskDc.get(), 0, 0, chars.c_str(), count);
  // An opaque text fills its word's box first, as ExtTextOut would.
  if (GetBkMode(dc) == OPAQUE) {
    const win32::ScopedGdiObject back(CreateSolidBrush(GetBkColor(dc)));
    FillRect(dc, &shown, static_cast<HBRUSH>(back.get()));
  }
  // A one-bit pattern gives the surface's text colour for clear bits and its background colour
  // for set ones: black and white make it a plain mask like the word's.
  const win32::ScopedSelectObject brushSelected(dc, brush.get());
  // Both colours are put back below, because the next word reads the background colour again for
  // its opaque box.
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
  // D xor (S and (P xor D)): the pattern where the mask is set, the surface elsewhere.
  constexpr DWORD kPatternThroughMask = 0x00E20746;
  // The source offset skips the part of the word that was clipped away: for a word at x = 10 and a
  // clip starting at 14, copying starts at column 4 of the mask.
  BitBlt(dc, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, maskDc.get(),
         shown.left - x, shown.top - y, kPatternThroughMask);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
}

// Code page 1252 has one byte per character, so a buffer of `length` units is enough. A failed
// conversion returns 0 and leaves an empty string.
std::u16string Wide(const char* bytes, int length) {
  if (length <= 0) return {};
  std::u16string out(static_cast<size_t>(length), u'\0');
  const int n = MultiByteToWideChar(1252, 0, bytes, length, out.data(), length);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

// Converts back to code page 1252 for the stored text; characters the page lacks are replaced by
// the system, so they do not survive editing.
std::string Narrow(const CString& s) {
  const int length = s.GetLength();
  if (length == 0) return {};
  std::string out(static_cast<size_t>(length) * 2, '\0');
  const int n = WideCharToMultiByte(1252, 0, s.GetString(), length, out.data(), static_cast<int>(out.size()), nullptr,
                                    nullptr);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

// Puts the sides in order for a rectangle whose right or bottom lies before its left or top, so
// that the painting code can rely on left <= right and top <= bottom.
RECT Normalised(const RECT& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// A memory device context compatible with the screen, with a font selected while it lives.
class MeasuringDC {
 public:
  explicit MeasuringDC(const LOGFONTA& font) : dc_(CreateCompatibleDC(nullptr)) {
    const LOGFONTW w = LogFontFromAnsi(font);
    font_.reset(CreateFontIndirectW(&w));
    if (dc_.get() && font_.get()) old_ = SelectObject(dc_.get(), font_.get());
  }
  ~MeasuringDC() {
    // The old font goes back before the members are destroyed, since a font must not be deleted
    // while it is selected into a DC.
    if (old_) SelectObject(dc_.get(), old_);
  }
  MeasuringDC(const MeasuringDC&) = delete;
  MeasuringDC& operator=(const MeasuringDC&) = delete;
  HDC get() const { return dc_.get(); }

 private:
  win32::ScopedDC dc_;
  win32::ScopedGdiObject font_;
  HGDIOBJ old_ = nullptr;
};

// Measures text in the font selected into dc; an empty text or a missing DC gives (0, 0).
SIZE Extent(HDC dc, const char* bytes, int length) {
  SIZE s{0, 0};
  const std::u16string w = Wide(bytes, length);
  if (dc && !w.empty()) GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
  return s;
}

}  // namespace

CDrawText::CDrawText() : CDrawRect() { shape = plainText; }

CDrawText::CDrawText(const RECT& rect) : CDrawRect(rect) { shape = plainText; }

CDrawText::CDrawText(const RECT& rect, const LOGFONTA& f, COLORREF colour, UINT flags, const std::string& t,
                     int kindCode, const char* name, int fieldLength, LPCWSTR picturePath)
    : CDrawRect(rect) {
  InitText(rect, f, colour, flags, t, kindCode, name, fieldLength, picturePath);
}

CDrawText::CDrawText(const RECT& rect, COLORREF background, const LOGFONTA& f, COLORREF colour, UINT flags,
                     const std::string& t, int kindCode)
    : CDrawRect(rect) {
  // Background and opacity are set here because InitText leaves both alone.
  backgroundColour = background;
  opaque = TRUE;
  InitText(rect, f, colour, flags, t, kindCode, nullptr, 0);
}

// Builds the visible text of a placeholder: the caption in braces and then blanks to fill in, up
// to roughly the field's length. For "Name" and a length of 20, n is 21 and the text grows from 6
// to 10, 14 and 18 characters, stopping because 18 + 5 is not below 21. The caption.size() + 9
// minimum guarantees at least one " ___" even for a length of zero or less.
std::string CDrawText::PlaceHolderText(const std::string& caption, int fieldLength) {
  const size_t n = std::max<size_t>(static_cast<size_t>(std::max(fieldLength, 0)) + 1, caption.size() + 9);
  std::string out = "{" + caption + "}";
  while (out.size() + 5 < n) out += " ___";
  return out;
}

// Sets up everything the constructors share. The text and font must be in place before SplitWords
// and LayoutWords run at the end; the display font is not built here but when the words are
// painted.
void CDrawText::InitText(const RECT& rect, const LOGFONTA& f, COLORREF colour, UINT flags, const std::string& t,
                         int kindCode, const char* name, int fieldLength, LPCWSTR picturePath) {
  static constexpr UINT kKinds[] = {plainText, faxTextFrame, placeHolder, stamp};
  // A kind code outside 0 to 3 falls back to plain text.
  shape = kindCode >= 0 && kindCode < 4 ? kKinds[kindCode] : static_cast<UINT>(plainText);
  font = f;
  // The text colour is kept in the brush inherited from the rectangle.
  brush.lbColor = colour;
  formatFlags = flags;
  std::memset(fieldName, 0, sizeof fieldName);
  if (shape == placeHolder) {
    text = PlaceHolderText(t, fieldLength);
    // The array was cleared above and its last byte is not written, so a long name is cut and
    // stays terminated.
    if (name) std::strncpy(fieldName, name, sizeof fieldName - 1);
  } else {
    text = t;
  }
  position = rect;
  picture.reset();
  pictureSize = {0, 0};
  std::string native;
  if (picturePath && *picturePath && win32::MapPath(picturePath, native)) {
    picture.reset(LoadPictureFile(native.c_str()));
    BITMAP b{};
    if (picture.get() && GetObjectW(picture.get(), sizeof b, &b) == sizeof b) {
      pictureSize = {b.bmWidth, b.bmHeight};
      // The rectangle grows downwards by the picture's height, which leaves the given height for
      // the text. A rectangle of zero width takes the width of the picture.
      position.bottom += b.bmHeight;
      if (position.right == position.left) position.right = position.left + b.bmWidth;
    } else {
      picture.reset();
    }
  }
  SplitWords();
  LayoutWords(position);
}

// Cuts the text into words, single blanks and line breaks. "ab cd" gives a word at 0 of length 2,
// a blank at 2 and a word at 3 of length 2. The result is the length of the text in bytes, not the
// number of entries; an empty text leaves no entries and returns 0.
int CDrawText::SplitWords() {
  words.RemoveAll();
  const int n = static_cast<int>(text.size());
  if (n == 0) return 0;
  int start = 0;
  // While this is set, at the start of the text and after a line break, blanks make no entries of
  // their own. They stay part of the following word, so " ab" is one word of length 3 and the
  // indent is kept.
  bool separated = true;
  for (int i = 0; i < n; ++i) {
    const char c = text[static_cast<size_t>(i)];
    const bool last = i == n - 1;
    if (c != ' ' && c != '\r' && !last) {
      separated = false;
      continue;
    }
    if ((i > start && !separated) || last) {
      TEXT_INFO word;
      word.start = start;
      // The last character ends a word without a separator after it, so it has to be counted in.
      word.length = i + (last ? 1 : 0) - start;
      words.Add(word);
    }
    if (c == ' ' && !separated) {
      TEXT_INFO space;
      space.start = i;
      space.length = 1;
      space.isSpace = TRUE;
      words.Add(space);
      start = i + 1;
    }
    if (c == '\r' && !last) {
      TEXT_INFO lineBreak;
      lineBreak.start = i;
      lineBreak.isBreak = TRUE;
      words.Add(lineBreak);
      // A carriage return is taken to be followed by a line feed, which is skipped as part of the
      // break; a line feed on its own counts as an ordinary character of a word.
      ++i;  // the line feed
      start = i + 1;
      separated = true;
    }
  }
  return n;
}

// Computes the position of each entry for the width of rect: first all widths, then the line
// breaking, then the alignment. The results are offsets at scale 1, so moving the object without
// resizing it gives the same layout. The rectangle's height is not used, and lines that do not fit
// are cut off when painting.
void CDrawText::LayoutWords(const RECT& rect) {
  const MeasuringDC dc(ScaledFont(font, 1));
  const int available = std::abs(rect.right - rect.left);
  const SIZE space = Extent(dc.get(), " ", 1);
  const int lineHeight = space.cy;
  const INT_PTR count = words.GetSize();
  // All widths are needed before the main loop, because a blank decides on wrapping by the width
  // of the word after it.
  for (INT_PTR i = 0; i < count; ++i) {
    TEXT_INFO& w = words[i];
    w.width = w.isBreak ? 0 : w.isSpace ? space.cx : Extent(dc.get(), text.c_str() + w.start, w.length).cx;
  }
  int x = 0, lineY = 0, onLine = 0;
  for (INT_PTR i = 0; i < count; ++i) {
    TEXT_INFO& w = words[i];
    const int s = x;
    bool wrapped = false;
    int y = lineY;
    if (w.isBreak) {
      // The new line is counted from the entry before the break and not from lineY. If a word at y
      // = 0 has filled its line, lineY has already moved down by one line, and adding another
      // would leave an empty line.
      y = (i > 0 ? words[i - 1].y : 0) + lineHeight;
      x = 0;
      lineY = y;
      onLine = 0;
    } else if (w.isSpace) {
      // Wrapping is decided at the blank. With 100 available, a blank of 5 and words of 40, 50 and
      // 30, the first blank sees 50 + 5 + 40 = 95 and stays; the second sees 30 + 5 + 95 = 130 and
      // moves the third word to the next line.
      if (i + 1 < count && words[i + 1].width + space.cx + x < available) {
        if (x > 0) x += space.cx;
      } else if (onLine > 0) {
        lineY += lineHeight;
        x = 0;
        wrapped = true;
      }
    } else {
      x += w.width;
      // A word that reaches the full width keeps its own place and ends the line for whatever
      // follows; words are not broken up.
      if (x >= available) {
        lineY += lineHeight;
        x = 0;
        wrapped = true;
      }
    }
    w.x = w.isBreak ? 0 : s;
    w.y = y;
    // A blank at which the line wraps ends where it starts, so trailing space does not count in
    // the alignment below. A word that ended its line still reports its full width, although x is
    // back at 0.
    w.end = x > s ? x : (wrapped && w.isSpace) ? s : s + w.width;
    if (wrapped) onLine = 0;
    else if (!w.isSpace && !w.isBreak) ++onLine;
  }

  // Lines: runs of entries with the same y.
  struct Line {
    INT_PTR first, last;
  };
  std::vector<Line> lines;
  for (INT_PTR i = 0; i < count; ++i) {
    if (lines.empty() || words[i].y != words[lines.back().last].y) lines.push_back({i, i});
    else lines.back().last = i;
  }
  if (formatFlags & (alignCentre | alignRight)) {
    for (const Line& l : lines) {
      const int e = words[l.last].end;
      // Right alignment wins if both flags are set. With 100 available and a line ending at 60,
      // the shift is 40 to the right edge and 20 to the centre.
      const int shift = (formatFlags & alignRight) ? available - e : available / 2 - e / 2;
      for (INT_PTR i = l.first; i <= l.last; ++i) words[i].x += shift;
    }
  }
  if (formatFlags & justify) {
    // The last line keeps its natural spacing, and because another line follows each one handled
    // here, l.last + 1 is a valid index.
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      const Line& l = lines[k];
      // A break entry belongs to the line it opens, so this recognises the last line of a
      // paragraph, which is not stretched.
      if (words[l.last + 1].isBreak) continue;
      int wordsOnLine = 0;
      for (INT_PTR i = l.first; i <= l.last; ++i) wordsOnLine += !words[i].isSpace && !words[i].isBreak;
      // One word has no gap to widen, and the division below would be by zero.
      if (wordsOnLine < 2) continue;
      const int e = words[l.last].end;
      int index = 0;
      for (INT_PTR i = l.first; i <= l.last; ++i) {
        if (words[i].isSpace || words[i].isBreak) continue;
        // The free space is shared out by word index: three words with 10 units to spare move by
        // 0, 5 and 10, which puts the end of the last one at the right edge.
        words[i].x += index * (available - e) / (wordsOnLine - 1);
        ++index;
      }
    }
  }
}

// Converts the stored negative lfHeight to the page's units and applies the factor, rounding to
// the nearest unit. A height of -10 becomes -27 at factor 1 and -14 at factor 0.5.
LOGFONTA CDrawText::ScaledFont(const LOGFONTA& f, double factor) {
  LOGFONTA scaled = f;
  const double points = -static_cast<double>(f.lfHeight);
  scaled.lfHeight = -static_cast<LONG>(points * 389 * factor / 144 + 0.5);
  return scaled;
}

// Makes the font for painting at the object's current scale. It has to run again whenever the font
// or the scale changes; the layout does not depend on it, as LayoutWords measures with a font of
// its own.
void CDrawText::BuildDisplayFont() {
  double sx = 100, sy = 100;
  GetScale(sx, sy);
  sx /= 100;
  sy /= 100;
  // A CFont that still holds a handle cannot take another, so the old one is deleted first.
  displayFont.DeleteObject();
  if (sx == sy) {
    const LOGFONTW w = LogFontFromAnsi(ScaledFont(font, sx));
    displayFont.CreateFontIndirect(&w);
    return;
  }
  // Different scales (a logo printed to fit): the width follows the horizontal scale.
  LOGFONTA probe = font;
  const double points = -static_cast<double>(font.lfHeight);
  probe.lfHeight = -static_cast<LONG>(points * 389 / 144 + 0.5);
  // A zero width lets GDI choose the font's natural proportions; the average width measured from
  // it is then scaled by sx alone.
  probe.lfWidth = 0;
  const MeasuringDC dc(probe);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.get(), &tm);
  LOGFONTA display = font;
  display.lfHeight = static_cast<LONG>(-static_cast<LONG>(points * 200 / 72 + 0.5) * sy);
  display.lfWidth = static_cast<LONG>(tm.tmAveCharWidth * sx);
  const LOGFONTW w = LogFontFromAnsi(display);
  displayFont.CreateFontIndirect(&w);
}

// The text is stored as its length without the NUL, followed by the bytes including the NUL; an
// empty text has the length only. Words and positions are not stored but rebuilt after reading.
void CDrawText::Serialize(CArchive& ar) {
  CDrawRect::Serialize(ar);
  if (ar.IsStoring()) {
    ar.Write(fieldName, sizeof fieldName);
    ar << static_cast<DWORD>(brush.lbColor) << static_cast<DWORD>(formatFlags);
    ar.Write(&font, sizeof font);
    ar << static_cast<DWORD>(text.size());
    if (!text.empty()) ar.Write(text.c_str(), static_cast<UINT>(text.size() + 1));
    return;
  }
  // Everything is read into locals first, so a short or invalid archive throws before this class's
  // own members are touched.
  char name[20];
  LOGFONTA f;
  DWORD colour = 0, flags = 0, length = 0;
  auto readBlock = [&ar](void* data, UINT size) {
    if (ar.Read(data, size) != size) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
  };
  readBlock(name, sizeof name);
  ar >> colour >> flags;
  readBlock(&f, sizeof f);
  ar >> length;
  if (length > kMaxTextLength) AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
  std::string read;
  if (length > 0) {
    read.resize(length + 1);
    readBlock(read.data(), length + 1);
    // The text ends at the first NUL, even if the stored length claims more.
    read.resize(std::strlen(read.c_str()));  // up to the NUL
  }
  // The name and the face name come from the archive as raw bytes, so their last byte is forced to
  // NUL before they are used as strings.
  name[sizeof name - 1] = '\0';
  std::memcpy(fieldName, name, sizeof fieldName);
  brush.lbColor = colour;
  formatFlags = flags;
  f.lfFaceName[sizeof f.lfFaceName - 1] = '\0';
  font = f;
  text = std::move(read);
  // The words must be split before they are laid out, and both steps need the text and font just
  // assigned.
  SplitWords();
  BuildDisplayFont();
  LayoutWords(position);
}

BOOL CDrawText::IntersectsRect(const RECT& rect) const { return CFaxObj::IntersectsRect(rect); }

// Writes a frame or placeholder to the view's field archive, if it has one, with coordinates
// already scaled. True tells Paint that the object has been dealt with and must not be drawn as
// well.
bool CDrawText::ExportField(const RECT& scaled) {
  CFaxView* v = document ? document->GetView() : nullptr;
  if (!v || !v->fieldArchive || (shape != faxTextFrame && shape != placeHolder)) return false;
  CvlFieldRecord record;
  record.kind = static_cast<std::uint16_t>(shape);
  record.left = scaled.left;
  record.top = scaled.top;
  record.right = scaled.right;
  record.bottom = scaled.bottom;
  std::memcpy(record.fieldName, fieldName, sizeof fieldName);
  record.colour = brush.lbColor;
  record.formatFlags = formatFlags;
  record.font = font;
  std::uint8_t bytes[CVL_FPI_RECORD_SIZE];
  cvl_PutFieldRecord(record, bytes);
  v->fieldArchive->Write(bytes, sizeof bytes);
  return true;
}

void CDrawText::Paint(CDC* dc) {
  const HDC hdc = CDC::SafeHdcOf(dc);
  double sx = 100, sy = 100;
  GetScale(sx, sy);
  const RECT n = Normalised(position);
  const RECT scaled{static_cast<LONG>(n.left * sx / 100), static_cast<LONG>(n.top * sy / 100),
                    static_cast<LONG>(n.right * sx / 100), static_cast<LONG>(n.bottom * sy / 100)};
  // The export is tried before the device is checked, so fields can be collected without a DC.
  if (ExportField(scaled) || !hdc) return;
  if (shape == faxTextFrame) {
    PaintFrameBars(hdc, scaled, sx / 100, sy / 100);
    return;
  }
  const int lastLine = words.GetSize() > 0 ? PaintWords(hdc, scaled, sx / 100, sy / 100) : 0;
  if (shape == stamp && picture.get()) {
    PaintPicture(hdc, scaled, !text.empty(), lastLine);
  } else if (shape == stamp) {
    // Without a picture the stamp's place is framed by a dotted line.
    const win32::ScopedGdiObject dotted(CreatePen(PS_DOT, 1, RGB(0, 0, 0)));
    const win32::ScopedSelectObject pen(hdc, dotted.get());
    const win32::ScopedSelectObject hollow(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, scaled.left, scaled.top, scaled.right, scaled.bottom);
  }
}

// Shows a text frame as black bars standing in for lines of text. For a scaled line height of 40
// the gap is 10 and the bar 20 high, so the first bar covers 20 to 40 below the top and the next
// starts at 60.
void CDrawText::PaintFrameBars(HDC dc, const RECT& scaled, double sx, double sy) {
  const MeasuringDC measure(ScaledFont(font, 1));
  std::u16string sample;
  for (int i = 0; i < 7; ++i) sample += u"\u00D6y\n";
  RECT box{0, 0, 2000, 2000};
  DrawTextW(measure.get(), sample.c_str(), static_cast<int>(sample.size()), &box, DT_CALCRECT);
  const int u = (box.right - box.left) / 7, h = (box.bottom - box.top) / 7;
  // u divides the right edge below, so a failed or tiny measurement draws nothing.
  if (u == 0) return;
  const double lineHeight = h * sy, unitWidth = u * sx;
  const int gap = static_cast<int>(lineHeight * 0.25), bar = static_cast<int>(lineHeight * 0.5);
  const RECT n = Normalised(position);
  // The integer division rounds the right edge down to a whole unit before scaling: with u = 5, a
  // right edge of 203 becomes 200.
  const int right = static_cast<int>(sx * u * (n.right / u));
  const win32::ScopedGdiObject black(CreateSolidBrush(RGB(0, 0, 0)));
  double e = scaled.top + gap;
  // e stays a double, so fractional line heights do not add up to a drift; every second bar is
  // four units shorter to look like ragged text.
  for (int i = 0; e + lineHeight <= scaled.bottom; ++i, e += lineHeight) {
    const int shorter = (i % 2) ? static_cast<int>(unitWidth * 4) : 0;
    const RECT r{scaled.left, static_cast<LONG>(static_cast<int>(e) + gap), right - shorter + 1,
                 static_cast<LONG>(static_cast<int>(e) + gap + bar)};
    FillRect(dc, &r, static_cast<HBRUSH>(black.get()));
  }
}

void CDrawText::PaintPicture(HDC dc, RECT box, bool hasText, int lastLine) {
  if (hasText) {
    LOGFONTW lf{};
    displayFont.GetLogFont(&lf);
    // The picture starts below the text: the top of the last line plus five quarters of the font
    // height. A height of 28 and a last line at 30 move the top down by 35 + 30 = 65.
    box.top += std::abs(lf.lfHeight) * 5 / 4 + lastLine;
  }
  if (pictureSize.cx <= 0 || pictureSize.cy <= 0) return;
  // The picture keeps its aspect ratio in the box, from the box's top-left corner.
  const double factor = std::min(static_cast<double>(box.bottom - box.top) / pictureSize.cy,
                                 static_cast<double>(box.right - box.left) / pictureSize.cx);
  // Text that uses up the whole box leaves a height of zero or less, and the picture is left out.
  if (factor <= 0) return;
  const win32::ScopedDC source(CreateCompatibleDC(dc));
  const win32::ScopedSelectObject selected(source.get(), picture.get());
  const int oldMode = SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, box.left, box.top, static_cast<int>(pictureSize.cx * factor), static_cast<int>(pictureSize.cy * factor),
             source.get(), 0, 0, pictureSize.cx, pictureSize.cy, SRCCOPY);
  SetStretchBltMode(dc, oldMode);
}

// Draws the words at their scaled positions and returns the largest y offset, from which
// PaintPicture finds the room below the text. Breaks and blanks are not drawn but still count
// towards that offset.
int CDrawText::PaintWords(HDC dc, const RECT& scaled, double sx, double sy) {
  // The scale may have changed since the last paint, so the font is made anew before it is
  // selected.
  BuildDisplayFont();
  const win32::ScopedSelectObject selected(dc, displayFont.GetSafeHandle());
  const int oldMode = SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, brush.lbColor);
  const COLORREF oldBack = SetBkColor(dc, backgroundColour);
  // A coloured text on a two-colour surface is shown in grey.
  const bool grey = (brush.lbColor & 0xFFFFFF) != RGB(0, 0, 0) && HasAtMostTwoColours(dc);
  int lastLine = 0;
  for (INT_PTR i = 0; i < words.GetSize(); ++i) {
    TEXT_INFO& w = words[i];
    // Each word is placed from the layout, so line breaks stay the same at every zoom even where
    // the scaled font's widths round differently.
    w.paintX = static_cast<int>(w.x * sx);
    w.paintY = static_cast<int>(w.y * sy);
    lastLine = std::max(lastLine, w.paintY);
    if (w.isBreak || w.isSpace) continue;
    const std::u16string chars = Wide(text.c_str() + w.start, w.length);
    if (grey)
      DrawGreyWord(dc, scaled.left + w.paintX, scaled.top + w.paintY, scaled, chars, displayFont.GetSafeHandle(),
                   brush.lbColor);
    else
      ExtTextOutW(dc, scaled.left + w.paintX, scaled.top + w.paintY, ETO_CLIPPED, &scaled, chars.c_str(),
                  static_cast<UINT>(chars.size()), nullptr);
  }
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  return lastLine;
}

void CDrawText::SetPosition(const RECT& rect) {
  // The words are laid out for the new width from the rect passed in, as position still holds the
  // old one until the base class has stored it.
  LayoutWords(rect);
  CDrawRect::SetPosition(rect);
}

// Lets the user change text, font, alignment and colours. Cancelling returns before any member is
// changed; on OK the display font, words and layout are rebuilt in that order, and then the views
// are told to redraw.
void CDrawText::EditProperties() {
  CFaxView* v = document ? document->GetView() : nullptr;
  CTextoptionsDlg dialog(v ? v->GetParentFrame() : nullptr);
  dialog.m_lf = font;
  dialog.m_strText = CString(Wide(text.c_str(), static_cast<int>(text.size())).c_str());
  dialog.m_nAlign = static_cast<int>(formatFlags);
  dialog.m_crText = brush.lbColor;
  dialog.m_crBack = backgroundColour;
  dialog.m_bTextEditable = shape != stamp;
  if (dialog.DoModal() != IDOK) return;
  (shape == faxTextFrame ? lastFrameFont : lastTextFont) = dialog.m_lf;
  lastTextColour = dialog.m_crText;
  font = dialog.m_lf;
  formatFlags = static_cast<UINT>(dialog.m_nAlign);
  brush.lbColor = dialog.m_crText;
  backgroundColour = dialog.m_crBack;
  // A placeholder keeps its generated caption and blanks; whatever text the dialog returns for it
  // is ignored.
  if (shape != placeHolder) text = Narrow(dialog.m_strText);
  BuildDisplayFont();
  SplitWords();
  LayoutWords(position);
  if (document) {
    document->UpdateAllViews(nullptr, kHintObject, this);
    document->SetModifiedFlag();
  }
}

CFaxObj* CDrawText::Duplicate() const {
  auto* copy = new CDrawText(position);
  CopyBaseTo(*copy);
  copy->shape = shape;
  copy->roundness = roundness;
  copy->font = font;
  copy->formatFlags = formatFlags;
  std::memcpy(copy->fieldName, fieldName, sizeof fieldName);
  copy->text = text;
  // The entries refer to the text by offset and not by pointer, so they stay valid for the copied
  // text without a new layout.
  copy->words.Copy(words);
  // The display font is a GDI object of its own for each text object, so the copy makes one
  // instead of sharing the handle.
  copy->BuildDisplayFont();
  return copy;
}
