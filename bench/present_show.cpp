// The presenter on an X display, against a plain XCB client on the same server (its own Xvfb,
// started here as the presenter tests do):
// - showing a 1024x768 window after a full repaint: the time from EndPaint to the X server's
//   acknowledgement of the picture, against the client putting the same picture and waiting for
//   the server; both through shared memory (MIT-SHM) where the server offers it, and the plain
//   requests for reference;
// - pointer motion: from the pointer moving on the server until the window procedure sees
//   WM_MOUSEMOVE, against the client's own event loop reading the MotionNotify.
// The *AgainstPlainXcb benchmarks time both sides in turn in every iteration, so that the load of
// the machine and of the server weighs on both alike, and print ours, the client's and the ratio.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1024, kHeight = 768;
// The client's window lies beside ours, so that neither covers the other.
constexpr int kPeerLeft = kWidth + 16;
Clock::time_point g_endPaint, g_mouseMoved;
bool g_sawMove = false;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

LRESULT CALLBACK BenchPresentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_MOUSEMOVE) {
    g_mouseMoved = Clock::now();
    g_sawMove = true;
    return 0;
  }
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  for (int band = 0; band < 16; ++band) {  // the whole window, in bands of colour
    RECT r{0, band * kHeight / 16, kWidth, (band + 1) * kHeight / 16};
    FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(RGB(band * 16, 255 - band * 16, 128))).get());
  }
  g_endPaint = Clock::now();
  EndPaint(h, &ps);
  return 0;
}

// One server for the program, stopped when it ends.
present_test::XServer& Server() {
  static present_test::XServer server;
  static const bool started = [] {
    std::string error;
    if (!server.Start(kPeerLeft + kWidth, kHeight + 100, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return !server.display().empty();
  }();
  if (!started) std::exit(1);
  return server;
}

void RoundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// The benchmark's 1024x768 window at the top left, shown and drawn once on the presenter's display.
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

// The presenter on the benchmark's server with its window, for one benchmark.
struct ShownPresenter {
  HWND window = nullptr;
  explicit ShownPresenter(benchmark::State& state) {
    std::string error;
    if (!win32::present::Start(Server().display(), &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    window = ShownBenchWindow();
  }
  ~ShownPresenter() {
    if (!window) return;
    DestroyWindow(window);
    win32::present::Stop();
  }
  // Seconds from EndPaint of a full repaint to the server's acknowledgement.
  double Repaint() const {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);  // paints; EndPaint puts the picture
    win32::present::Sync();
    return Seconds(g_endPaint, Clock::now());
  }
};

// The peer: a plain XCB client with a 1024x768 window beside ours, putting one picture into it:
// from a segment shared with the server when it can (written once: the picture is there), else in
// plain requests of as many rows as the server takes.
struct PlainXcbClient {
  xcb_connection_t* c = nullptr;
  xcb_window_t win = 0;
  xcb_gcontext_t gc = 0;
  std::vector<std::uint32_t> px;
  int rowsPer = 1;
  xcb_shm_seg_t seg = 0;
  std::uint32_t* shared = nullptr;

  explicit PlainXcbClient(bool useShm) : c(xcb_connect(Server().display().c_str(), nullptr)) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    win = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_POINTER_MOTION};  // placed by us, as ours
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, kPeerLeft, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c, win);
    gc = xcb_generate_id(c);
    const std::uint32_t noExposures[] = {0};
    xcb_create_gc(c, gc, win, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    px.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) px[static_cast<std::size_t>(y) * kWidth + x] = (y * 16 / kHeight) * 0x100000u;
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4u - 64u;
    rowsPer = static_cast<int>(maxBytes / (kWidth * 4u));
    const auto* q = xcb_get_extension_data(c, &xcb_shm_id);
    if (useShm && q && q->present) AttachSegment();
    RoundTrip(c);
  }
  ~PlainXcbClient() {
    if (shared) {
      xcb_shm_detach(c, seg);
      RoundTrip(c);
      shmdt(shared);
    }
    xcb_disconnect(c);
  }
  void AttachSegment() {
    const std::size_t bytes = px.size() * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* at = shmat(id, nullptr, 0);
    seg = xcb_generate_id(c);
    xcb_generic_error_t* error =
        at == reinterpret_cast<void*>(-1) ? nullptr
                                          : xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 1));
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1)) return;
    if (error) {
      std::free(error);
      shmdt(at);
      return;
    }
    shared = static_cast<std::uint32_t*>(at);
    std::memcpy(shared, px.data(), bytes);
  }
  // Seconds from the first request to the server's answer.
  double Put() {
    const auto start = Clock::now();
    if (shared) {
      xcb_shm_put_image(c, win, gc, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                        seg, 0);
    } else {
      for (int y = 0; y < kHeight; y += rowsPer) {
        const int rows = std::min(rowsPer, kHeight - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, kWidth, static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, 24, static_cast<std::uint32_t>(kWidth * rows * 4),
                      reinterpret_cast<const std::uint8_t*>(px.data() + static_cast<std::size_t>(y) * kWidth));
      }
    }
    RoundTrip(c);
    return Seconds(start, Clock::now());
  }
  // Waits in the client's own event loop for the next pointer motion; when it was read.
  Clock::time_point NextMotion() {
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
      const bool motion = (ev->response_type & 0x7F) == XCB_MOTION_NOTIFY;
      std::free(ev);
      if (motion) break;
    }
    return Clock::now();
  }
};

// Ours and the peer in turn in every iteration (step gives both times, in seconds); their means
// in `unit` (ms or us, scale from seconds) and the ratio as counters.
template <typename Step>
void InTurn(benchmark::State& state, const std::string& unit, double scale, Step step) {
  double mine = 0, peer = 0;
  for (auto _ : state) {
    const auto [t, p] = step();
    mine += t;
    peer += p;
    state.SetIterationTime(t + p);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_" + unit] = mine / n * scale;
  state.counters["xcb_" + unit] = peer / n * scale;
  state.counters["ratio"] = mine / peer;
}

void PresenterShowsRepaint(benchmark::State& state) {
  ShownPresenter ours(state);
  if (!ours.window) return;
  for (auto _ : state) state.SetIterationTime(ours.Repaint());
  state.counters["shm"] = win32::present::SharedMemoryInUse() ? 1 : 0;
}
BENCHMARK(PresenterShowsRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlainXcbPutImage(benchmark::State& state) {
  PlainXcbClient client(state.range(0) != 0);
  for (auto _ : state) state.SetIterationTime(client.Put());
  state.counters["shm"] = client.shared ? 1 : 0;
}
BENCHMARK(PlainXcbPutImage)->ArgName("shm")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PresenterAgainstPlainXcb(benchmark::State& state) {
  ShownPresenter ours(state);
  if (!ours.window) return;
  // The client through shared memory when the presenter goes so too.
  PlainXcbClient client(win32::present::SharedMemoryInUse());
  InTurn(state, "ms", 1e3, [&] {
    const double t = ours.Repaint();
    return std::pair{t, client.Put()};
  });
  state.counters["shm"] = (win32::present::SharedMemoryInUse() ? 1 : 0) + (client.shared ? 1 : 0);
}
BENCHMARK(PresenterAgainstPlainXcb)->UseManualTime()->Unit(benchmark::kMillisecond);

// Moves the pointer on the server, as a person's mouse does, from a connection of its own.
struct Pointer {
  xcb_connection_t* c = xcb_connect(Server().display().c_str(), nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  int step = 0;
  ~Pointer() { xcb_disconnect(c); }
  // Moves it to another point near (x, y); when the request left.
  Clock::time_point MoveNear(int x, int y) {
    step ^= 1;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<std::int16_t>(x + step * 7),
                     static_cast<std::int16_t>(y + step * 5));
    const auto sent = Clock::now();
    xcb_flush(c);
    return sent;
  }
};

// Runs the calling thread's messages until the window procedure saw WM_MOUSEMOVE.
void PumpUntilMouseMove() {
  g_sawMove = false;
  MSG m;
  while (!g_sawMove && GetMessageW(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void PointerMotionAgainstPlainXcb(benchmark::State& state) {
  ShownPresenter ours(state);
  if (!ours.window) return;
  PlainXcbClient client(false);
  Pointer pointer;
  // The first motion into each window (enter, focus) is not timed.
  pointer.MoveNear(kWidth / 2, kHeight / 2);
  PumpUntilMouseMove();
  pointer.MoveNear(kPeerLeft + kWidth / 2, kHeight / 2);
  client.NextMotion();
  InTurn(state, "us", 1e6, [&] {
    // Into ours and back into the client's: each sees the pointer arrive from the other.
    Clock::time_point sent = pointer.MoveNear(kWidth / 2, kHeight / 2);
    PumpUntilMouseMove();
    const double t = Seconds(sent, g_mouseMoved);
    sent = pointer.MoveNear(kPeerLeft + kWidth / 2, kHeight / 2);
    return std::pair{t, Seconds(sent, client.NextMotion())};
  });
}
BENCHMARK(PointerMotionAgainstPlainXcb)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
