// The points matrix and its path search, the rating of document lists, and the conversion of a
// list of documents one or two direct steps at a time.
#include "richcvl/convert_graph.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/convert_setup.h"
#include "richcvl/fax_convert.h"
#include "richcvl/mime_mail.h"
#include "richcvl/text_pages.h"

namespace {

constexpr int kGraphRows = static_cast<int>(CVL_FORMAT_ROWS);

// The points matrix. Entries are atomics: the set-up may add edges while conversions search, and
// every search clears the same few entries (an idempotent store).
struct GraphMatrix {
  // One flat array indexed by from * kGraphRows + to. 0 means that there is no direct converter.
  // At() does not check its arguments, so rows that come from a caller go through GraphValidRow
  // first.
  std::array<std::atomic<std::int32_t>, kGraphRows * kGraphRows> points{};
  std::atomic<std::int32_t>& At(int from, int to) { return points[static_cast<std::size_t>(from * kGraphRows + to)]; }
};

// One direct conversion. `from` and `to` are format masks, not matrix rows; GraphPoints translates
// them when it fills the matrix.
struct GraphEdge {
  std::uint32_t from;
  std::uint32_t to;
  std::int32_t points;
};

// Direct converters and their quality in percent.
constexpr GraphEdge kGraphEdges[] = {
    {CVL_MSK_PMF, CVL_MSK_EML, 93},
    {CVL_MSK_EML, CVL_MSK_PMF, 94},
    {CVL_MSK_TLX, CVL_MSK_ASC, 90}, {CVL_MSK_TLX, CVL_MSK_TXT, 90}, {CVL_MSK_TLX, CVL_MSK_FG3, 58},
    {CVL_MSK_TLX, CVL_MSK_FG4, 60}, {CVL_MSK_TLX, CVL_MSK_AS7, 70}, {CVL_MSK_TLX, CVL_MSK_DCX, 60},
    {CVL_MSK_TLX, CVL_MSK_TG3, 58}, {CVL_MSK_TLX, CVL_MSK_TG4, 60},
    {CVL_MSK_ASC, CVL_MSK_TLX, 30}, {CVL_MSK_ASC, CVL_MSK_TXT, 99}, {CVL_MSK_ASC, CVL_MSK_FG3, 83},
    {CVL_MSK_ASC, CVL_MSK_FG4, 85}, {CVL_MSK_ASC, CVL_MSK_AS7, 60}, {CVL_MSK_ASC, CVL_MSK_DCX, 85},
    {CVL_MSK_ASC, CVL_MSK_MIT, 99}, {CVL_MSK_ASC, CVL_MSK_TG3, 83}, {CVL_MSK_ASC, CVL_MSK_TG4, 85},
    {CVL_MSK_TXT, CVL_MSK_TLX, 30}, {CVL_MSK_TXT, CVL_MSK_ASC, 99}, {CVL_MSK_TXT, CVL_MSK_FG3, 83},
    {CVL_MSK_TXT, CVL_MSK_FG4, 85}, {CVL_MSK_TXT, CVL_MSK_AS7, 60}, {CVL_MSK_TXT, CVL_MSK_DCX, 85},
    {CVL_MSK_TXT, CVL_MSK_MIT, 98}, {CVL_MSK_TXT, CVL_MSK_TG3, 83}, {CVL_MSK_TXT, CVL_MSK_TG4, 85},
    {CVL_MSK_FG3, CVL_MSK_FG4, 95}, {CVL_MSK_FG3, CVL_MSK_DCX, 95}, {CVL_MSK_FG3, CVL_MSK_BMP, 40},
    {CVL_MSK_FG3, CVL_MSK_BMP_COL, 30}, {CVL_MSK_FG3, CVL_MSK_TIF, 40}, {CVL_MSK_FG3, CVL_MSK_JPG, 31},
    {CVL_MSK_FG3, CVL_MSK_TIF_MUL, 41}, {CVL_MSK_FG3, CVL_MSK_TG3, 95}, {CVL_MSK_FG3, CVL_MSK_TG4, 90},
    {CVL_MSK_FG4, CVL_MSK_FG3, 90}, {CVL_MSK_FG4, CVL_MSK_DCX, 95}, {CVL_MSK_FG4, CVL_MSK_BMP, 40},
    {CVL_MSK_FG4, CVL_MSK_BMP_COL, 30}, {CVL_MSK_FG4, CVL_MSK_TIF, 40}, {CVL_MSK_FG4, CVL_MSK_JPG, 31},
    {CVL_MSK_FG4, CVL_MSK_TIF_MUL, 41}, {CVL_MSK_FG4, CVL_MSK_TG3, 90}, {CVL_MSK_FG4, CVL_MSK_TG4, 95},
    {CVL_MSK_WAV, CVL_MSK_PCM, 94}, {CVL_MSK_WAV, CVL_MSK_G721, 90}, {CVL_MSK_WAV, CVL_MSK_WAV_A, 95},
    {CVL_MSK_WAV, CVL_MSK_WAV_MU, 90}, {CVL_MSK_WAV, CVL_MSK_WAV_16, 98},
    {CVL_MSK_PCM, CVL_MSK_WAV, 94}, {CVL_MSK_PCM, CVL_MSK_WAV_A, 95}, {CVL_MSK_PCM, CVL_MSK_WAV_MU, 90},
    {CVL_MSK_AS7, CVL_MSK_TLX, 30}, {CVL_MSK_AS7, CVL_MSK_ASC, 98}, {CVL_MSK_AS7, CVL_MSK_TXT, 98},
    {CVL_MSK_AS7, CVL_MSK_FG3, 83}, {CVL_MSK_AS7, CVL_MSK_FG4, 85}, {CVL_MSK_AS7, CVL_MSK_DCX, 95},
    {CVL_MSK_AS7, CVL_MSK_MIT, 98}, {CVL_MSK_AS7, CVL_MSK_TG3, 83}, {CVL_MSK_AS7, CVL_MSK_TG4, 85},
    {CVL_MSK_DCX, CVL_MSK_FG3, 93}, {CVL_MSK_DCX, CVL_MSK_FG4, 95}, {CVL_MSK_DCX, CVL_MSK_TG3, 90},
    {CVL_MSK_DCX, CVL_MSK_TG4, 92},
    {CVL_MSK_BMP, CVL_MSK_FG3, 90}, {CVL_MSK_BMP, CVL_MSK_FG4, 90}, {CVL_MSK_BMP, CVL_MSK_TG3, 91},
    {CVL_MSK_BMP, CVL_MSK_TG4, 91},
    {CVL_MSK_TIF, CVL_MSK_FG3, 90}, {CVL_MSK_TIF, CVL_MSK_FG4, 90},
    {CVL_MSK_MIT, CVL_MSK_ASC, 60}, {CVL_MSK_MIT, CVL_MSK_TXT, 90}, {CVL_MSK_MIT, CVL_MSK_AS7, 30},
    {CVL_MSK_JPG, CVL_MSK_BIN, 98},
    {CVL_MSK_TIF_MUL, CVL_MSK_FG3, 90}, {CVL_MSK_TIF_MUL, CVL_MSK_FG4, 90},
    {CVL_MSK_WAV_A, CVL_MSK_WAV, 95}, {CVL_MSK_WAV_A, CVL_MSK_PCM, 96}, {CVL_MSK_WAV_A, CVL_MSK_G721, 90},
    {CVL_MSK_WAV_A, CVL_MSK_WAV_MU, 96},
    {CVL_MSK_TG3, CVL_MSK_FG3, 95}, {CVL_MSK_TG3, CVL_MSK_FG4, 90}, {CVL_MSK_TG3, CVL_MSK_DCX, 95},
    {CVL_MSK_TG3, CVL_MSK_BMP, 40}, {CVL_MSK_TG3, CVL_MSK_BMP_COL, 30}, {CVL_MSK_TG3, CVL_MSK_TIF, 40},
    {CVL_MSK_TG3, CVL_MSK_JPG, 31}, {CVL_MSK_TG3, CVL_MSK_TIF_MUL, 41}, {CVL_MSK_TG3, CVL_MSK_TG4, 95},
    {CVL_MSK_TG4, CVL_MSK_FG3, 90}, {CVL_MSK_TG4, CVL_MSK_FG4, 95}, {CVL_MSK_TG4, CVL_MSK_DCX, 95},
    {CVL_MSK_TG4, CVL_MSK_BMP, 40}, {CVL_MSK_TG4, CVL_MSK_BMP_COL, 30}, {CVL_MSK_TG4, CVL_MSK_TIF, 40},
    {CVL_MSK_TG4, CVL_MSK_JPG, 31}, {CVL_MSK_TG4, CVL_MSK_TIF_MUL, 41}, {CVL_MSK_TG4, CVL_MSK_TG3, 90},
    {CVL_MSK_WAV_C, CVL_MSK_G721, 90},
    {CVL_MSK_WAV_MU, CVL_MSK_WAV, 95}, {CVL_MSK_WAV_MU, CVL_MSK_G721, 90}, {CVL_MSK_WAV_MU, CVL_MSK_WAV_A, 96},
    {CVL_MSK_RTF, CVL_MSK_FG3, 85}, {CVL_MSK_RTF, CVL_MSK_FG4, 87}, {CVL_MSK_RTF, CVL_MSK_MIT, 89},
    {CVL_MSK_RTF, CVL_MSK_TG3, 85}, {CVL_MSK_RTF, CVL_MSK_TG4, 87},
    {CVL_MSK_WAV_16, CVL_MSK_WAV, 98}, {CVL_MSK_WAV_16, CVL_MSK_G721, 90},
    {CVL_MSK_WAV_16, CVL_MSK_WAV_A, 95}, {CVL_MSK_WAV_16, CVL_MSK_WAV_MU, 90},
};

// Builds the matrix on the first call; the language makes that initialisation safe between
// threads. The matrix is never deleted, so it stays usable while other static objects are
// destroyed at exit.
GraphMatrix& GraphPoints() {
  static GraphMatrix* matrix = [] {
    auto* m = new GraphMatrix;
    // A format reaches itself with 100 points, which ConvertDocument takes as "pass the file on
    // unchanged".
    for (int r = 0; r < kGraphRows; ++r) m->At(r, r).store(100, std::memory_order_relaxed);
    for (const GraphEdge& e : kGraphEdges)
      m->At(cvl_FormatRowByMask(e.from), cvl_FormatRowByMask(e.to)).store(e.points, std::memory_order_relaxed);
    return m;
  }();
  return *matrix;
}

bool GraphValidRow(int row) { return row >= 0 && row < kGraphRows; }

// The run-time edges that no path search may use: BIN and JPG to the fax formats, BIN to text.
void GraphClearPrintingEdges() {
  // Runs at the start of each search in cvl_BestConversion and removes the edges for good, not
  // just for that search. If they stayed, a run-time edge from BIN to FG3 would also open the path
  // JPG to BIN to FG3, as JPG to BIN is in the table with 98.
  GraphMatrix& m = GraphPoints();
  const int bin = cvl_FormatRowByMask(CVL_MSK_BIN), jpg = cvl_FormatRowByMask(CVL_MSK_JPG);
  for (std::uint32_t fax : {CVL_MSK_FG3, CVL_MSK_FG4, CVL_MSK_TG3, CVL_MSK_TG4}) {
    m.At(bin, cvl_FormatRowByMask(fax)).store(0, std::memory_order_relaxed);
    m.At(jpg, cvl_FormatRowByMask(fax)).store(0, std::memory_order_relaxed);
  }
  m.At(bin, cvl_FormatRowByMask(CVL_MSK_TXT)).store(0, std::memory_order_relaxed);
  m.At(bin, cvl_FormatRowByMask(CVL_MSK_ASC)).store(0, std::memory_order_relaxed);
}

bool GraphIsFaxTarget(std::uint32_t mask) { return (mask & CVL_GRP_FAX_TARGETS) != 0; }

bool GraphIsPlainText(std::uint32_t mask) { return (mask & CVL_GRP_PLAIN_TEXT) != 0; }

bool GraphIsText(std::uint32_t mask) { return (mask & CVL_GRP_TEXT) != 0; }

bool GraphEndsWithNoCase(const char* text, const char* tail) {
  const std::size_t n = std::strlen(text), k = std::strlen(tail);
  // The length is compared first; for a name shorter than the tail the pointer would otherwise
  // fall before its start.
  return n >= k && strcasecmp(text + n - k, tail) == 0;
}

// Names a new file from the template and creates it empty, so that no later name taken from the
// same template (in this thread or another) can be the same.
int GraphReserveName(const char* tmpl, const char* extension, std::string& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!CVL_GetFilename(out, tmpl, extension, 1)) return CVL_ERR_TEMPLATE;
    // The "x" makes fopen fail if the file exists, so testing for the name and taking it are one
    // step. The caller owns the empty file from here on and must remove it when its work fails.
    std::FILE* f = std::fopen(out.c_str(), "wbx");
    if (f) {
      std::fclose(f);
      return CVL_OK;
    }
    if (errno != EEXIST) break;  // taken meanwhile: look again
  }
  out.clear();
  return CVL_ERR_TEMPLATE;
}

// Deletes the files but leaves the list as it is. It serves to clear away partial output and
// intermediate files.
void GraphRemoveFiles(const CVL_FILELIST& files) {
  for (const CVL_FILESPEC& f : files)
    if (f.path[0]) std::remove(f.path);
}

// Merges the entries of one fax format into one fax at the end of the list; `mayDelete` says
// which merged files are this library's own to delete.
template <typename MayDelete>
int GraphMergeFaxes(CVL_FILELIST& files, std::uint32_t faxMask, const char* tmpl, MayDelete mayDelete) {
  // Both halves keep their order, but the merged fax goes behind the rest: fax a, text b, fax c
  // becomes text b, fax a+c.
  CVL_FILELIST merged, others;
  for (const CVL_FILESPEC& f : files) (f.format & faxMask ? merged : others).push_back(f);
  if (merged.size() < 2) return CVL_OK;
  // An entry may carry several format bits; the merge needs a first entry that is exactly this
  // format. The list is still unchanged at this point.
  if (merged[0].format != faxMask) return CVL_ERR_NO_MATCH;
  CVL_FILELIST out;
  const int rc = tif_Convert(merged, out, tmpl, faxMask, nullptr, nullptr, false);
  // Anything but exactly one output file counts as failure. The output is then deleted, and the
  // caller's list and files stay as they were.
  if (rc != CVL_OK || out.size() != 1) {
    GraphRemoveFiles(out);
    return rc != CVL_OK ? rc : CVL_ERR_NO_MATCH;
  }
  // The sources go only after the merge has succeeded, and only those that the caller's rule
  // releases.
  for (const CVL_FILESPEC& f : merged)
    if (mayDelete(f)) std::remove(f.path);
  out[0].format = faxMask;
  others.push_back(out[0]);
  files = std::move(others);
  return CVL_OK;
}

}  // namespace

// For a mask with several bits the lowest matching row wins. A mask without a known format also
// gives 0, which cannot be told apart from row 0.
int cvl_FormatRow(std::uint32_t mask) {
  for (int r = 0; r < kGraphRows; ++r)
    if (mask & cvl_FormatMaskByRow(static_cast<unsigned>(r))) return r;
  return 0;
}

// Rows out of range give 0, the same as "no converter", so path searches need no separate error
// case.
int cvl_DirectPoints(int fromRow, int toRow) {
  if (!GraphValidRow(fromRow) || !GraphValidRow(toRow)) return 0;
  return GraphPoints().At(fromRow, toRow).load(std::memory_order_relaxed);
}

// Relaxed ordering is enough because each entry stands alone and no other data is published
// through it.
void cvl_SetDirectPoints(int fromRow, int toRow, int points) {
  if (!GraphValidRow(fromRow) || !GraphValidRow(toRow)) return;
  GraphPoints().At(fromRow, toRow).store(points, std::memory_order_relaxed);
}

// Finds a conversion of one or two steps. A direct converter wins even when a detour scores
// higher: TLX to FG3 gives its direct 58, although going through ASC would give 90 * 83 / 100 =
// 74. `via` is the row of the middle format, or -1 for a direct conversion and when there is none.
int cvl_ConversionPoints(int fromRow, int toRow, int* via) {
  if (via) *via = -1;
  const int direct = cvl_DirectPoints(fromRow, toRow);
  if (direct != 0) return direct;
  if (!GraphValidRow(fromRow) || !GraphValidRow(toRow)) return 0;
  int best = 0;
  for (int i = 0; i < kGraphRows; ++i) {
    if (i == fromRow || i == toRow) continue;
    const int a = cvl_DirectPoints(fromRow, i), b = cvl_DirectPoints(i, toRow);
    if (a == 0 || b == 0) continue;
    // The qualities multiply and are rounded down. With the table's values DCX to TIF has no
    // direct edge and goes through FG4: 95 * 40 / 100 = 38, ahead of 37 through FG3.
    const int p = a * b / 100;
    if (p > best) {
      best = p;
      if (via) *via = i;
    }
  }
  return best;
}

// Tries each source format in the mask against each target format and reports the pair with the
// most points. Without any path it returns 0, with both chosen masks 0 and `via` -1. On equal
// points the pair found first stays, so lower rows are preferred.
int cvl_BestConversion(std::uint32_t sources, std::uint32_t targets, std::uint32_t* chosenSource,
                       std::uint32_t* chosenTarget, int* via, const char* name) {
  if (via) *via = -1;
  // Mail is not converted by the matrix. It scores 100 when the targets include all of the
  // source's bits and 0 otherwise, and the chosen masks are then the whole input masks rather than
  // single formats.
  if (sources & CVL_MSK_EML) {
    const int points = (targets & sources) == sources ? 100 : 0;
    if (chosenSource) *chosenSource = sources;
    if (chosenTarget) *chosenTarget = targets;
    return points;
  }
  GraphClearPrintingEdges();
  // Mail as a target is produced from a whole list in GraphListJob::Run, so the PMF to EML edge
  // must not be picked for a single document.
  targets &= ~CVL_MSK_EML;
  int best = 0;
  std::uint32_t bestSource = 0, bestTarget = 0;
  for (int s = 0; s < kGraphRows; ++s) {
    const std::uint32_t sm = cvl_FormatMaskByRow(static_cast<unsigned>(s));
    if (!(sources & sm)) continue;
    for (int t = 0; t < kGraphRows; ++t) {
      const std::uint32_t tm = cvl_FormatMaskByRow(static_cast<unsigned>(t));
      if (!(targets & tm)) continue;
      int step = -1;
      const int p = cvl_ConversionPoints(s, t, &step);
      if (p > best) {
        best = p;
        bestSource = sm;
        bestTarget = tm;
        // Has to change together with the best pair: a direct conversion that overtakes a two-step
        // one must set it back to -1.
        if (via) *via = step;
      }
    }
  }
  if (chosenSource) *chosenSource = bestSource;
  if (chosenTarget) *chosenTarget = bestTarget;
  cvl_Trace(CVL_TRACE_INFO2, 0, "Best conversion of %s: %d points (%x -> %x)", name ? name : "",
            best, bestSource, bestTarget);
  return best;
}

// Rates a whole list as the product of its documents' qualities: 90 and 83 give 74. An empty list
// gives 0.
int cvl_ListPoints(const CVL_FILELIST& files, std::uint32_t targets, bool wholeDocuments) {
  if (files.empty()) return 0;
  double product = 1.0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const CVL_FILESPEC& f = files[i];
    int points;
    // An entry counts as an attachment when it is not the first or when it carries the flag. With
    // `wholeDocuments` and BIN among the targets, a mail or a PS document named .pdf then scores
    // 100, since it can be handed over as it is.
    const bool later = i > 0 || (f.flags & PMF_FLAG_ATTACHMENT);
    const bool whole = (f.format & CVL_MSK_EML) ||
                       ((f.format & CVL_MSK_PS) && GraphEndsWithNoCase(f.name, ".pdf"));
    if (later && whole && wholeDocuments && (targets & CVL_MSK_BIN)) {
      points = 100;
    } else {
      points = cvl_BestConversion(f.format, targets, nullptr, nullptr, nullptr,
                                  f.name[0] ? f.name : f.path);
    }
    if (points == 0) {
      const bool alternative = (f.flags & PMF_FLAG_ALTERNATIVE) != 0;
      const bool afterAlternative = i > 0 && (files[i - 1].flags & PMF_FLAG_ALTERNATIVE) != 0;
      // An alternative that cannot be converted does not spoil the list, and neither does the
      // unflagged entry that ends a run of alternatives while the product is above 0. Any other 0
      // makes the product 0 for good.
      if (alternative || (afterAlternative && product > 0)) continue;
    }
    product *= points / 100.0;
  }
  // Products of whole percentages are meant exactly (0.83 x 100 is 83, not 82.999...).
  const int result = static_cast<int>(product * 100.0 + 1e-9);
  // 0 is kept for "impossible". Four documents of 30 points give 0.81, which would round down to 0
  // and is reported as 1.
  return result == 0 && product > 0 ? 1 : result;
}

// Tells whether a text file is as good as empty: at most 35 bytes long, with nothing but blanks,
// CR and LF among its first ten. A file of no bytes is empty too; one that cannot be opened is not
// reported as empty. A tab counts as text, and 0xA0 is a blank only for TXT.
bool cvl_NoTextData(const char* path, std::uint32_t formatMask) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  bool empty = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && size <= 35 && std::fseek(f, 0, SEEK_SET) == 0) {
      empty = true;
      for (int n = 0; n < 10 && empty; ++n) {
        const int c = std::fgetc(f);
        if (c == EOF) break;
        const bool blank = c == '\r' || c == '\n' || c == ' ' ||
                           (c == 0xA0 && (formatMask & CVL_MSK_TXT));
        empty = blank;
      }
    }
  }
  std::fclose(f);
  return empty;
}

// Gives the part after the last dot without the dot, if it has at most four characters: "a.jpeg"
// gives "jpeg", "a.backup" gives nothing.
std::string cvl_GetExtension(const char* name) {
  if (!name) return {};
  const char* dot = std::strrchr(name, '.');
  if (!dot || std::strlen(dot + 1) > 4) return {};
  return dot + 1;
}

std::string cvl_ReplaceExtension(const char* name, const char* extension) {
  std::string out = name ? name : "";
  const std::size_t dot = out.rfind('.');
  const std::size_t sep = cvl_LastSeparator(out.c_str());
  // Cuts the old extension only if the dot belongs to the last path component and at most five
  // characters follow. "scan.tif" becomes "scan.FAX", while "report.version2" keeps its ending and
  // becomes "report.version2.FAX".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep) && out.size() - dot - 1 <= 5)
    out.erase(dot);
  out += '.';
  out += extension ? extension : "";
  return out;
}

// Accepts both kinds of slash and takes the later one. No separator and a null path both give
// npos.
std::size_t cvl_LastSeparator(const char* path) {
  if (!path) return std::string::npos;
  const char* a = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  const char* last = a > b ? a : b;
  return last ? static_cast<std::size_t>(last - path) : std::string::npos;
}

// One direct step for the first entry of `sources`; further entries are ignored. Between the TIFF
// groups tif_Convert does the work and may make several files, otherwise cvl_ConvertFile fills one
// reserved file. Entries are added to `results` only on success, and files made before a failure
// are deleted.
int CVL_XConvertSingle(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t target,
                       const char* tmpl, const void* options, bool render) {
  if (!CVL_Initstandard()) return CVL_ERR_INIT;
  if (sources.empty()) return CVL_ERR_NO_MATCH;
  const CVL_FILESPEC& src = sources[0];

  if ((src.format & CVL_GRP_TIFF_SOURCES) && (target & CVL_GRP_TIFF_TARGETS)) {
    CVL_FILELIST one = {src}, made;
    // The options record is not a page selection: every page is converted.
    const int rc = tif_Convert(one, made, tmpl, target, nullptr, nullptr, render);
    if (rc != CVL_OK) {
      GraphRemoveFiles(made);
      return rc;
    }
    for (CVL_FILESPEC& m : made) {
      m.flags = src.flags;
      // The display name follows the source's name but takes the extension of the file really
      // made. A source without a name gives results without one.
      if (src.name[0]) cvl_SetText(m.name, cvl_ReplaceExtension(src.name, cvl_GetExtension(m.path).c_str()).c_str());
      results.push_back(m);
    }
    return CVL_OK;
  }
  // The same kind of pairs that GraphClearPrintingEdges takes out of the matrix. They are refused
  // here too because callers can reach this function without a search, and before a file name is
  // reserved.
  if ((src.format & (CVL_MSK_BIN | CVL_MSK_JPG)) &&
      (target & (std::uint32_t{CVL_GRP_FAX_TARGETS} | CVL_MSK_ASC | CVL_MSK_TXT)))
    return CVL_ERR_NO_MATCH;

  std::string extension = cvl_FormatExtension(target);
  // BIN stands for many kinds of file, so the extension depends on the source: "doc" for a fax
  // when OCR is enabled, "pdf" for a PS source whose path ends in .pdf. Failing both, and without
  // an extension registered for BIN, the source keeps its own.
  if (target == CVL_MSK_BIN) {
    if (cvl_OcrEnabled() && (src.format & CVL_GRP_FAX_TARGETS)) {
      extension = "doc";
    } else if ((src.format & CVL_MSK_PS) && GraphEndsWithNoCase(src.path, ".pdf")) {
      extension = "pdf";
    } else if (extension.empty()) {
      extension = cvl_GetExtension(src.name[0] ? src.name : src.path);
    }
  }
  std::string path;
  // From here an empty file exists under `path`, so the failure branch below has to remove it.
  if (int rc = GraphReserveName(tmpl, extension.c_str(), path)) return rc;
  const int rc = cvl_ConvertFile(src.path, src.format, path.c_str(), target, options);
  if (rc != CVL_OK) {
    std::remove(path.c_str());
    return rc;
  }
  std::string original;
  if (src.name[0])
    original = cvl_ReplaceExtension(src.name, extension.c_str());
  else if (target == CVL_MSK_TIF_BMP && (src.format & (CVL_MSK_TG3 | CVL_MSK_TG4)))
    original = "fax." + extension;
  results.push_back(cvl_MakeFileSpec(path.c_str(), original.c_str(), target, src.flags));
  return CVL_OK;
}

// Merges all faxes of the format and deletes each merged source file, so the caller must own the
// files in the list. GraphListJob::Run uses the same merge with a narrower rule.
int AddAllFaxes(CVL_FILELIST& files, std::uint32_t faxMask, const char* tmpl) {
  return GraphMergeFaxes(files, faxMask, tmpl, [](const CVL_FILESPEC&) { return true; });
}

int cvl_AddFaxLogo(const char* path, int formatCode, const void* options) {
  const CVL_CONVOPTIONS* o = cvl_AsConvOptions(options);
  if (!o || !path) return CVL_OK;
  // Pages after the first use the other pages' logo. The first page prefers its own and falls back
  // to the other one when its own is missing or empty.
  const char* logo = o->currentPage != 0 ? o->otherPagesLogo
                                         : (o->firstPageLogo && *o->firstPageLogo ? o->firstPageLogo
                                                                                  : o->otherPagesLogo);
  if (!logo || !*logo) return CVL_OK;
  const std::uint32_t mask = cvl_FormatCodeToMask(formatCode);
  // The temporary file lies beside the original, so the rename stays within one file system and
  // replaces the fax in one step. Until then the original is untouched, and any failure removes
  // only the temporary file.
  std::string temp = std::string(path) + ".logo-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return CVL_ERR_OPEN;
  close(fd);
  CVL_FILELIST src = {cvl_MakeFileSpec(path, "", mask)};
  CVL_FILELIST dst = {cvl_MakeFileSpec(temp.c_str(), "", mask)};
  const int rc = tif_Convert(src, dst, nullptr, mask, nullptr, nullptr, true);
  if (rc != CVL_OK || std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    return rc != CVL_OK ? rc : CVL_ERR_WRITE;
  }
  return CVL_OK;
}

namespace {

// ErrorFax replaces each "%s" itself and does not pass the text to printf, so a percent sign in a
// file name is copied like any other character.
constexpr char kGraphErrorFaxText[] =
    "The file '%s' could not be converted to fax\n\nDie Datei '%s' konnte nicht nach Fax "
    "konvertiert werden\n\nHet bestand '%s' kon niet naar het fax formaat omgezet worden";

// One call of the list conversion: its inputs, results, errors and the files it must not delete.
class GraphListJob {
 public:
  // Keeps references and pointers to the caller's arguments, which must outlive the job. `results`
  // should start empty, because Run merges, repaints and judges success by everything in it.
  GraphListJob(CVL_FILELIST& results, std::uint32_t targets, const char* tmpl, const void* options,
               std::vector<std::uint16_t>* errors)
      : results_(results), targets_(targets), tmpl_(tmpl), options_(options), errors_(errors),
        convOptions_(cvl_AsConvOptions(options)) {}

  int Run(const CVL_FILELIST& sources, PMF_HANDLE* container);

 private:
  bool FaxTarget() const { return GraphIsFaxTarget(targets_); }
  bool FirstLogo() const {
    return convOptions_ && convOptions_->firstPageLogo && *convOptions_->firstPageLogo;
  }
  // When this holds, documents already in a target format are converted again instead of being
  // passed through; see ConvertDocument.
  bool LogoApplies() const {
    return convOptions_ && FaxTarget() &&
           (FirstLogo() || (convOptions_->otherPagesLogo && *convOptions_->otherPagesLogo));
  }
  // With an error list the failures are collected there and Run can still return CVL_OK. Without
  // one, the failure is remembered so that Run returns the last status. Processing goes on in both
  // cases.
  void Record(int status) {
    lastError_ = status;
    if (errors_) errors_->push_back(static_cast<std::uint16_t>(status));
    else stepFailed_ = true;
  }
  void Own(const CVL_FILESPEC& f) { made_.insert(f.path); }
  // Leaves files alone that came from the caller: a document passed through unchanged is in the
  // results under the caller's own path.
  void RemoveMade(const CVL_FILESPEC& f) {
    if (made_.count(f.path)) std::remove(f.path);
  }

  int CoverPage(const CVL_FILELIST& docs);
  std::size_t ChooseAlternative(const CVL_FILELIST& docs, std::size_t begin, std::size_t end) const;
  void ConvertDocument(CVL_FILESPEC doc);
  void ErrorFax(const CVL_FILESPEC& doc);
  int Convert(const CVL_FILESPEC& doc, std::uint32_t target, int via);
  int PaintPageCounts();

  CVL_FILELIST& results_;
  // CoverPage may take the plain text formats out of this mask, which then holds for the rest of
  // the run.
  std::uint32_t targets_;
  const char* tmpl_;
  const void* options_;
  std::vector<std::uint16_t>* errors_;
  // May be null although options_ is not, when the caller's record is of another kind;
  // ChooseAlternative treats that case separately.
  const CVL_CONVOPTIONS* convOptions_;
  std::set<std::string> made_;  // files this call created (only these are ever deleted)
  int lastError_ = 0;
  bool stepFailed_ = false;
};

// Puts a page with the first-page logo ahead of the documents if the first one is not plain text.
// It has to run before the documents are converted, since it may narrow targets_ and its page must
// be the first result.
int GraphListJob::CoverPage(const CVL_FILELIST& docs) {
  if (!FirstLogo() || !FaxTarget() || docs.empty()) return CVL_OK;
  bool cover = !GraphIsPlainText(docs[0].format);
  if (!cover && (docs[0].flags & PMF_FLAG_ALTERNATIVE) && docs.size() > 1) {
    // The first document is plain text but has an alternative. If the next entry can be converted
    // without the text targets, these are dropped and the cover page is made after all.
    const std::uint32_t without = targets_ & ~CVL_GRP_PLAIN_TEXT;
    if (cvl_BestConversion(docs[1].format, without, nullptr, nullptr, nullptr, docs[1].path) > 0) {
      targets_ = without;
      cover = true;
    }
  }
  if (!cover) return CVL_OK;
  std::string text, fax;
  if (GraphReserveName(tmpl_, "TXT", text) != CVL_OK) return CVL_ERR_TEMPLATE;
  int rc = CVL_OK;
  if (std::FILE* f = std::fopen(text.c_str(), "wb")) {
    // A single space is the whole text of the page; what appears on it comes from the conversion
    // options.
    if (std::fputc(' ', f) == EOF) rc = CVL_ERR_WRITE;
    if (std::fclose(f) != 0) rc = CVL_ERR_WRITE;
  } else {
    rc = CVL_ERR_OPEN;
  }
  if (rc == CVL_OK) rc = GraphReserveName(tmpl_, "FAX", fax);
  if (rc == CVL_OK) {
    // A copy, so that the cover page setting does not carry over to the documents converted later
    // with options_.
    CVL_CONVOPTIONS coverOptions = *convOptions_;
    coverOptions.coverPage = 1;
    if (cvl_ConvertFile(text.c_str(), CVL_MSK_TXT, fax.c_str(), targets_, &coverOptions) == CVL_OK) {
      CVL_FILESPEC page = cvl_MakeFileSpec(fax.c_str(), "", targets_);
      Own(page);
      results_.push_back(page);
    } else {
      std::remove(fax.c_str());  // a target of several formats gives no cover page
    }
  }
  std::remove(text.c_str());
  return rc;
}

// Returns the index of the entry to convert from the run [begin, end), which must not be empty.
// The highest points win and the earlier entry wins a tie. Since `best` starts at -1, an entry is
// chosen even if none can be converted; ConvertDocument then reports it.
std::size_t GraphListJob::ChooseAlternative(const CVL_FILELIST& docs, std::size_t begin,
                                            std::size_t end) const {
  std::size_t chosen = begin;
  int best = -1;
  bool faxMember = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (FaxTarget() && (docs[i].format & CVL_GRP_FAX_TARGETS)) {
      chosen = i;  // already a fax: wins outright (the last such member)
      faxMember = true;
      continue;
    }
    if (faxMember) continue;
    const int p = cvl_BestConversion(docs[i].format, targets_, nullptr, nullptr, nullptr,
                                     docs[i].path);
    if (p > best) {
      best = p;
      chosen = i;
    }
  }
  // With an options record of another kind and a fax target the points are set aside and the first
  // entry is taken, unless the run holds a ready fax.
  if (!faxMember && options_ && !convOptions_ && FaxTarget()) chosen = begin;
  return chosen;
}

// Converts in one step, or in two through the format of row `via`. Files made go to the results
// and are marked as this run's own, even when the status is an error.
int GraphListJob::Convert(const CVL_FILESPEC& doc, std::uint32_t target, int via) {
  CVL_FILELIST one = {doc};
  if (via < 0) {
    CVL_FILELIST made;
    const int rc = CVL_XConvertSingle(one, made, target, tmpl_, options_, true);
    for (const CVL_FILESPEC& m : made) {
      Own(m);
      results_.push_back(m);
    }
    return rc;
  }
  CVL_FILELIST middle;
  int rc = CVL_XConvertSingle(one, middle, cvl_FormatMaskByRow(static_cast<unsigned>(via)), tmpl_,
                              options_, true);
  if (rc == CVL_OK) {
    for (const CVL_FILESPEC& m : middle) {
      CVL_FILELIST step = {m}, made;
      // The first step may give several files, and each is converted by itself. One failure does
      // not stop the others; the last failing status is returned. Rendering is requested in the
      // first step only.
      const int stepRc = CVL_XConvertSingle(step, made, target, tmpl_, options_, false);
      for (const CVL_FILESPEC& f : made) {
        Own(f);
        results_.push_back(f);
      }
      if (stepRc != CVL_OK) rc = stepRc;
    }
  }
  // The intermediate files never enter the results or made_, so this is the one place that deletes
  // them.
  GraphRemoveFiles(middle);
  return rc;
}

// Produces a fax saying that the document could not be converted, so that the recipient sees that
// something is missing. The text is written to a temporary file and converted like a document.
void GraphListJob::ErrorFax(const CVL_FILESPEC& doc) {
  std::string text;
  if (GraphReserveName(tmpl_, "TXT", text) != CVL_OK) {
    Record(CVL_ERR_TEMPLATE);
    return;
  }
  const std::string name = cvl_FileInfoName(doc);
  std::string message;
  for (const char* p = kGraphErrorFaxText; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      message += name;
      ++p;
    } else {
      message += *p;
    }
  }
  std::FILE* f = std::fopen(text.c_str(), "wb");
  if (!f) {
    std::remove(text.c_str());
    Record(CVL_ERR_OPEN);
    return;
  }
  const bool written = std::fwrite(message.data(), 1, message.size(), f) == message.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(text.c_str());
    Record(CVL_ERR_WRITE);
    return;
  }
  // Convert takes one target format while targets_ may hold several, so one is picked in the order
  // FG4, TG4, TG3, FG3.
  const std::uint32_t fax = (targets_ & CVL_MSK_FG4)   ? CVL_MSK_FG4
                            : (targets_ & CVL_MSK_TG4) ? CVL_MSK_TG4
                            : (targets_ & CVL_MSK_TG3) ? CVL_MSK_TG3
                                                       : CVL_MSK_FG3;
  // Copying the entry keeps the document's name and flags, so the error fax takes its place in the
  // results.
  CVL_FILESPEC source = doc;
  cvl_SetText(source.path, text.c_str());
  source.format = CVL_MSK_TXT;
  const int rc = Convert(source, fax, -1);
  std::remove(text.c_str());
  // A status is recorded even when the error fax was made, so that the caller does not take it for
  // the converted document.
  Record(rc == CVL_OK ? CVL_ERR_ERROR_FAX : rc);
}

// Decides between passing a document on, converting it and reporting it. Failures are recorded
// rather than returned, so the next document still gets its turn.
void GraphListJob::ConvertDocument(CVL_FILESPEC doc) {
  const bool logo = LogoApplies();
  if ((doc.format & targets_) && !logo) {
    results_.push_back(doc);
    return;
  }
  std::uint32_t source = 0, target = 0;
  int via = -1;
  int points;
  if (logo && (doc.format & targets_)) {
    // Any value from 1 to 99 would do: it avoids both the "no conversion" branch and the
    // pass-through at 100. The fax is converted into its own format, directly since `via` stays
    // -1.
    points = 99;
    target = doc.format;
  } else {
    points = cvl_BestConversion(doc.format, targets_, &source, &target, &via, cvl_FileInfoName(doc));
  }
  if (points == 0) {
    if (FaxTarget()) {
      ErrorFax(doc);
    } else if (errors_) {
      Record(CVL_ERR_NO_MATCH);
    } else {
      Record(CVL_ERR_TARGET_CODE);  // no target format: the conversion cannot be attempted
    }
    return;
  }
  if (points == 100) {
    results_.push_back(doc);
    return;
  }
  if (int rc = Convert(doc, target, via)) Record(rc);
}

// Works only on a single fax result, which is why Run calls it after merging. A failure is
// recorded and does not cost the fax.
int GraphListJob::PaintPageCounts() {
  if (!convOptions_ || !(convOptions_->paintFirstPage || convOptions_->paintOtherPages) ||
      results_.size() != 1 || !GraphIsFaxTarget(results_[0].format))
    return CVL_OK;
  CVL_CONVOPTIONS painting = *convOptions_;
  std::string painted;
  const int rc = cvl_PaintPageCounts(results_[0].path, tmpl_, painted, &painting, results_[0].format);
  if (rc != CVL_OK) {
    // The fax stays as it was; the painting's failure is reported.
    Record(rc);
    return CVL_OK;
  }
  if (painted.empty()) return CVL_OK;
  // The old file has to be removed while the entry still holds its path. The new path is then
  // marked as this run's own.
  RemoveMade(results_[0]);
  cvl_SetText(results_[0].path, painted.c_str());
  Own(results_[0]);
  return CVL_OK;
}

// Runs the stages in a fixed order: split or write a mail, make the cover page, convert the
// documents, tidy up, merge the faxes, paint page counts. Only the first source is tested for
// being a mail, and that test comes before the one for a mail target.
int GraphListJob::Run(const CVL_FILELIST& sources, PMF_HANDLE* container) {
  CVL_FILELIST docs;
  bool mime = false;
  if (!sources.empty() && (sources[0].format & CVL_MSK_EML)) {
    std::uint32_t parts = 0;
    const int rc = cvl_MimeStrip(sources[0].path, docs, tmpl_, &parts, container);
    if (rc != CVL_OK) {
      GraphRemoveFiles(docs);
      return rc;
    }
    // The split parts are this run's files, so a later merge may delete them; the caller's
    // documents never get into made_.
    for (const CVL_FILESPEC& d : docs) Own(d);
    mime = true;
  } else if (targets_ & CVL_MSK_EML) {
    std::string path;
    if (GraphReserveName(tmpl_, "eml", path) != CVL_OK) return CVL_ERR_TEMPLATE;
    CVL_FILESPEC mail = cvl_MakeFileSpec(path.c_str(), path.c_str(), targets_);
    // The default converter leads back to cvl_XConvert, so converting parts for the mail starts
    // jobs of their own. Cover page, merging and painting are skipped for the mail itself.
    const int rc = cvl_MimeWriteFile(sources, mail, tmpl_, &cvl_DefaultConverter());
    if (rc != CVL_OK) {
      std::remove(path.c_str());
      return rc;
    }
    results_.push_back(mail);
    return CVL_OK;
  } else {
    docs = sources;
  }

  if (int rc = CoverPage(docs)) return rc;

  int documents = 0, skipped = 0;
  const std::uint32_t faxOrVoice = CVL_MSK_FG3 | CVL_MSK_FG4 | CVL_MSK_PCM | CVL_MSK_WAV_A |
                                   CVL_MSK_TG3 | CVL_MSK_TG4 | CVL_MSK_WAV_MU | CVL_MSK_WAV_C |
                                   CVL_MSK_WAV_16;
  for (std::size_t i = 0; i < docs.size();) {
    if (docs[i].flags & PMF_FLAG_PROPERTY) {
      ++i;
      continue;
    }
    // A run of alternatives: flagged entries and the first entry without the flag after them.
    std::size_t end = i + 1;
    // Flags on entries 0 and 1 but not on 2 make one run of three, end = 3. Parts of a split mail
    // are not grouped; each is converted by itself.
    if (!mime && (docs[i].flags & PMF_FLAG_ALTERNATIVE)) {
      while (end < docs.size() && (docs[end - 1].flags & PMF_FLAG_ALTERNATIVE)) ++end;
    }
    const std::size_t begin = i;
    // Moved on before the checks below, so that their `continue` cannot repeat the same run.
    i = end;
    documents += static_cast<int>(end - begin);

    CVL_FILESPEC doc = docs[mime ? begin : ChooseAlternative(docs, begin, end)];
    // The name outweighs a detected text format: a document whose name has a binary extension is
    // treated as BIN. Only the local copy changes.
    if ((doc.format & CVL_GRP_TEXT_OR_RTF) && cvl_IsBinaryExtension(doc.name)) doc.format = CVL_MSK_BIN;

    // With several documents for a fax, a run whose first plain text entry is blank is dropped
    // whole, including its other alternatives. With a first-page logo nothing is dropped.
    if (!mime && docs.size() > 1 && FaxTarget() && !FirstLogo()) {
      bool blank = false;
      for (std::size_t k = begin; k < end; ++k) {
        if (!GraphIsPlainText(docs[k].format)) continue;
        blank = cvl_NoTextData(docs[k].path, docs[k].format);
        break;
      }
      if (blank) {
        skipped += static_cast<int>(end - begin);
        continue;
      }
    }
    // The second test looks at the chosen document itself and also covers a list with one entry.
    // It does not apply when ASC, TXT or MIT is among the targets, where an empty text is a valid
    // result.
    if (!mime && (targets_ & faxOrVoice) &&
        !(targets_ & (CVL_MSK_ASC | CVL_MSK_TXT | CVL_MSK_MIT)) && GraphIsText(doc.format) &&
        cvl_NoTextData(doc.path, doc.format) && FaxTarget() && !FirstLogo()) {
      ++skipped;
      continue;
    }
    ConvertDocument(doc);
  }

  if (mime) {
    // Parts of the split that did not become results themselves are no longer needed.
    std::set<std::string> kept;
    // Compared by path, because a part passed through unchanged is still the file that the split
    // created.
    for (const CVL_FILESPEC& r : results_) kept.insert(r.path);
    for (const CVL_FILESPEC& d : docs)
      if (!kept.count(d.path)) std::remove(d.path);
  } else {
    // The choice among alternatives has been made, so each result now stands for itself.
    for (CVL_FILESPEC& r : results_) r.flags &= ~PMF_FLAG_ALTERNATIVE;
  }

  const auto mayDelete = [this](const CVL_FILESPEC& f) { return made_.count(f.path) != 0; };
  for (std::uint32_t fax : {CVL_MSK_FG3, CVL_MSK_FG4, CVL_MSK_TG3, CVL_MSK_TG4}) {
    const std::size_t before = results_.size();
    if (int rc = GraphMergeFaxes(results_, fax, tmpl_, mayDelete)) return rc;
    // A shorter list means that a merge took place, and the merged fax is then the last entry.
    // Marking it as owned lets PaintPageCounts replace it without leaving the old file behind.
    if (results_.size() < before) Own(results_.back());  // the merged fax
  }
  if (int rc = PaintPageCounts()) return rc;

  // Nothing was produced: a recorded error explains it best, then the case that all documents were
  // blank, and otherwise the general status.
  if (results_.empty()) {
    if (lastError_ != 0) return lastError_;
    return documents > 0 && skipped >= documents ? CVL_ERR_ALL_SKIPPED : CVL_ERR_NOTHING_PRODUCED;
  }
  // Without an error list a failed document makes the call fail even though the other documents'
  // results are there.
  return stepFailed_ ? lastError_ : CVL_OK;
}

class GraphDefaultConverter final : public CvlConverter {
 public:
  // Lets code that knows only the CvlConverter interface call the list conversion; `extraInfo`
  // takes the place of the options record.
  int XConvert(const CVL_FILELIST& input, CVL_FILELIST& output, std::uint32_t targetMask,
               const char* tmpl, std::uint32_t* extraInfo,
               std::vector<std::uint16_t>* errors) override {
    return cvl_XConvert(input, output, targetMask, tmpl, extraInfo, errors);
  }
};

}  // namespace

int cvl_XConvert(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t targets,
                 const char* tmpl, const void* options, std::vector<std::uint16_t>* errors,
                 PMF_HANDLE* container) {
  if (!CVL_Initstandard()) return CVL_ERR_INIT;
  // The job works on a list of its own, so entries already in `results` are not merged with the
  // new faxes. What was produced is appended even on an error, so the caller has to look after
  // those files in either case.
  CVL_FILELIST produced;
  GraphListJob job(produced, targets, tmpl, options, errors);
  const int rc = job.Run(sources, container);
  results.insert(results.end(), produced.begin(), produced.end());
  return rc;
}

CvlConverter& cvl_DefaultConverter() {
  // One shared object is enough because the converter has no state; it is created on the first
  // call.
  static GraphDefaultConverter converter;
  return converter;
}
