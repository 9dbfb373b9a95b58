// Faces through fontconfig and FreeType, LOGFONT mapping, metrics and font enumeration.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <cairo-ft.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "font_internal.h"
#include "win32/codepage.h"
#include "win32/utf.h"

namespace win32::gdi {
namespace {

// Turns LOGFONT requests into sized fonts with Windows-style metrics, measures single characters
// and lists the installed families. A request's face name is mapped to an installed family,
// fontconfig picks the file, FreeType opens it, and ResolveFont works out pixel metrics from its
// tables. One process-wide cache holds the open faces and the sized fonts, and each SizedFont
// handed out is a copy that shares its measured advances and glyph indexes with the cached entry.
// Locks nest in one order: a Font's memoLock, then Cache::lock, then Cache::ftLock. This flag
// switches metrics to plain arithmetic on the height, so that they don't depend on the installed
// fonts.
std::atomic<bool> g_fixed{false};

// Stops at LF_FACESIZE, so a name that fills the whole array without a terminator is still read
// within bounds.
std::string Narrow(const WCHAR* s) {
  size_t n = 0;
  while (n < LF_FACESIZE && s[n]) ++n;
  return Utf16ToUtf8(std::u16string_view(s, n));
}

std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holding a UTF-8 byte could give.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The installed family that stands in for a face name.
std::string SubstituteFamily(const std::string& face, BYTE pitchAndFamily) {
  std::string f = Lower(face);
  // Without a telling name, the family bits (0xF0) and then the pitch bits (3) decide. A stock
  // "System" font with both at zero ends up as DejaVu Sans, an empty name as Liberation Sans.
  if (f.empty() || f == "system") {
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return "Liberation Serif";
    if ((pitchAndFamily & 0xF0) == FF_MODERN || (pitchAndFamily & 3) == FIXED_PITCH) return "Liberation Mono";
    return f.empty() ? "Liberation Sans" : "DejaVu Sans";
  }
  if (f == "arial" || f == "microsoft sans serif" || f == "ms sans serif" || f == "helvetica" ||
      f == "small fonts")
    return "Liberation Sans";
  if (f == "times new roman" || f == "times" || f == "ms serif") return "Liberation Serif";
  if (f == "courier new" || f == "courier" || f == "fixedsys" || f == "terminal") return "Liberation Mono";
  if (f == "ms shell dlg" || f == "ms shell dlg 2" || f == "tahoma" || f == "segoe ui" || f == "verdana")
    return "DejaVu Sans";
  // An unlisted name goes through with its case kept; fontconfig then picks the nearest installed
  // family.
  return face;
}

// Identifies a face before any size is applied. The ordering also serves as the first part of the
// key of Cache::sized, so a new field that affects which file is chosen must join the comparison.
struct FaceKey {
  std::string family;
  bool bold, italic;
  bool operator<(const FaceKey& o) const {
    return std::tie(family, bold, italic) < std::tie(o.family, o.bold, o.italic);
  }
};

// If the file can't be found or opened, ft and cairo both stay null, and ResolveFont falls back to
// computed metrics.
struct LoadedFace {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  std::string family;
};

// Cache::lock guards both maps, while ftLock guards work on the faces, so measuring text doesn't
// wait for a font being looked up. Entries are not erased, which keeps the raw face pointers
// inside every SizedFont valid.
struct Cache {
  std::mutex lock;
  FT_Library lib = nullptr;
  std::map<FaceKey, LoadedFace> faces;
  // The LONG is the device height with its sign telling the kind: 16 for a cell height, -16 for an
  // em height, since the two give different sizes. The bool is the fixed-metrics mode, so
  // switching modes can't return metrics of the other one.
  std::map<std::tuple<FaceKey, LONG, bool>, std::shared_ptr<SizedFont>> sized;
  std::mutex ftLock;  // FreeType faces are not thread-safe
};

Cache& cache() {
  static Cache* c = [] {
    auto* k = new Cache;  // never destroyed: faces stay valid for cairo until exit
    FT_Init_FreeType(&k->lib);
    FcInit();
    // fontconfig keeps its configuration and caches until FcFini; give them back at exit. A
    // static's destructor rather than atexit: atexit is a hidden symbol of libc_nonshared that a
    // shared library built with some sanitizers cannot pass on to the programs linking it.
    static const struct FontconfigRelease {
      ~FontconfigRelease() { FcFini(); }
    } release;
    return k;
  }();
  return *c;
}

// The caller must hold c.lock. The returned reference stays valid after later insertions because
// std::map doesn't move its nodes.
LoadedFace& LoadFace(Cache& c, const FaceKey& key) {
  auto it = c.faces.find(key);
  if (it != c.faces.end()) return it->second;
  LoadedFace lf;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Substitution applies the user's fontconfig rules and then fills in defaults; FcFontMatch
  // expects both to have been done on the pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  int index = 0;
  // file and fam point into match, so the family is copied and the face opened before match is
  // destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
      lf.family = reinterpret_cast<const char*>(fam);
    if (FT_New_Face(c.lib, reinterpret_cast<const char*>(file), index, &lf.ft) != 0) lf.ft = nullptr;
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  // The cairo face refers to the FT_Face without owning it, so the FT_Face must outlive it; the
  // cache ensures that by keeping both.
  if (lf.ft) lf.cairo = cairo_ft_font_face_create_for_ft_face(lf.ft, 0);
  // A failed load is stored too, so a missing font costs one fontconfig search and not one per
  // request.
  return c.faces.emplace(key, lf).first->second;
}

}  // namespace

bool FixedFontMetrics() { return g_fixed.load(); }

std::u32string ToCodePoints(const WCHAR* s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // A high surrogate needs a low one within the n units. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600, and the extra ++i skips the second unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out += c;
  }
  return out;
}

// Returns 0, FreeType's index for a missing glyph, when there is no face. The ASCII slots are 64
// bits wide so that -1 can mean unknown beside the full unsigned range, and a result of 0 is
// remembered like any other.
unsigned SizedFont::GlyphIndex(char32_t c) const {
  if (!ftFace) return 0;
  if (c < 128)
    if (const int64_t known = ascii->glyph[c].load(std::memory_order_relaxed); known >= 0) return unsigned(known);
  std::lock_guard g(cache().ftLock);
  const unsigned index = FT_Get_Char_Index(static_cast<FT_Face>(ftFace), c);
  // Relaxed order is enough: the number stands alone, and threads racing here store the same
  // value.
  if (c < 128) ascii->glyph[c].store(index, std::memory_order_relaxed);
  return index;
}

// Looks in the lock-free ASCII table first, then in the shared map under ftLock, and loads the
// glyph last. In fixed mode or without a face, every character is aveCharWidth wide.
LONG SizedFont::Advance(char32_t c) const {
  if (fixedMetrics || !ftFace) return aveCharWidth;
  // A tab is measured as a space; this comes before the lookups so that both share one entry.
  if (c == '\t') c = ' ';
  if (c < 128)
    if (const int32_t known = ascii->advance[c].load(std::memory_order_relaxed); known >= 0) return known;
  std::lock_guard g(cache().ftLock);
  if (auto known = advances->find(c); known != advances->end()) {
    // The first measurement goes into the map only; the second request for an ASCII character
    // copies it to the table, and later ones skip the lock.
    if (c < 128) ascii->advance[c].store(int32_t(known->second), std::memory_order_relaxed);
    return known->second;
  }
  FT_Face f = static_cast<FT_Face>(ftFace);
  // One FT_Face serves every size of a family, so the size must be set again under the lock before
  // each load; another SizedFont may have changed it.
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(emPixels));
  FT_UInt gi = FT_Get_Char_Index(f, c);
  LONG adv = aveCharWidth;
  if (FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
    // FreeType gives advances in 1/64 pixel; adding 32 rounds to nearest, so 500 becomes 532 >> 6
    // = 8.
    adv = LONG((f->glyph->advance.x + 32) >> 6);
    // Bold was asked for but the matched face isn't bold: one pixel is added for thickened
    // strokes, as ResolveFont does for aveCharWidth.
    if (bold && !(f->style_flags & FT_STYLE_FLAG_BOLD)) ++adv;
  }
  // When loading fails, aveCharWidth is stored as the advance, so the load isn't tried again.
  advances->emplace(c, adv);
  return adv;
}

namespace {

// The device pixel height lf asks for on dc.
LONG DeviceFontHeight(const LOGFONTW& lf, const DC& dc) {
  LONG h = lf.lfHeight;
  LONG devH = std::abs(dc.ScaleY(h));
  // Height 0 means a default of 16 logical units, or 16 pixels if the DC's scale shrinks that to
  // nothing. Any other height that scales to 0 becomes 1, so callers can rely on a result of at
  // least 1.
  if (h == 0) devH = std::abs(dc.ScaleY(16)) ? std::abs(dc.ScaleY(16)) : 16;
  if (devH == 0) devH = 1;
  return devH;
}

}  // namespace

// The memo is renewed when the device height or the metrics mode changes, so one font used in turn
// on DCs of different scale resolves again at each switch. The sign of lfHeight isn't compared, so
// log must not change once the font is in use.
std::shared_ptr<const SizedFont> ResolveFont(Font& font, const DC& dc) {
  const LONG devH = DeviceFontHeight(font.log, dc);
  const bool fixed = g_fixed.load();
  std::lock_guard g(font.memoLock);
  if (!font.memo || font.memoHeight != devH || font.memoFixed != fixed) {
    font.memo = ResolveFont(font.log, dc);
    font.memoHeight = devH;
    font.memoFixed = fixed;
  }
  return font.memo;
}

// Finds or builds the cached entry for family, weight, slant, size and mode, then returns a
// separate copy carrying this request's own attributes.
std::shared_ptr<const SizedFont> ResolveFont(const LOGFONTW& lf, const DC& dc) {
  Cache& c = cache();
  bool fixed = g_fixed.load();
  LONG h = lf.lfHeight;
  LONG devH = DeviceFontHeight(lf, dc);
  bool cellHeight = h >= 0;  // positive: cell height; negative: character (em) height
  // Weight is reduced to two steps: FW_SEMIBOLD (600) and above is bold, everything below is
  // regular.
  FaceKey key{SubstituteFamily(Narrow(lf.lfFaceName), lf.lfPitchAndFamily), lf.lfWeight >= FW_SEMIBOLD,
              lf.lfItalic != 0};
  std::lock_guard g(c.lock);
  auto sk = std::make_tuple(key, cellHeight ? devH : -devH, fixed);
  auto it = c.sized.find(sk);
  std::shared_ptr<SizedFont> sf;
  if (it != c.sized.end()) {
    // The copy shares the advances and ascii tables through their shared_ptrs, so a width measured
    // through one copy serves them all.
    sf = std::make_shared<SizedFont>(*it->second);
  } else {
    LoadedFace& face = LoadFace(c, key);
    sf = std::make_shared<SizedFont>();
    sf->face = face.cairo;
    sf->ftFace = face.ft;
    sf->family = face.family.empty() ? key.family : face.family;
    sf->bold = key.bold;
    // Also taken when no face could be opened, so callers still get usable metrics. For H = 16:
    // ascent (64 + 2) / 5 = 13, descent 3, average width 17 / 2 = 8, or 9 for bold.
    if (fixed || !face.ft) {
      LONG H = devH;
      sf->height = H;
      sf->ascent = (H * 4 + 2) / 5;
      sf->descent = H - sf->ascent;
      sf->aveCharWidth = std::max<LONG>(1, (H + 1) / 2) + (key.bold ? 1 : 0);
      sf->maxCharWidth = sf->aveCharWidth;
      sf->emPixels = sf->ascent;
      sf->fixedMetrics = true;
    } else {
      std::lock_guard fg(c.ftLock);
      FT_Face f = face.ft;
      TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
      TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
      double upem = f->units_per_EM ? f->units_per_EM : 2048;
      double winAsc = os2 ? os2->usWinAscent : f->ascender;
      double winDesc = os2 ? os2->usWinDescent : -f->descender;
      // A cell height covers ascent plus descent, so the em is smaller. With 2048 units per em,
      // ascent 1854 and descent 434, a cell of 16 gives 16 * 2048 / 2288 = 14.3, so 14 pixels; a
      // request of -16 gives an em of 16.
      double em = cellHeight ? devH * upem / (winAsc + winDesc) : devH;
      LONG emPx = std::max<LONG>(1, LONG(std::lround(em)));
      // The scale uses the rounded em, so the metrics agree with the size the glyphs are loaded
      // at. In the example above, ascent rounds to 13 and descent to 3, giving height 16 and
      // internal leading 2.
      double scale = emPx / upem;
      sf->emPixels = emPx;
      sf->ascent = LONG(std::lround(winAsc * scale));
      sf->descent = LONG(std::lround(winDesc * scale));
      sf->height = sf->ascent + sf->descent;
      sf->internalLeading = std::max<LONG>(0, sf->height - emPx);
      if (hhea) {
        // The hhea line gap is reduced by whatever the Windows ascent and descent already add over
        // the hhea ones. hhea's Descender is negative below the baseline, so subtracting it adds.
        // A negative rest becomes 0.
        double gap = hhea->Line_Gap - ((winAsc + winDesc) - (hhea->Ascender - hhea->Descender));
        sf->externalLeading = std::max<LONG>(0, LONG(std::lround(gap * scale)));
      }
      sf->aveCharWidth = os2 && os2->xAvgCharWidth ? LONG(std::lround(os2->xAvgCharWidth * scale))
                                                   : LONG(std::lround(emPx / 2.0));
      sf->maxCharWidth = LONG(std::lround(f->max_advance_width * scale));
      if (key.bold && !(f->style_flags & FT_STYLE_FLAG_BOLD)) ++sf->aveCharWidth;
    }
    c.sized.emplace(sk, sf);
    // Copied once more so that the fields set below don't reach the cached entry, which later
    // requests with other underline or charset values start from.
    sf = std::make_shared<SizedFont>(*sf);
  }
  sf->italic = lf.lfItalic != 0;
  sf->underline = lf.lfUnderline != 0;
  sf->strikeOut = lf.lfStrikeOut != 0;
  sf->pitchAndFamily = lf.lfPitchAndFamily;
  sf->charSet = lf.lfCharSet;
  return sf;
}

LOGFONTA ToLogFontA(const LOGFONTW& w) {
  LOGFONTA a{};
  // The fields before lfFaceName are laid out alike in both structures; only the name needs
  // converting.
  std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));
  WideCharToMultiByte(CP_ACP, 0, w.lfFaceName, -1, a.lfFaceName, LF_FACESIZE, nullptr, nullptr);
  a.lfFaceName[LF_FACESIZE - 1] = 0;
  return a;
}

static LOGFONTW FromLogFontA(const LOGFONTA& a) {
  LOGFONTW w{};
  std::memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
  // One byte longer than the field and zeroed, so a caller's name that fills all of lfFaceName is
  // still terminated for the conversion.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, a.lfFaceName, LF_FACESIZE);
  MultiByteToWideChar(CP_ACP, 0, face, -1, w.lfFaceName, LF_FACESIZE);
  w.lfFaceName[LF_FACESIZE - 1] = 0;
  return w;
}

static void SetFace(LOGFONTW& lf, const char* face) {
  size_t i = 0;
  // Copies at most LF_FACESIZE - 1 characters and cuts off the rest, leaving room for the
  // terminator.
  for (; face[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = WCHAR(face[i]);
  lf.lfFaceName[i] = 0;
}

// Returns the object without a handle. Positive heights here are cell heights, negative ones em
// heights; SubstituteFamily later maps these Windows names to installed families.
std::shared_ptr<GdiObject> MakeStockFont(int index) {
  auto f = std::make_shared<Font>();
  LOGFONTW& lf = f->log;
  lf.lfCharSet = ANSI_CHARSET;
  switch (index) {
    case SYSTEM_FONT:
      lf.lfHeight = 16;
      lf.lfWeight = FW_BOLD;
      SetFace(lf, "System");
      break;
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      lf.lfHeight = -11;
      lf.lfWeight = FW_NORMAL;
      SetFace(lf, index == DEFAULT_GUI_FONT ? "MS Shell Dlg" : "MS Sans Serif");
      break;
    default:  // the fixed-pitch stock fonts
      lf.lfHeight = -13;
      lf.lfWeight = FW_NORMAL;
      lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      SetFace(lf, "Courier New");
      break;
  }
  return f;
}

}  // namespace win32::gdi

using namespace win32::gdi;

// Returns the previous mode so that a caller can put it back. Fonts already resolved notice the
// change at their next ResolveFont, because both the memo and the cache key include the mode.
bool SetFixedFontMetrics(bool on) { return g_fixed.exchange(on); }

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<Font>();
  f->log = *lf;
  // Guarantees a terminator whatever the caller passed; GetTextFaceW scans the stored name without
  // a bound and relies on it.
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  return Insert(f);
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w = FromLogFontA(*lf);
  return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline,
                  DWORD strike, DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality,
                  DWORD pitch, LPCWSTR face) {
  // The values must follow the member order of LOGFONTW. The empty braces zero the name, so a null
  // face leaves it empty and a long one still ends in zero.
  LOGFONTW lf{h, w, esc, orient, weight, BYTE(italic), BYTE(underline), BYTE(strike), BYTE(charset),
              BYTE(outPrec), BYTE(clipPrec), BYTE(quality), BYTE(pitch), {}};
  if (face)
    for (int i = 0; i + 1 < LF_FACESIZE && face[i]; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

// Reports the name the font was created with, not the installed family in its place. For "Arial",
// a null buffer gives 6, counting the terminator; a large buffer gives 5; and c = 4 stores "Ari"
// and gives 3.
int GetTextFaceW(HDC hdc, int c, LPWSTR name) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  const WCHAR* face = dc->st.font->log.lfFaceName;
  int n = 0;
  while (face[n]) ++n;
  if (!name) return n + 1;
  int k = 0;
  for (; k < n && k + 1 < c; ++k) name[k] = face[k];
  // With c of zero or less nothing may be written, not even the terminator.
  if (c > 0) name[k] = 0;
  return k;
}

// Enumeration -----------------------------------------------------------------------------------

namespace {

struct Script {
  BYTE charset;
  const char* name;
  char32_t probe;  // a character the charset needs
};
// A family counts as covering a charset when it has this one character, a cheap test in place of
// checking a whole code page. Charsets not listed here are not reported.
constexpr Script kScripts[] = {{ANSI_CHARSET, "Western", U'\u00E9'},
                               {EASTEUROPE_CHARSET, "Central European", U'\u0159'},
                               {RUSSIAN_CHARSET, "Cyrillic", U'\u0416'},
                               {GREEK_CHARSET, "Greek", U'\u03A9'},
                               {TURKISH_CHARSET, "Turkish", U'\u011F'},
                               {BALTIC_CHARSET, "Baltic", U'\u0173'}};

struct FamilyInfo {
  std::string name;
  std::string resolvesTo;
  bool fixedPitch = false;
  std::vector<BYTE> charsets;
};

// Merges all faces of a family into one entry, so its charsets are the union over its styles. The
// map makes the result sorted by name.
std::vector<FamilyInfo> Families() {
  std::map<std::string, FamilyInfo> out;
  FcPattern* pat = FcPatternCreate();
  // fontconfig returns only the properties named here, so anything read in the loop below must be
  // in this list.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_CHARSET, FC_SCALABLE, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  for (int i = 0; fs && i < fs->nfont; ++i) {
    FcChar8* fam = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch) continue;
    FcPatternGetBool(fs->fonts[i], FC_SCALABLE, 0, &scalable);
    if (!scalable) continue;
    FamilyInfo& info = out[reinterpret_cast<const char*>(fam)];
    info.name = info.resolvesTo = reinterpret_cast<const char*>(fam);
    int spacing = 0;
    if (FcPatternGetInteger(fs->fonts[i], FC_SPACING, 0, &spacing) == FcResultMatch)
      info.fixedPitch = spacing == FC_MONO;
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(fs->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch)
      for (const Script& s : kScripts)
        if (FcCharSetHasChar(cs, s.probe) &&
            std::find(info.charsets.begin(), info.charsets.end(), s.charset) == info.charsets.end())
          info.charsets.push_back(s.charset);
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  // The usual Windows names are offered too, with the coverage of the face standing in.
  for (const char* alias : {"Arial", "Courier New", "Microsoft Sans Serif", "MS Shell Dlg", "Tahoma",
                            "Times New Roman"}) {
    std::string target = SubstituteFamily(alias, 0);
    auto it = out.find(target);
    if (it == out.end() || out.count(alias)) continue;
    FamilyInfo info = it->second;
    info.name = alias;
    out[alias] = info;
  }
  std::vector<FamilyInfo> v;
  for (auto& [k, info] : out) {
    std::sort(info.charsets.begin(), info.charsets.end());
    // EnumFontFamiliesExW calls back once per charset, so a family matching no probe would
    // otherwise not be reported at all.
    if (info.charsets.empty()) info.charsets.push_back(ANSI_CHARSET);
    v.push_back(info);
  }
  return v;
}

}  // namespace

// Calls proc for each matching pair of family and charset: a family covering three charsets is
// reported three times under DEFAULT_CHARSET. An empty face name matches all families. The result
// is the last callback's value, 0 once a callback returns 0, or 1 if nothing matched.
int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lf, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
  auto dc = LookupDC(hdc);
  if (!dc || !lf || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string want = Narrow(lf->lfFaceName);
  int result = 1;
  for (const FamilyInfo& fam : Families()) {
    if (!want.empty() && Lower(fam.name) != Lower(want)) continue;
    for (BYTE cs : fam.charsets) {
      if (lf->lfCharSet != DEFAULT_CHARSET && cs != lf->lfCharSet) continue;
      ENUMLOGFONTEXW elf{};
      LOGFONTW& l = elf.elfLogFont;
      l.lfHeight = 16;
      l.lfWeight = FW_NORMAL;
      l.lfCharSet = cs;
      l.lfOutPrecision = OUT_TT_PRECIS;
      l.lfQuality = PROOF_QUALITY;
      l.lfPitchAndFamily = BYTE((fam.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) |
                                (fam.fixedPitch ? FF_MODERN : FF_SWISS));
      SetFace(l, fam.name.c_str());
      std::string full = fam.name;
      // Leaves the last element untouched, so the zeroed structure supplies the terminator;
      // elfStyle and elfScript rely on the same zeroing.
      for (size_t i = 0; i < full.size() && i + 1 < 64; ++i) elf.elfFullName[i] = WCHAR(full[i]);
      const char* style = "Regular";
      for (size_t i = 0; style[i]; ++i) elf.elfStyle[i] = WCHAR(style[i]);
      for (const Script& s : kScripts)
        if (s.charset == cs)
          for (size_t i = 0; s.name[i]; ++i) elf.elfScript[i] = WCHAR(s.name[i]);
      NEWTEXTMETRICW ntm{};
      // Resolved on the caller's DC, so the metrics are in its device pixels: the cell height of
      // 16 above grows with the DC's scale.
      auto sf = ResolveFont(l, *dc);
      ntm.tm.tmHeight = sf->height;
      ntm.tm.tmAscent = sf->ascent;
      ntm.tm.tmDescent = sf->descent;
      ntm.tm.tmInternalLeading = sf->internalLeading;
      ntm.tm.tmAveCharWidth = sf->aveCharWidth;
      ntm.tm.tmMaxCharWidth = sf->maxCharWidth;
      ntm.tm.tmWeight = FW_NORMAL;
      ntm.tm.tmCharSet = cs;
      // As on Windows, the pitch bit is set for variable-pitch fonts.
      ntm.tm.tmPitchAndFamily = BYTE((fam.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                     (fam.fixedPitch ? FF_MODERN : FF_SWISS));
      ntm.ntmSizeEM = 2048;
      // No font lock is held here, so the callback may itself create, measure or enumerate fonts.
      // elfLogFont is the first member of elf, which lets the callback cast the pointer to reach
      // the full name, style and script.
      result = proc(&elf.elfLogFont, &ntm.tm, TRUETYPE_FONTTYPE, lParam);
      if (!result) return 0;
    }
  }
  return result;
}
