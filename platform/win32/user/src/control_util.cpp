/*
 * Supplies the fallback font and measures text on a memory DC, outside painting. Constructor and
 * SetFont both refresh the stored metrics, so Metrics and Width describe the same font; a null
 * font means the fallback.
 */
#include "control_util.h"

#include "win32/message.h"
#include "win32/syscolor.h"

namespace win32::user {

HFONT ControlDefaultFont() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

ControlMeasureDc::ControlMeasureDc() : dc_(CreateCompatibleDC(nullptr)) {
  font_.emplace(dc_.get(), ControlDefaultFont());
  GetTextMetricsW(dc_.get(), &tm_);
}

void ControlMeasureDc::SetFont(HFONT font) {
  SelectObject(dc_.get(), font ? font : ControlDefaultFont());
  GetTextMetricsW(dc_.get(), &tm_);
}

int ControlMeasureDc::Width(std::u16string_view s) const {
  if (s.empty()) return 0;
  SIZE size{};
  GetTextExtentPoint32W(dc_.get(), s.data(), static_cast<int>(s.size()), &size);
  return size.cx;
}

}  // namespace win32::user
