// Printing of an HtmlDocument: the layout paginated onto a printer DC between page margins, with
// the page-setup header and footer of the browser's registry key and their codes expanded.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmlhost/document.h"
#include "win32/types.h"
#include "win32/windef.h"

namespace htmlhost {

// HKEY_CURRENT_USER "Software\Microsoft\Internet Explorer\PageSetup", values "Header" and
// "Footer"; a value that is absent gives the browser's default ("&w&bPage &p of &P" and
// "&u&b&d"). Read only: printing never writes the key.
struct PageSetup {
  std::u16string header, footer;
};
PageSetup ReadPageSetup();

// What the codes of a header or footer stand for.
struct PageFields {
  std::u16string title;  // &w
  std::u16string url;    // &u
  SYSTEMTIME now{};      // &d &D (short and long date), &t &T (time, 24-hour time)
  int page = 1, pages = 1;  // &p &P
};
// The text of a header or footer with its codes expanded ("&&" is one "&"), split at "&b" into
// left, centre and right parts: "a" is left; "a&bb" left and right; "a&bb&bc" all three.
std::array<std::u16string, 3> ExpandPageCodes(std::u16string_view code, const PageFields& fields);

struct PrintRequest {
  std::u16string title;   // the job's name and &w
  std::u16string output;  // a file for the PDF, empty for the printer's own directory
  SYSTEMTIME now{};
  PageSetup setup;
};
class HtmlLayout;

// The document laid out at a printer's resolution between the page margins and cut into pages
// (a page ends before the first line that would cross its bottom edge).
class HtmlPages {
 public:
  HtmlPages(HtmlDocument& doc, HDC printer, PrintRequest request);
  ~HtmlPages();
  HtmlPages(const HtmlPages&) = delete;
  HtmlPages& operator=(const HtmlPages&) = delete;
  int Count() const { return static_cast<int>(starts_.size()); }
  // Draws page 1..Count() with its header and footer (between StartPage and EndPage).
  void Paint(int page);

 private:
  HtmlDocument& doc_;
  HDC dc_;
  PrintRequest request_;
  int margin_ = 0, pageW_ = 0, pageH_ = 0, contentW_ = 0, contentH_ = 0;
  std::unique_ptr<HtmlLayout> layout_;
  std::vector<int> starts_;  // document y where each page begins
};

// Prints every page as one job. The page count, or 0 when the job could not start or failed
// (nothing is left behind then).
int PrintHtml(HtmlDocument& doc, HDC printer, const PrintRequest& request);

}  // namespace htmlhost
