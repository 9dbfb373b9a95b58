// The renderer's process-wide state: data directory, plain layout and font names, the counted
// font slots and the temporary-file settings. Everything here is guarded by one mutex; a
// conversion takes shared references to the fonts it uses, so a release while it runs cannot
// pull the glyphs away from under it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_fax.h"
#include "text_fax_internal.h"
#include "win32/byte_order.h"

namespace {

constexpr int kFontWidthMin = 16, kFontWidthMax = 80, kFontHeightMin = 20, kFontHeightMax = 100;
constexpr long kFontGlyphStart = 1690;

// A loaded font and the file it came from: a font is served only while its data directory is
// the current one, so that fonts of a directory given up (or gone) are never used for another.
struct TextFaxFontSlot {
  FaxFontRef font;
  std::string path;
  std::string root;
  int count = 0;
};

// Loads of a font group not yet released: those that loaded fonts and those that found no files
// and took nothing. A release gives back an empty load first, so that it never takes away the
// fonts of a load that has not been released.
struct TextFaxGroupUses {
  int loaded = 0;
  int empty = 0;
  // True when the release is to give back fonts.
  bool Release() {
    if (empty > 0) return --empty, false;
    if (loaded > 0) return --loaded, true;
    return false;
  }
};

struct TextFaxState {
  std::mutex mutex;
  std::string dataDir;
  bool layoutSet = false;
  TextFaxPlainLayout layout;
  std::string family;                        // "kvlu" or "kvco"; empty until the layout runs
  std::map<std::string, TextFaxFontSlot> body;  // by cut
  TextFaxFontSlot telex;
  int telexWidth = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> strip;
  int stripCount = 0;
  bool fontsAvailable = false;  // the files were found in dataDir
  TextFaxGroupUses oemUses, ansiUses, telexUses;
  TextFaxGroupUses largeUses;  // holders of the one load of the large group
};

TextFaxState& TextFaxGlobals() {
  static TextFaxState state;
  return state;
}

// The 22 body font cuts in the order of the data-file check.
const std::vector<std::string>& TextFaxBodyCuts() {
  static const std::vector<std::string> cuts = [] {
    std::vector<std::string> c;
    for (const char* w : {"16", "18", "20"})
      for (const char* s : {"", "f", "a", "fa"}) c.push_back(std::string(w) + s);
    for (const char* w : {"24", "27", "30", "32", "48"})
      for (const char* s : {"a", "fa"}) c.push_back(std::string(w) + s);
    return c;
  }();
  return cuts;
}

bool TextFaxIsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// CVL_SetTextToFaxLayout's work; the caller holds the mutex.
int TextFaxApplyLayout(TextFaxState& s, const char* face, int cellWidth, bool bold, int left,
                       int top, int width, int height, bool landscape) {
  s.family = (face && std::strcmp(face, "Courier New") == 0) ? "kvco" : "kvlu";
  const int w = (cellWidth == 16 || cellWidth == 20) ? cellWidth : 18;
  const int h = w == 16 ? 30 : w == 20 ? 38 : 34;
  const int k = 1728 / w, l = 2304 / h;
  if (left == 0) left = 5;
  if (top == 0) top = 2;
  if (width == 0) width = k - 12;
  if (height == 0) height = l - 4;
  if (left > k - 20) left = k - 20;
  if (width < 20) width = 20;
  if (left + width >= k) width = k - left;
  if (top > l - 12) top = l - 12;
  if (height < 12) height = 12;
  if (top + height >= l) height = l - top;
  s.layout.left = left * w;
  s.layout.top = top * h;
  s.layout.width = width * w;
  s.layout.height = height * h;
  s.layout.cellWidth = w;
  s.layout.lineHeight = h;
  s.layout.bold = bold;
  s.layout.landscape = landscape;
  s.layoutSet = true;
  return h;
}

void TextFaxEnsureLayout(TextFaxState& s) {
  if (!s.layoutSet) TextFaxApplyLayout(s, "", 0, false, 0, 0, 0, 0, false);
}

std::string TextFaxBodyPath(const TextFaxState& s, const std::string& cut) {
  return s.dataDir + s.family + cut + ".fnt";
}

// Raises a slot's count, loading the font on the first use and whenever it is wanted from
// another file than the one loaded (conversions running hold their own references to the old
// one). The caller holds the mutex.
int TextFaxAcquire(const TextFaxState& s, TextFaxFontSlot& slot, const std::string& path) {
  if (slot.count > 0 && slot.path == path) {
    ++slot.count;
    return CVL_OK;
  }
  auto font = std::make_shared<FaxFont>();
  const int rc = cvl_LoadFaxFontFile(path, *font);
  if (rc != CVL_OK) return rc;
  slot.font = std::move(font);
  slot.path = path;
  slot.root = s.dataDir;
  ++slot.count;
  return CVL_OK;
}

// The slot's font when it was loaded from the current data directory.
FaxFontRef TextFaxServed(const TextFaxState& s, const TextFaxFontSlot& slot) {
  return slot.count > 0 && slot.root == s.dataDir ? slot.font : nullptr;
}

void TextFaxRelease(TextFaxFontSlot& slot) {
  if (slot.count <= 0) {
    cvl_Trace(CVL_TRACE_WARN, 0, "text-to-fax font released more often than loaded");
    return;
  }
  if (--slot.count == 0) {
    slot.font.reset();
    slot.path.clear();
    slot.root.clear();
  }
}

// Loads the body fonts of a list of cuts; on a failure the ones loaded are released again.
int TextFaxAcquireCuts(TextFaxState& s, const std::vector<std::string>& cuts) {
  for (std::size_t n = 0; n < cuts.size(); ++n) {
    if (TextFaxAcquire(s, s.body[cuts[n]], TextFaxBodyPath(s, cuts[n])) != CVL_OK) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "cannot load font %s", TextFaxBodyPath(s, cuts[n]).c_str());
      for (std::size_t k = 0; k < n; ++k) TextFaxRelease(s.body[cuts[k]]);
      return CVL_ERR_FONT_GROUP;
    }
  }
  return CVL_OK;
}

void TextFaxReleaseCuts(TextFaxState& s, const std::vector<std::string>& cuts) {
  for (const auto& c : cuts) TextFaxRelease(s.body[c]);
}

const std::vector<std::string> kTextFaxOemCuts = {"16", "16f", "18", "18f", "20", "20f",
                                                  "24a", "24fa", "32a", "32fa"};
const std::vector<std::string> kTextFaxAnsiCuts = {"16a", "16fa", "18a", "18fa", "20a", "20fa"};
const std::vector<std::string> kTextFaxLargeCuts = {"24a", "24fa", "27a", "27fa",
                                                    "30a", "30fa", "48a", "48fa"};

// A group of fonts with the G3 coder tables in front.
int TextFaxLoadGroup(TextFaxState& s, std::initializer_list<const std::vector<std::string>*> lists) {
  if (FaxCoderStart(CVL_FRM_BMP, CVL_FRM_FG3) != CVL_OK) return CVL_ERR_FONT_GROUP;
  std::vector<const std::vector<std::string>*> done;
  for (const auto* l : lists) {
    if (TextFaxAcquireCuts(s, *l) != CVL_OK) {
      for (const auto* d : done) TextFaxReleaseCuts(s, *d);
      FaxCoderStop(CVL_FRM_BMP, CVL_FRM_FG3);
      return CVL_ERR_FONT_GROUP;
    }
    done.push_back(l);
  }
  return CVL_OK;
}

void TextFaxReleaseGroup(TextFaxState& s,
                         std::initializer_list<const std::vector<std::string>*> lists) {
  for (const auto* l : lists) TextFaxReleaseCuts(s, *l);
  FaxCoderStop(CVL_FRM_BMP, CVL_FRM_FG3);
}

}  // namespace

int cvl_LoadFaxFontFile(const std::string& path, FaxFont& font) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return CVL_ERR_OPEN;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  std::uint8_t size[4];
  if (std::fseek(f, 86, SEEK_SET) != 0 || std::fread(size, 1, 4, f) != 4) return CVL_ERR_READ;
  const int width = static_cast<std::int16_t>(win32::GetLe16(size));
  const int height = static_cast<std::int16_t>(win32::GetLe16(size + 2));
  if (width < kFontWidthMin || width > kFontWidthMax || height < kFontHeightMin ||
      height > kFontHeightMax)
    return CVL_ERR_FONT_SIZE;
  const int strips = (width + 7) / 8;
  const std::size_t record = static_cast<std::size_t>(strips + 1) * height;
  std::vector<std::uint8_t> raw(record * 256);
  if (std::fseek(f, kFontGlyphStart, SEEK_SET) != 0 || std::fread(raw.data(), 1, raw.size(), f) != raw.size())
    return CVL_ERR_READ;
  font.width = static_cast<std::uint16_t>(width);
  font.height = static_cast<std::uint16_t>(height);
  font.strips = static_cast<std::uint16_t>(strips);
  font.reduced = 0;
  const std::size_t kept = static_cast<std::size_t>(strips) * height;
  font.glyphs.resize(kept * 256);
  // The record's last strip is not used; every byte is inverted so that a clear bit is ink.
  for (int g = 0; g < 256; ++g)
    for (std::size_t k = 0; k < kept; ++k)
      font.glyphs[g * kept + k] = static_cast<std::uint8_t>(~raw[g * record + k]);
  return CVL_OK;
}

TextFaxPlainLayout cvl_TextFaxPlainLayout() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  TextFaxEnsureLayout(s);
  return s.layout;
}

FaxFontRef cvl_TextFaxFont(const std::string& cut) {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (cut == "tlx") return TextFaxServed(s, s.telex);
  auto it = s.body.find(cut);
  return it == s.body.end() ? nullptr : TextFaxServed(s, it->second);
}

std::shared_ptr<const std::vector<std::uint8_t>> cvl_TextFaxTelexStrip() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  return s.strip;
}

std::string cvl_TextFaxCut(int cellWidth, bool bold, int textKind) {
  const int w = cellWidth == 16 ? 16 : cellWidth == 18 ? 18 : 20;
  return std::to_string(w) + (bold ? "f" : "") + (textKind == CVL_TEXT_ANSI ? "a" : "");
}

int CVL_SetTextToFaxLayout(const char* faceName, int cellWidth, bool bold, int leftMargin,
                           int topMargin, int textWidth, int textHeight, bool landscape) {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  return TextFaxApplyLayout(s, faceName, cellWidth, bold, leftMargin, topMargin, textWidth,
                            textHeight, landscape);
}

void cvl_SetTextToFaxDataDir(const char* path) {
  if (!path || std::strlen(path) >= 510) return;
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  const std::string dir = std::string(path) + "/";
  // The files found belong to the old directory: the new one is checked again before use.
  if (dir != s.dataDir) s.fontsAvailable = false;
  s.dataDir = dir;
}

std::string cvl_GetTextToFaxDataDir() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  return s.dataDir;
}

int cvl_CheckTextToFaxFiles(CVL_FILELIST& missing) {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  TextFaxEnsureLayout(s);
  std::vector<std::string> paths;
  for (const auto& cut : TextFaxBodyCuts()) paths.push_back(TextFaxBodyPath(s, cut));
  for (const char* name : {"kvttx.fnt", "kvtlx16.fnt", "kvtlx18.fnt", "kvtlx20.fnt", "kvtelex.bmp",
                           "ph_germ.inf", "ph_germ.dat"})
    paths.push_back(s.dataDir + name);
  bool all = true;
  for (const auto& p : paths) {
    if (TextFaxIsFile(p)) continue;
    all = false;
    missing.push_back(cvl_MakeFileSpec(p.c_str(), "", 0));
  }
  s.fontsAvailable = all;
  if (!all) return CVL_ERR_FILES_MISSING;
  return CVL_OK;
}

int cvl_LoadTelexFont() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.fontsAvailable) return ++s.telexUses.empty, CVL_OK;
  TextFaxEnsureLayout(s);
  if (FaxCoderStart(CVL_FRM_BMP, CVL_FRM_FG3) != CVL_OK) return CVL_ERR_FONT_GROUP;
  // One slot: the font of the layout's cell width, loaded by the first user.
  const int width = s.telex.count > 0 ? s.telexWidth : s.layout.cellWidth;
  int rc = TextFaxAcquire(s, s.telex, s.dataDir + "kvtlx" + std::to_string(width) + ".fnt");
  if (rc == CVL_OK) {
    s.telexWidth = width;
    if (s.stripCount > 0) {
      ++s.stripCount;
    } else {
      auto strip = std::make_shared<std::vector<std::uint8_t>>(kTextFaxStripWidthBytes *
                                                               kTextFaxStripRows);
      std::FILE* f = std::fopen((s.dataDir + "kvtelex.bmp").c_str(), "rb");
      const bool ok = f && std::fseek(f, 62, SEEK_SET) == 0 &&
                      std::fread(strip->data(), 1, strip->size(), f) == strip->size();
      if (f) std::fclose(f);
      if (ok) {
        s.strip = std::move(strip);
        s.stripCount = 1;
      } else {
        TextFaxRelease(s.telex);
        rc = CVL_ERR_READ;
      }
    }
  }
  if (rc != CVL_OK) {
    FaxCoderStop(CVL_FRM_BMP, CVL_FRM_FG3);
    cvl_Trace(CVL_TRACE_ERROR, 0, "cannot load the telex font (%d)", rc);
  } else {
    ++s.telexUses.loaded;
  }
  return rc;
}

void cvl_ReleaseTelexFont() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.telexUses.Release() || s.telex.count <= 0) return;
  TextFaxRelease(s.telex);
  if (s.stripCount > 0 && --s.stripCount == 0) s.strip.reset();
  FaxCoderStop(CVL_FRM_BMP, CVL_FRM_FG3);
}

int cvl_LoadOemFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.fontsAvailable) return ++s.oemUses.empty, CVL_OK;
  const int rc = TextFaxLoadGroup(s, {&kTextFaxOemCuts});
  if (rc == CVL_OK) ++s.oemUses.loaded;
  return rc;
}

// Releases only what a load took: nothing for a load that found no files.
void cvl_ReleaseOemFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.oemUses.Release()) return;
  TextFaxReleaseGroup(s, {&kTextFaxOemCuts});
}

int cvl_LoadAnsiFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.fontsAvailable) return ++s.ansiUses.empty, CVL_OK;
  const int rc = TextFaxLoadGroup(s, {&kTextFaxAnsiCuts, &kTextFaxOemCuts});
  if (rc == CVL_OK) ++s.ansiUses.loaded;
  return rc;
}

void cvl_ReleaseAnsiFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.ansiUses.Release()) return;
  TextFaxReleaseGroup(s, {&kTextFaxAnsiCuts, &kTextFaxOemCuts});
}

// The large group is loaded once and shared: later loads only count another holder, and the
// fonts are given back when the last holder releases them (not at the first release).
int cvl_LoadLargeFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.fontsAvailable) return ++s.largeUses.empty, CVL_OK;
  if (s.largeUses.loaded > 0) return ++s.largeUses.loaded, CVL_OK;
  const int rc = TextFaxLoadGroup(s, {&kTextFaxOemCuts, &kTextFaxLargeCuts});
  if (rc == CVL_OK) ++s.largeUses.loaded;
  return rc;
}

void cvl_ReleaseLargeFonts() {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!s.largeUses.Release() || s.largeUses.loaded > 0) return;
  TextFaxReleaseGroup(s, {&kTextFaxOemCuts, &kTextFaxLargeCuts});
}

int cvl_TextFaxFontUseCount(const char* cut) {
  auto& s = TextFaxGlobals();
  std::lock_guard lock(s.mutex);
  if (!cut) return -1;
  if (std::strcmp(cut, "tlx") == 0) return s.telex.count;
  const auto& cuts = TextFaxBodyCuts();
  if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) return -1;
  auto it = s.body.find(cut);
  return it == s.body.end() ? 0 : it->second.count;
}
