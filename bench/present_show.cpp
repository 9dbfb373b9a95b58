// Showing a 1024x768 window on an X display after a full repaint: the time from EndPaint to the
// X server's acknowledgement of the picture, against a plain XCB client putting the same image,
// apart and in turn (ours, the client and the ratio in one run).
// Runs on its own Xvfb (started here, like the presenter tests do).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/present.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"
#include "x_server.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
std::chrono::steady_clock::time_point g_endPaint;

LRESULT CALLBACK BenchPresentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  for (int band = 0; band < 16; ++band) {  // the whole window, in bands of colour
    RECT r{0, band * kHeight / 16, kWidth, (band + 1) * kHeight / 16};
    FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(RGB(band * 16, 255 - band * 16, 128))).get());
  }
  g_endPaint = std::chrono::steady_clock::now();
  EndPaint(h, &ps);
  return 0;
}

// One server for the program, stopped when it ends.
present_test::XServer& Server() {
  static present_test::XServer server;
  static const bool started = [] {
    std::string error;
    if (!server.Start(kWidth + 200, kHeight + 200, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return !server.display().empty();
  }();
  if (!started) std::exit(1);
  return server;
}

// The benchmark's 1024x768 window, shown and drawn once on the presenter's display.
HWND ShownBenchWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BenchPresentProc;
  wc.lpszClassName = u"BenchPresent";
  RegisterClassExW(&wc);  // refused when an earlier benchmark registered it already
  HWND h = CreateWindowExW(0, u"BenchPresent", u"Bench", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                           nullptr, nullptr, nullptr);
  win32::PumpUntilIdle();
  win32::present::Sync();
  return h;
}

void PresenterShowsRepaint(benchmark::State& state) {
  std::string error;
  if (!win32::present::Start(Server().display(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HWND h = ShownBenchWindow();
  for (auto _ : state) {
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);  // paints; EndPaint puts the picture
    win32::present::Sync();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - g_endPaint).count());
  }
  DestroyWindow(h);
  win32::present::Stop();
}
BENCHMARK(PresenterShowsRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer: a plain XCB client putting the same 1024x768 picture and waiting for the server.
struct PlainXcbClient {
  xcb_connection_t* c = nullptr;
  xcb_window_t win = 0;
  xcb_gcontext_t gc = 0;
  std::vector<std::uint32_t> px;
  int rowsPer = 1;
  PlainXcbClient() : c(xcb_connect(Server().display().c_str(), nullptr)) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_map_window(c, win);
    gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, win, 0, nullptr);
    px.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) px[static_cast<std::size_t>(y) * kWidth + x] = (y * 16 / kHeight) * 0x100000u;
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4u - 64u;
    rowsPer = static_cast<int>(maxBytes / (kWidth * 4u));
  }
  ~PlainXcbClient() { xcb_disconnect(c); }
  // Seconds from the first request to the server's answer.
  double Put() {
    const auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < kHeight; y += rowsPer) {
      const int rows = std::min(rowsPer, kHeight - y);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, kWidth, static_cast<std::uint16_t>(rows), 0,
                    static_cast<std::int16_t>(y), 0, 24, static_cast<std::uint32_t>(kWidth * rows * 4),
                    reinterpret_cast<const std::uint8_t*>(px.data() + static_cast<std::size_t>(y) * kWidth));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

void PlainXcbPutImage(benchmark::State& state) {
  PlainXcbClient client;
  for (auto _ : state) state.SetIterationTime(client.Put());
}
BENCHMARK(PlainXcbPutImage)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both in turn in every iteration, so that the load of the machine and of the server weighs on
// both alike: ours, the plain client and their ratio.
void PresenterAgainstPlainXcb(benchmark::State& state) {
  std::string error;
  if (!win32::present::Start(Server().display(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HWND h = ShownBenchWindow();
  PlainXcbClient client;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    win32::present::Sync();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_endPaint).count();
    const double p = client.Put();
    ours += t;
    peer += p;
    state.SetIterationTime(t + p);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["xcb_ms"] = peer / n * 1e3;
  state.counters["ratio"] = ours / peer;
  DestroyWindow(h);
  win32::present::Stop();
}
BENCHMARK(PresenterAgainstPlainXcb)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
