// The other process of the desktop tests. It joins the desktop of its root and runs a window
// thread; commands come one a line on standard input and what its window receives goes out one
// a line on standard output.
//
//   desktop_peer                          commands below
//   desktop_peer --single <command line>  one instance: the first keeps running, a later one
//                                         hands its command line to the first and ends
//
// Commands: "window <title>" (class VeldraPeer), "clip-set", "clip-promise-hang", "allow <pid>",
// "own message|child [open]" (a message-only window, or a child of the window, takes the
// clipboard with text; "open" leaves it open), "drop-owner", "drop-window", "hang", "release",
// "quit".
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "win32/clipboard.h"
#include "win32/desktop.h"
#include "win32/errors.h"
#include "win32/globalmem.h"
#include "win32/handles.h"
#include "win32/message.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/utf.h"
#include "win32/window.h"

namespace {

// Serves a test as a second process with its own window, on two threads. The main thread owns the
// windows and the message loop; a reader thread takes lines from standard input and posts them to
// it as heap strings, so Run and the clipboard calls happen on the thread that owns the windows.
// The release command is the exception: the reader handles it itself, because the main thread may
// be blocked waiting for g_release. The ping message and the entry format are registered before
// the ready line reports their numbers.
constexpr UINT kCommand = WM_APP + 1;
constexpr UINT kTwice = WM_USER + 1;
constexpr UINT kAskBack = WM_USER + 2;  // sends kAnswer to the test's window, returns its answer + 1
constexpr UINT kAnswer = WM_USER + 3;

HWND g_window = nullptr;
HWND g_owner = nullptr;
UINT g_ping = 0;
UINT g_entryFormat = 0;
bool g_renderHangs = false;
std::mutex g_releaseLock;
std::condition_variable g_released;
bool g_release = false;

void Say(const std::string& s) {
  std::printf("%s\n", s.c_str());
  // Output to a pipe is normally buffered in blocks, so without the flush the test would wait for
  // a line still held here.
  std::fflush(stdout);
}

std::string Hex(const void* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(p)[i];
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The memory is moveable because the clipboard requires that of a handle given to
// SetClipboardData, which owns the block once it succeeds.
HGLOBAL Block(const void* p, std::size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(h), p, n);
  GlobalUnlock(h);
  return h;
}

// A 2x2 DIB of 32 bits a pixel.
HGLOBAL PeerDib() {
  unsigned char bytes[40 + 16] = {};
  // Size, width and height fill the first 12 bytes; the planes and bit count that follow are
  // 16-bit fields at 12 and 14, and the other header fields stay zero.
  const std::uint32_t header[] = {40, 2, 2};
  std::memcpy(bytes, header, sizeof header);
  bytes[12] = 1;   // planes
  bytes[14] = 32;  // bits
  for (int i = 0; i < 16; ++i) bytes[40 + i] = static_cast<unsigned char>(0x10 + i);
  return Block(bytes, sizeof bytes);
}

// A CF_HDROP block naming two files.
HGLOBAL PeerDrop() {
  // Each name ends with a null and one more null ends the list, so the terminators are added as
  // characters of the string.
  const std::u16string names = std::u16string(u"/tmp/a.txt") + u'\0' + u"/tmp/b.txt" + u'\0' + u'\0';
  std::string bytes(sizeof(DROPFILES), '\0');
  DROPFILES df{sizeof(DROPFILES), {0, 0}, FALSE, TRUE};
  std::memcpy(bytes.data(), &df, sizeof df);
  bytes.append(reinterpret_cast<const char*>(names.data()), names.size() * 2);
  return Block(bytes.data(), bytes.size());
}

// Needs the clipboard open already: during WM_RENDERFORMAT the requester holds it open, while the
// WM_RENDERALLFORMATS case must open it first.
void RenderFormat(UINT format) {
  if (format == CF_DIB) SetClipboardData(CF_DIB, PeerDib());
  if (format == CF_HDROP) SetClipboardData(CF_HDROP, PeerDrop());
}

LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    Say("copydata " + std::to_string(cds->dwData) + " " + Hex(cds->lpData, cds->cbData) + " from " +
        std::to_string(reinterpret_cast<ULONG_PTR>(reinterpret_cast<HWND>(w))));
    return 1;
  }
  // A registered number is known only at run time, so it cannot be a case label; the second test
  // keeps message 0 from matching while g_ping is unset.
  if (m == g_ping && g_ping) {
    Say("ping " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
    return 0;
  }
  switch (m) {
    case kTwice:
      return static_cast<LRESULT>(w * 2);
    case kAskBack: {
      DWORD_PTR answer = 0;
      // This sends back while the caller's own message is still being handled. An answer of 41
      // returns 42, and a send that fails or times out returns 0.
      if (!SendMessageTimeoutW(FindWindowW(u"VeldraDesktopTest", nullptr), kAnswer, 0, 0, SMTO_NORMAL, 60000,
                               &answer))
        return 0;
      return static_cast<LRESULT>(answer + 1);
    }
    case WM_RENDERFORMAT:
      Say("rendering " + std::to_string(w));
      if (g_renderHangs) {
        std::unique_lock g(g_releaseLock);
        g_released.wait(g, [] { return g_release; });
      }
      RenderFormat(static_cast<UINT>(w));
      return 0;
    case WM_RENDERALLFORMATS:
      if (OpenClipboard(h)) {
        RenderFormat(CF_DIB);
        RenderFormat(CF_HDROP);
        CloseClipboard();
      }
      Say("render-all");
      return 0;
    case WM_DESTROYCLIPBOARD:
      Say("destroyclipboard");
      return 0;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

void MakeWindow(const std::u16string& title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"VeldraPeer";
  // A second window command finds the class already registered and can still create its window.
  // The own command needs the class too, so a window must be made first.
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, u"VeldraPeer", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  Say("window " + std::to_string(reinterpret_cast<ULONG_PTR>(g_window)));
}

// Runs a command on the window thread; false to end.
bool Run(const std::string& line) {
  if (line.rfind("window ", 0) == 0) {
    MakeWindow(win32::Utf8ToUtf16(line.substr(7)));
  } else if (line == "clip-set" || line == "clip-promise-hang") {
    g_renderHangs = line == "clip-promise-hang";
    OpenClipboard(g_window);
    EmptyClipboard();
    if (!g_renderHangs) {
      const std::u16string text = u"peer text \u00e9";
      SetClipboardData(CF_UNICODETEXT, Block(text.c_str(), (text.size() + 1) * 2));
      SetClipboardData(g_entryFormat, Block("entry\0bytes", 11));
    }
    // A null handle promises the format for later rendering and the call returns null even on
    // success, so the cleared error code is what tells success from failure in the reply.
    SetLastError(0);
    SetClipboardData(CF_DIB, nullptr);
    if (!g_renderHangs) SetClipboardData(CF_HDROP, nullptr);
    CloseClipboard();
    Say(line + " " + std::to_string(GetLastError()));
  } else if (line.rfind("own ", 0) == 0) {
    const bool child = line.find("child") != std::string::npos;
    g_owner = CreateWindowExW(0, u"VeldraPeer", u"Peer Owner", child ? WS_CHILD : 0, 0, 0, 10, 10,
                              child ? g_window : HWND_MESSAGE, nullptr, nullptr, nullptr);
    const std::u16string text = u"owned";
    const bool took = g_owner && OpenClipboard(g_owner) && EmptyClipboard() &&
                      SetClipboardData(CF_UNICODETEXT, Block(text.c_str(), (text.size() + 1) * 2));
    if (line.find("open") == std::string::npos) CloseClipboard();
    Say("own " + std::to_string(took));
  } else if (line == "drop-owner" || line == "drop-window") {
    DestroyWindow(line == "drop-owner" ? g_owner : g_window);
    Say("dropped");
  } else if (line.rfind("allow ", 0) == 0) {
    const BOOL allowed = AllowSetForegroundWindow(static_cast<DWORD>(std::stoul(line.substr(6))));
    Say("allowed " + std::to_string(allowed));
  } else if (line == "hang") {
    // Said before the wait, as this thread can answer nothing until it is released.
    Say("hung");
    std::unique_lock g(g_releaseLock);
    g_released.wait(g, [] { return g_release; });
    g_release = false;
  } else if (line == "quit") {
    DestroyWindow(g_window);
    Say("bye");
    return false;
  }
  return true;
}

// Returns -1 when this process is the first and should go on to the message loop, otherwise its
// exit code: 0 when the send got through, 3 when the first has no window, 4 when the send failed.
// The mutex handle stays open so that the name exists for as long as the first process runs.
int Single(const std::string& commandLine) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\VeldraPeerSingle");
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    HWND first = FindWindowW(u"VeldraPeer", u"Peer Single");
    if (!first) return 3;
    COPYDATASTRUCT cds{1, static_cast<DWORD>(commandLine.size()), const_cast<char*>(commandLine.data())};
    DWORD_PTR result = 0;
    const bool sent = SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                          SMTO_NORMAL, 60000, &result) != 0;
    Say(sent && result == 1 ? "handed" : "not handed");
    return sent ? 0 : 4;
  }
  MakeWindow(u"Peer Single");
  Say("first");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!win32::JoinDesktop()) {
    Say("no desktop " + std::to_string(GetLastError()));
    return 2;
  }
  g_ping = RegisterWindowMessageW(u"Veldra Peer Ping");
  g_entryFormat = RegisterClipboardFormatW(u"Veldra Entry");
  if (argc == 3 && std::strcmp(argv[1], "--single") == 0) {
    const int r = Single(argv[2]);
    if (r >= 0) return r;
  }
  Say("ready " + std::to_string(g_ping) + " " + std::to_string(g_entryFormat));
  const DWORD mainThread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before commands are posted
  std::thread([mainThread] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "release") {
        std::lock_guard g(g_releaseLock);
        g_release = true;
        g_released.notify_all();
        continue;
      }
      // The string belongs to the message from here on; the loop below deletes it after Run.
      PostThreadMessageW(mainThread, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
  }).detach();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Thread messages carry no window, which tells a command from a window message with the same
    // number.
    if (msg.message == kCommand && !msg.hwnd) {
      std::string* line = reinterpret_cast<std::string*>(msg.lParam);
      const bool more = Run(*line);
      delete line;
      if (!more) break;
      continue;
    }
    DispatchMessageW(&msg);
  }
  return 0;
}
