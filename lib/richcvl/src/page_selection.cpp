// Page selection texts and fax splitting.
#include "richcvl/page_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/fax_convert.h"
#include "richcvl/fax_page.h"
#include "richcvl/nff_file.h"
#include "win32/byte_order.h"

namespace {

enum class SelToken { Number, Range, List, Group, End, Invalid };

// Splits the text into tokens. Blanks are skipped, a line break ends the text like the terminating
// zero, and a null text reads as an empty one.
class SelLexer {
 public:
  explicit SelLexer(const char* text) : p_(text ? text : "") {}
  SelToken Next(int& number) {
    while (*p_ == ' ') ++p_;
    const char c = *p_;
    // The position stays on the end character, so further calls keep answering End.
    if (c == '\0' || c == '\n' || c == '\r') return SelToken::End;
    ++p_;
    if (c == '-') return SelToken::Range;
    if (c == ',') return SelToken::List;
    if (c == '/' || c == '\\' || c == '|') return SelToken::Group;
    if (c < '0' || c > '9') return SelToken::Invalid;
    number = c - '0';
    while (*p_ >= '0' && *p_ <= '9') {
      number = number * 10 + (*p_++ - '0');
      // Checked after each further digit, so a long row of digits is refused before number can
      // overflow.
      if (number > CVL_MAX_SELECTED_PAGE) return SelToken::Invalid;
    }
    return SelToken::Number;
  }

 private:
  const char* p_;
};

// Walks the text; calls add(n, m, ascendingOnly) for each item and group() at each group mark.
template <class Add, class Group>
int SelWalk(const char* text, int pageCount, Add add, Group group) {
  // The text must be items with a separator between them, so an empty text or a trailing comma is
  // an error. "1-3,5/2" calls add(1,3), add(5,5), group() and add(2,2).
  SelLexer lex(text);
  for (;;) {
    int n = 0, m = 0;
    if (lex.Next(n) != SelToken::Number || n < 1 || n > pageCount) return CVL_ERR_PAGE_SELECTION;
    SelToken t = lex.Next(m);
    if (t == SelToken::Range) {
      if (lex.Next(m) != SelToken::Number || m < 1 || m > pageCount) return CVL_ERR_PAGE_SELECTION;
      add(n, m);
      // After a range the separator still has to be read. After a single page t already holds it.
      t = lex.Next(m);
    } else {
      add(n, n);
    }
    if (t == SelToken::End) return CVL_OK;
    if (t == SelToken::Group)
      group();
    else if (t != SelToken::List)
      return CVL_ERR_PAGE_SELECTION;
  }
}

}  // namespace

// With null marks the text is only checked. Marks set before an error was met stay set, so the
// caller must look at the result first.
int cvl_ParsePageSelection(const char* text, FaxPageMarks* marks, int pageCount) {
  if (marks) marks->fill(false);
  return SelWalk(
      text, pageCount,
      [&](int n, int m) {
        if (!marks) return;
        // Page numbers count from 1 and marks from 0. A descending range such as "5-3" is accepted
        // but marks nothing.
        for (int k = n; k <= m && k <= CVL_MAX_SELECTED_PAGE; ++k) (*marks)[static_cast<std::size_t>(k - 1)] = true;
      },
      [] {});
}

// Unlike the marks, a group keeps repeated pages and the order of the items. A range is listed
// upwards either way, so "3-1,2" gives 0, 1, 2, 1. An error leaves groups empty.
int cvl_PageSelectionGroups(const char* text, int pageCount, std::vector<std::vector<int>>& groups) {
  groups.assign(1, {});
  const int rc = SelWalk(
      text, pageCount,
      [&](int n, int m) {
        for (int k = std::min(n, m); k <= std::max(n, m); ++k) groups.back().push_back(k - 1);
      },
      [&] { groups.emplace_back(); });
  if (rc != CVL_OK) groups.clear();
  return rc;
}

// Converts the one source once per group, back to its own format, which targetMask must include.
// An empty selection succeeds without output. When a later group fails, the results of the earlier
// ones stay in the list.
int cvl_SplitFax(const CVL_FILELIST& sources, CVL_FILELIST& results, std::uint32_t targetMask,
                 const char* tmpl, const char* selection) {
  if (sources.size() != 1) return CVL_ERR_NO_MATCH;
  const std::uint32_t f = sources[0].format;
  if ((f != CVL_MSK_FG3 && f != CVL_MSK_FG4 && f != CVL_MSK_TG3 && f != CVL_MSK_TG4) ||
      !(targetMask & f))
    return CVL_ERR_NO_MATCH;
  if (!selection || !*selection) return CVL_OK;
  std::string text(selection);
  std::size_t start = 0;
  for (;;) {
    // "1-2/3" is cut into "1-2" and "3", and each part goes to tif_Convert as a selection of its
    // own.
    const std::size_t end = text.find_first_of("/\\|", start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    CVL_FILELIST out;
    const int rc = tif_Convert(sources, out, tmpl, f, part.c_str(), nullptr, true);
    if (rc != CVL_OK) return rc;
    results.insert(results.end(), out.begin(), out.end());
    if (end == std::string::npos) return CVL_OK;
    start = end + 1;
  }
}

// Copies the coded page data unchanged into one new file per group, so nothing is decoded. Files
// finished before an error stay on disk and in results.
int cvl_SplitNffFile(const char* path, CVL_FILELIST& results, const char* tmpl,
                     const char* selection) {
  FaxNffReader src;
  int rc = src.Open(path ? path : "");
  if (rc != CVL_OK) return rc;
  std::vector<std::vector<int>> groups;
  if ((rc = cvl_PageSelectionGroups(selection, src.PageCount(), groups)) != CVL_OK) return rc;
  const bool g4 = src.IsG4();
  // The new files take over the source's type word, because a record with width 0 gets its width
  // from it.
  const std::uint16_t type = win32::GetLe16(src.Bytes().data() + 4);
  int made = 0;
  for (const auto& group : groups) {
    // More pages than the table holds are refused before anything of this output is written.
    if (static_cast<int>(group.size()) > CVL_NFF_MAX_WRITTEN) return CVL_ERR_TOO_MANY_PAGES;
    std::string name;
    // made is the number of files finished so far and serves as the number for the name template.
    if (!CVL_GetFilename(name, tmpl, "bin", made)) return CVL_ERR_TEMPLATE;
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return CVL_ERR_TEMPLATE;
    std::vector<NffPageRecord> records;
    std::vector<std::uint8_t> body;
    for (int page : group) {
      NffPageRecord r = src.Record(page);
      if (r.offset > src.Bytes().size() || r.length > src.Bytes().size() - r.offset) {
        std::fclose(out);
        std::remove(name.c_str());
        return CVL_ERR_READ;
      }
      // The data moves, so each record needs an offset in the new file: the header size plus the
      // bytes collected before it.
      const std::uint32_t at = static_cast<std::uint32_t>(CVL_NFF_DATA_START + body.size());
      body.insert(body.end(), src.Bytes().begin() + r.offset, src.Bytes().begin() + r.offset + r.length);
      r.offset = at;
      records.push_back(r);
    }
    std::vector<std::uint8_t> head(CVL_NFF_DATA_START);
    cvl_NffPutHeader(head.data(), g4, type, records);
    const bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
                    std::fwrite(body.data(), 1, body.size(), out) == body.size();
    // fclose stands first in the condition so that it runs even after a failed write. The file
    // must be closed before it is removed.
    if (std::fclose(out) != 0 || !ok) {
      std::remove(name.c_str());
      return CVL_ERR_WRITE;
    }
    results.push_back(cvl_MakeFileSpec(name.c_str(), "", g4 ? CVL_MSK_FG4 : CVL_MSK_FG3));
    ++made;
  }
  return CVL_OK;
}
