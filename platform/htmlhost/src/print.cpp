// Printing: pagination of the layout, headers and footers with their codes.
#include "htmlhost/print.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "htmlhost/layout.h"
#include "win32/datefmt.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_print.h"
#include "win32/gdi_region.h"
#include "win32/gdi_text.h"
#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"

namespace htmlhost {

namespace {

// Asks for the size first and the data second. A null key, a missing value or a type other than
// REG_SZ gives the fallback, but a stored empty string comes back empty, so a user can have no
// header at all.
std::u16string PrintReadValue(HKEY key, const char16_t* name, const char16_t* fallback) {
  DWORD type = 0, size = 0;
  if (!key || RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return fallback;
  // One character more than reported, so the buffer is not empty even for a value of zero bytes.
  std::u16string value(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(value.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    return fallback;
  // The second call has set size to the bytes it wrote. Stored strings usually count their
  // terminator, which would otherwise end up inside the printed text.
  value.resize(std::min<std::size_t>(value.size(), size / sizeof(char16_t)));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value;
}

// Formats in the user's locale; a failed call gives an empty string, so the code simply vanishes
// from the line.
std::u16string PrintDateTime(bool date, DWORD flags, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
  char16_t buf[128] = {};
  const int n = date ? GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, buf, 128)
                     : GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, buf, 128);
  return n > 0 ? std::u16string(buf) : std::u16string();
}

}  // namespace

PageSetup ReadPageSetup() {
  win32::ScopedHKey key;
  // Without the key both reads below get a null handle and return their defaults.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer\\PageSetup", 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS)
    key.reset(nullptr);
  PageSetup s{PrintReadValue(key.get(), u"Header", u"&w&bPage &p of &P"), PrintReadValue(key.get(), u"Footer", u"&u&b&d")};
  return s;
}

// Splits the text at each &b and fills in the other codes. For page 2 of 5, "&w&bPage &p of &P"
// gives the title and "Page 2 of 5".
std::array<std::u16string, 3> ExpandPageCodes(std::u16string_view code, const PageFields& f) {
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < code.size(); ++i) {
    // An ampersand at the very end has no letter after it and is plain text.
    if (code[i] != u'&' || i + 1 == code.size()) {
      parts.back() += code[i];
      continue;
    }
    // Steps onto the letter, so in the default case i - 1 is the ampersand and both characters are
    // kept.
    switch (code[++i]) {
      case u'b': parts.emplace_back(); break;
      case u'p': parts.back() += win32::Utf8ToUtf16(std::to_string(f.page)); break;
      case u'P': parts.back() += win32::Utf8ToUtf16(std::to_string(f.pages)); break;
      case u'w': parts.back() += f.title; break;
      case u'u': parts.back() += f.url; break;
      case u'd': parts.back() += PrintDateTime(true, DATE_SHORTDATE, f.now); break;
      case u'D': parts.back() += PrintDateTime(true, DATE_LONGDATE, f.now); break;
      case u't': parts.back() += PrintDateTime(false, 0, f.now); break;
      case u'T': parts.back() += PrintDateTime(false, TIME_FORCE24HOURFORMAT, f.now); break;
      case u'&': parts.back() += u'&'; break;
      default: parts.back() += code.substr(i - 1, 2); break;  // not a code: kept as written
    }
  }
  // One part goes left, two go left and right with the centre empty, three fill left, centre and
  // right; parts after the third are dropped.
  std::array<std::u16string, 3> out;
  if (parts.size() == 1) out[0] = parts[0];
  else if (parts.size() == 2) out[0] = parts[0], out[2] = parts[1];
  else out[0] = parts[0], out[1] = parts[1], out[2] = parts[2];
  return out;
}

HtmlPages::HtmlPages(HtmlDocument& doc, HDC printer, PrintRequest request)
    : doc_(doc), dc_(printer), request_(std::move(request)) {
  if (!dc_) return;
  const int dpi = std::max(1, GetDeviceCaps(dc_, LOGPIXELSY));
  pageW_ = GetDeviceCaps(dc_, HORZRES);
  pageH_ = GetDeviceCaps(dc_, VERTRES);
  // Three quarters of an inch: 450 pixels at 600 dpi.
  margin_ = dpi * 3 / 4;
  contentW_ = pageW_ - 2 * margin_;
  contentH_ = pageH_ - 2 * margin_;
  if (contentW_ <= 0 || contentH_ <= 0) return;
  layout_ = std::make_unique<HtmlLayout>(doc_, dc_);
  layout_->Update(contentW_);
  starts_.push_back(0);
  for (auto [top, bottom] : layout_->LineSpans())
    if (bottom - starts_.back() > contentH_ && top > starts_.back()) starts_.push_back(top);
}

HtmlPages::~HtmlPages() = default;

void HtmlPages::Paint(int page) {
  if (!layout_ || page < 1 || page > Count()) return;
  const auto index = static_cast<std::size_t>(page - 1);
  const int top = starts_[index];
  const int bottom = index + 1 < starts_.size() ? starts_[index + 1] : layout_->Height();
  // The clip keeps neighbouring lines out of the margins; it has to be undone before the header
  // and footer are drawn there.
  const int saved = SaveDC(dc_);
  IntersectClipRect(dc_, margin_, margin_, margin_ + contentW_, margin_ + contentH_);
  // Moves the layout up so that top lands on the margin: with top 800 and margin 450 the origin is
  // -350.
  layout_->Paint(dc_, margin_, margin_ - top, top, bottom);
  RestoreDC(dc_, saved);

  LOGFONTW lf{};
  // Nine points as a character height, which GDI takes as negative: -75 at 600 dpi.
  lf.lfHeight = -(9 * std::max(1, GetDeviceCaps(dc_, LOGPIXELSY)) / 72);
  std::u16string(u"Arial").copy(lf.lfFaceName, 5);
  const win32::ScopedGdiObject font(CreateFontIndirectW(&lf));
  const win32::ScopedSelectObject with_font(dc_, font.get());
  const int oldMode = SetBkMode(dc_, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc_, 0);
  const UINT oldAlign = GetTextAlign(dc_);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  const PageFields fields{request_.title, win32::Utf8ToUtf16(doc_.Url()), request_.now, page, Count()};
  const std::u16string* codes[2] = {&request_.setup.header, &request_.setup.footer};
  for (int band = 0; band < 2; ++band) {
    const auto parts = ExpandPageCodes(*codes[band], fields);
    // Centres the text in its margin: a margin of 450 and a height of 90 put the header at 180.
    const int y = band == 0 ? (margin_ - tm.tmHeight) / 2 : pageH_ - margin_ + (margin_ - tm.tmHeight) / 2;
    const UINT aligns[3] = {TA_LEFT, TA_CENTER, TA_RIGHT};
    const int xs[3] = {margin_, pageW_ / 2, pageW_ - margin_};
    for (std::size_t k = 0; k < 3; ++k) {
      if (parts[k].empty()) continue;
      // The alignment decides whether x is the left edge, the centre or the right edge of the
      // text.
      SetTextAlign(dc_, aligns[k] | TA_TOP);
      TextOutW(dc_, xs[k], y, parts[k].c_str(), static_cast<int>(parts[k].size()));
    }
  }
  SetTextAlign(dc_, oldAlign);
  SetTextColor(dc_, oldColour);
  SetBkMode(dc_, oldMode);
}

// Returns the number of pages printed, or 0 if there was nothing to print or a step failed. Once
// StartDocW has succeeded, each way out ends the job with AbortDoc or EndDoc.
int PrintHtml(HtmlDocument& doc, HDC printer, const PrintRequest& request) {
  if (!printer) return 0;
  HtmlPages pages(doc, printer, request);
  if (pages.Count() == 0) return 0;
  const std::u16string& output = request.output;
  DOCINFOW info{sizeof(DOCINFOW), request.title.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  if (StartDocW(printer, &info) <= 0) return 0;
  for (int page = 1; page <= pages.Count(); ++page) {
    if (StartPage(printer) <= 0) {
      AbortDoc(printer);
      return 0;
    }
    pages.Paint(page);
    if (EndPage(printer) <= 0) {
      AbortDoc(printer);
      return 0;
    }
  }
  return EndDoc(printer) > 0 ? pages.Count() : 0;
}

}  // namespace htmlhost
