// The plain cairo painter the list benchmarks compare with: the same rows (background, one
// text per cell in the control's font, a grid line) painted straight onto an RGB24 image of the
// window's size, and the thread CPU clock both sides are timed on.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/gdi_dc.h"
#include "thread_clock.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/ctlmsg.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace bench {

struct CairoRowsLayout {
  int width = 0, height = 0;  // the window
  int listTop = 0;            // below the header
  int rowHeight = 0;
  int margin = 2;             // text inset in a cell
  std::vector<int> columns;   // widths, left to right
  bool alternate = false;     // every other row in a second colour
  bool grid = false;          // a line under every row
};

class CairoRows {
 public:
  // The face and size are the window's font's (WM_GETFONT, or the DC's default).
  CairoRows(HWND window, CairoRowsLayout layout) : layout_(std::move(layout)) {
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (!font) font = GetStockObject(DEFAULT_GUI_FONT);
    TEXTMETRICW tm{};
    char16_t face[LF_FACESIZE] = {};
    {
      const win32::ScopedGetDC dc(window);
      const win32::ScopedSelectObject with_font(dc.get(), font);
      GetTextMetricsW(dc.get(), &tm);
      GetTextFaceW(dc.get(), LF_FACESIZE, face);
    }
    for (const char16_t* c = face; *c; ++c) family_.push_back(static_cast<char>(*c));
    emPixels_ = tm.tmHeight - tm.tmInternalLeading;
    ascent_ = tm.tmAscent;
    textHeight_ = tm.tmHeight;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout_.width, layout_.height);
    cr_ = cairo_create(surface_);
    cairo_select_font_face(cr_, family_.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, emPixels_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    // Glyphs as the GDI draws them on a true-colour window: grey antialiasing, hinted metrics.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, fo);
    cairo_font_options_destroy(fo);
  }
  ~CairoRows() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoRows(const CairoRows&) = delete;
  CairoRows& operator=(const CairoRows&) = delete;

  // Paints rows first.. of the page; text(row, column) gives a cell's text ("" for none).
  template <class Text>
  void Paint(int first, Text&& text) {
    cairo_t* cr = cr_;
    int y = layout_.listTop;
    for (int row = first; y < layout_.height; ++row, y += layout_.rowHeight) {
      const double shade = layout_.alternate && (row % 2) ? 0xF0 / 255.0 : 1.0;
      cairo_set_source_rgb(cr, shade, shade, shade);
      cairo_rectangle(cr, 0, y, layout_.width, layout_.rowHeight);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      int x = 0;
      for (std::size_t c = 0; c < layout_.columns.size(); ++c) {
        const std::string s = text(row, static_cast<int>(c));
        if (!s.empty()) {
          cairo_save(cr);
          cairo_rectangle(cr, x + layout_.margin, y, layout_.columns[c] - 2 * layout_.margin, layout_.rowHeight);
          cairo_clip(cr);
          cairo_move_to(cr, x + layout_.margin, y + (layout_.rowHeight - textHeight_) / 2 + ascent_);
          cairo_show_text(cr, s.c_str());
          cairo_restore(cr);
        }
        x += layout_.columns[c];
      }
      if (layout_.grid) {
        cairo_set_source_rgb(cr, 0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0);
        cairo_rectangle(cr, 0, y + layout_.rowHeight - 1, layout_.width, 1);
        cairo_fill(cr);
      }
    }
    cairo_surface_flush(surface_);
  }
  const std::string& Family() const { return family_; }
  int EmPixels() const { return emPixels_; }

 private:
  CairoRowsLayout layout_;
  std::string family_;
  int emPixels_ = 0, ascent_ = 0, textHeight_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Runs ours() (a page through the control) and paint() (the same page by the peer) in turn in
// every iteration on the thread's CPU clock; `page` rows each. Counters: µs a row of both sides
// and their ratio.
template <class Ours, class Paint>
void TimeInTurn(benchmark::State& state, const CairoRows& peer, int page, Ours&& ours, Paint&& paint) {
  double mine = 0, cairo = 0;
  long long shown = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    ours();
    const double t1 = ThreadSeconds();
    paint();
    const double t2 = ThreadSeconds();
    mine += t1 - t0;
    cairo += t2 - t1;
    shown += page;
  }
  const double rows = static_cast<double>(shown);
  state.counters["ours_us_row"] = mine / rows * 1e6;
  state.counters["cairo_us_row"] = cairo / rows * 1e6;
  state.counters["ratio"] = mine / cairo;
  state.SetLabel(peer.Family() + " " + std::to_string(peer.EmPixels()) + " px");
}

}  // namespace bench
