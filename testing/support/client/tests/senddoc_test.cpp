// The send document stand-in keeps the printing and forwarding events of the real one and its
// forwarding worker hands messages on as "VELDRA!" 55.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_doubles/recording_services.h"
#include "client_doubles/senddoc.h"
#include "win32/handles.h"
#include "win32/message.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/window.h"

namespace {

// Whether the auto-reset event is set (and takes the signal).
bool SendDocEventSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

TEST(SendDocStandIn, DockModesSetTheirEventsWithTheFramesNumber) {
  doubles::RecordingMainFrame frame;
  frame.mutexNumber = 3;
  client::ScopedServices services(&frame, nullptr, nullptr);
  // The waiting side (the frame) holds the events open.
  win32::ScopedHandle printing(CreateEventW(nullptr, FALSE, FALSE, u"QelPrinting3"));
  win32::ScopedHandle forwarding(CreateEventW(nullptr, FALSE, FALSE, u"QelForwarding3"));
  // Opened for printing but it cannot be opened: the print batch goes on.
  CSendDoc::NextOpenSucceeds() = false;
  {
    CSendDoc doc;
    EXPECT_FALSE(doc.OpenMessage(11, 41, 4, TRUE, 4));
  }
  CSendDoc::NextOpenSucceeds() = true;
  EXPECT_TRUE(SendDocEventSet(printing.get()));
  EXPECT_FALSE(SendDocEventSet(printing.get()));  // auto-reset

  CSendDoc forwarded;
  ASSERT_TRUE(forwarded.OpenMessage(12, 42, 2, TRUE, 5));
  EXPECT_FALSE(SendDocEventSet(forwarding.get()));
  forwarded.CloseFrame();
  EXPECT_TRUE(SendDocEventSet(forwarding.get()));
  EXPECT_FALSE(SendDocEventSet(printing.get()));
  printing.reset();
}

std::vector<std::string> g_forwardSeen;

LRESULT CALLBACK SendDocFrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == veldra::VeldraMessage())
    g_forwardSeen.push_back("veldra " + std::to_string(w) + " " + std::to_string(l));
  else if (msg == WM_CLOSE)
    return g_forwardSeen.push_back("close"), 0;  // the frame stays for the next run
  else if (msg == WM_COMMAND)
    g_forwardSeen.push_back("command " + std::to_string(LOWORD(w)));
  return DefWindowProcW(h, msg, w, l);
}

TEST(SendDocStandIn, ForwardingHandsMessagesOnUntilCancelled) {
  veldra::RegisterEventMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SendDocFrameProc;
  wc.lpszClassName = u"SendDocFrame";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND frame = CreateWindowExW(0, u"SendDocFrame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);

  g_forwardSeen.clear();
  CSendDoc::ForwardWaiting(frame, {5, 6}, nullptr, true, false);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_forwardSeen, (std::vector<std::string>{"veldra 55 5", "veldra 55 6", "close"}));

  g_forwardSeen.clear();
  bool cancel = true;
  CSendDoc::ForwardWaiting(frame, {7}, &cancel, false, true);
  win32::PumpUntilIdle();
  EXPECT_FALSE(cancel);  // read and cleared
  EXPECT_EQ(g_forwardSeen, (std::vector<std::string>{"command 5410"}));

  DestroyWindow(frame);
  UnregisterClassW(u"SendDocFrame", nullptr);
}

}  // namespace
