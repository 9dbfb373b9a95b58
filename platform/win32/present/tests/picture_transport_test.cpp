// How the pictures reach the X server: from the window's own memory, shared with the server, where
// it offers shared memory on a local socket (the segments go by descriptor, so a server in another
// IPC namespace takes them too), else in plain requests; either way the screen shows the window's
// own pixels after a full paint, after a paint of a small part, and after the window grew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_command.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/present.h"
#include "win32/scoped_gdi.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "screen_check.h"
#include "x_server.h"

namespace {

int g_shade = 0;  // changes the colours of the next paint

LRESULT CALLBACK BandsProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT client{};
  GetClientRect(h, &client);
  for (int band = 0; band < 12; ++band) {
    RECT r{band * client.right / 12, 0, (band + 1) * client.right / 12, client.bottom};
    const win32::ScopedGdiObject brush(CreateSolidBrush(RGB(band * 20, (g_shade * 70) & 0xFF, 255 - band * 20)));
    FillRect(dc, &r, brush.get());
  }
  EndPaint(h, &ps);
  return 0;
}

struct Server {
  const char* name;
  std::vector<std::string> arguments;
  bool ownIpc;
  bool overTcp;     // the presenter connects by TCP, as to another machine
  bool sharedMemory;  // what the presenter must use
};

class PictureTransportTest : public ::testing::TestWithParam<Server> {};

TEST_P(PictureTransportTest, ScreenShowsTheWindowsPixels) {
  const Server& s = GetParam();
  const std::string missing = present_test::MissingProgram({"Xvfb", "import"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing: install the Debian packages of scripts/packages.txt";
  if (s.ownIpc && testing_support::RunCommand("unshare --ipc true 2>&1").first != 0)
    GTEST_SKIP() << "no IPC namespace of its own can be made for the server here";
  present_test::XServer server;
  std::string error;
  ASSERT_TRUE(server.Start(800, 600, &error, s.arguments, s.ownIpc)) << error;
  setenv("DISPLAY", server.display().c_str(), 1);  // for import
  ASSERT_TRUE(win32::present::Start((s.overTcp ? "localhost" : "") + server.display(), &error)) << error;
  EXPECT_EQ(win32::present::SharedMemoryInUse(), s.sharedMemory);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BandsProc;
  wc.lpszClassName = u"PictureTransportBands";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, u"PictureTransportBands", u"Bands", WS_POPUP | WS_VISIBLE, 30, 20, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  win32::PumpUntilIdle();
  ASSERT_TRUE(win32::present::Sync());
  EXPECT_EQ(present_test::ScreenAgainstWindow(h), "same\n") << "first paint";

  // Only a small part painted again, in other colours: it lands at its place, the rest stays.
  g_shade = 1;
  const RECT part{47, 31, 129, 77};
  InvalidateRect(h, &part, FALSE);
  UpdateWindow(h);
  ASSERT_TRUE(win32::present::Sync());
  EXPECT_EQ(present_test::ScreenAgainstWindow(h), "same\n") << "part painted";

  // Larger than any picture so far.
  g_shade = 2;
  SetWindowPos(h, nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_TRUE(win32::present::Sync());
  EXPECT_EQ(present_test::ScreenAgainstWindow(h), "same\n") << "after growing";
  EXPECT_EQ(win32::present::SharedMemoryInUse(), s.sharedMemory);

  DestroyWindow(h);
  win32::present::Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PictureTransportTest,
    ::testing::Values(Server{"SharedMemory", {}, false, false, true},
                      Server{"ServerWithoutTheExtension", {"-extension", "MIT-SHM"}, false, false, false},
                      Server{"ServerInAnotherIpcNamespace", {}, true, false, true},
                      Server{"ServerOverTcp", {"-listen", "tcp"}, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
