// The desktop of a root between two real processes: this test process and the peer program
// (tests/peer/desktop_peer.cpp), both joined to the desktop service of a fresh root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/scoped_root.h"
#include "ui_driver/peer_program.h"
#include "win32/clipboard.h"
#include "win32/desktop.h"
#include "win32/errors.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_objects.h"
#include "win32/globalmem.h"
#include "win32/input.h"
#include "win32/synch.h"
#include "win32/message.h"
#include "win32/root.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

std::atomic<int> g_clipboardUpdates{0};

LRESULT CALLBACK DesktopTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLIPBOARDUPDATE) {
    ++g_clipboardUpdates;
    return 0;
  }
  if (m == WM_USER + 3) return 40;  // the peer asks back while this thread waits for it
  if (m == WM_RENDERFORMAT) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 13);
    std::memcpy(GlobalLock(block), "rendered here", 13);
    GlobalUnlock(block);
    SetClipboardData(static_cast<UINT>(w), block);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

std::string HexOf(const void* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(p)[i];
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string BlockBytes(HANDLE h) {
  if (!h) return {};
  const void* p = GlobalLock(h);
  std::string out(static_cast<const char*>(p), GlobalSize(h));
  GlobalUnlock(h);
  return out;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
    ASSERT_TRUE(win32::JoinDesktop()) << GetLastError();
    g_clipboardUpdates = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DesktopTestProc;
    wc.lpszClassName = u"VeldraDesktopTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"VeldraDesktopTest", u"Test B", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    win32::LeaveDesktop();
    unsetenv("VELDRA_DESKTOP_PROGRAM");
  }

  // Starts the peer and waits until it has joined; its window too when a title is given.
  void StartPeer(ui::PeerProgram& peer, const char* title = "Peer A") {
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.ReadUntil("ready").rfind("ready ", 0), 0u);
    if (!title) return;
    peer.Send(std::string("window ") + title);
    ASSERT_EQ(peer.ReadUntil("window").rfind("window ", 0), 0u);
  }

  // Handles this thread's messages until `count` clipboard updates came (a minute at most).
  void AwaitUpdates(int count) {
    while (g_clipboardUpdates < count) {
      ASSERT_NE(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_TIMEOUT)
          << "clipboard updates: " << g_clipboardUpdates;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
  }

  testing_support::ScopedRoot root_;
  HWND window_ = nullptr;
};

TEST_F(DesktopTest, ClipboardOfAnotherProcessWithRenderingOnDemandAndAtExit) {
  ASSERT_TRUE(AddClipboardFormatListener(window_));
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  StartPeer(a);
  const DWORD sequence = GetClipboardSequenceNumber();
  a.Send("clip-set");
  EXPECT_EQ(a.ReadUntil("clip-set"), "clip-set 0");
  AwaitUpdates(1);
  EXPECT_GT(GetClipboardSequenceNumber(), sequence);
  const HWND peerWindow = FindWindowW(u"VeldraPeer", u"Peer A");
  EXPECT_EQ(GetClipboardOwner(), peerWindow);

  const UINT entry = RegisterClipboardFormatW(u"veldra entry");  // names compare without case
  ASSERT_TRUE(OpenClipboard(window_));
  std::vector<UINT> formats;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
  EXPECT_EQ(formats, (std::vector<UINT>{CF_UNICODETEXT, entry, CF_DIB, CF_HDROP, CF_TEXT, CF_OEMTEXT}));
  const std::u16string text = u"peer text \u00e9";
  EXPECT_EQ(BlockBytes(GetClipboardData(CF_UNICODETEXT)),
            std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2));
  EXPECT_STREQ(static_cast<const char*>(GetClipboardData(CF_TEXT) ? GlobalLock(GetClipboardData(CF_TEXT)) : ""),
               "peer text \xe9");  // made from the wide text in the ANSI code page
  EXPECT_EQ(BlockBytes(GetClipboardData(entry)), std::string("entry\0bytes", 11));
  const std::string dib = BlockBytes(GetClipboardData(CF_DIB));
  EXPECT_EQ(a.ReadUntil("rendering"), "rendering 8");
  ASSERT_EQ(dib.size(), 56u);
  EXPECT_EQ(dib[40], '\x10');
  EXPECT_TRUE(CloseClipboard());

  // The owner leaves: it renders what it still promised, and the data stays readable.
  a.Send("quit");
  EXPECT_EQ(a.ReadUntil("render-all"), "render-all");
  EXPECT_EQ(a.Wait(), 0);
  AwaitUpdates(2);
  EXPECT_FALSE(IsWindow(peerWindow));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  ASSERT_TRUE(OpenClipboard(window_));
  HANDLE drop = GetClipboardData(CF_HDROP);
  ASSERT_TRUE(drop);
  char16_t name[64];
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileW(drop, 1, name, 64), 10u);
  EXPECT_EQ(std::u16string(name), u"/tmp/b.txt");
  EXPECT_EQ(BlockBytes(GetClipboardData(CF_DIB)), dib);
  EXPECT_EQ(BlockBytes(GetClipboardData(entry)), std::string("entry\0bytes", 11));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(DesktopTest, FindsAndMessagesAnotherProcessesWindow) {
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  ASSERT_TRUE(a.started());
  const std::string ready = a.ReadUntil("ready");
  a.Send("window Peer A");
  ASSERT_EQ(a.ReadUntil("window").rfind("window ", 0), 0u);

  const HWND h = FindWindowW(u"veldrapeer", u"Peer A");
  ASSERT_TRUE(h);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(FindWindowW(u"VeldraPeer", u"Peer B"), nullptr);
  EXPECT_EQ(FindWindowW(u"VeldraDesktopTest", nullptr), window_);  // this process's own window
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(h, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(a.pid()));
  char16_t text[32];
  EXPECT_EQ(GetWindowTextW(h, text, 32), 6);
  EXPECT_EQ(std::u16string(text), u"Peer A");
  EXPECT_EQ(GetClassNameW(h, text, 32), 10);
  std::vector<HWND> all;
  EnumWindows([](HWND w, LPARAM l) { reinterpret_cast<std::vector<HWND>*>(l)->push_back(w); return TRUE; },
              reinterpret_cast<LPARAM>(&all));
  EXPECT_NE(std::find(all.begin(), all.end(), h), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), window_), all.end());

  // WM_COPYDATA arrives byte-equal, with the sender's window as a handle of the other process.
  const std::string command = std::string("open \"C:\\mail\\inbox.vmf\" /x\0tail\xff", 33);
  COPYDATASTRUCT cds{7, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
  EXPECT_EQ(SendMessageW(h, WM_COPYDATA, reinterpret_cast<WPARAM>(window_), reinterpret_cast<LPARAM>(&cds)), 1);
  const std::string got = a.ReadUntil("copydata");
  EXPECT_EQ(got.substr(0, got.find(" from ")), "copydata 7 " + HexOf(command.data(), command.size()));
  EXPECT_NE(std::stoul(got.substr(got.find(" from ") + 6)) & 0x80000000u, 0u);

  // A registered message has the same number in both processes.
  const UINT ping = RegisterWindowMessageW(u"VELDRA PEER PING");
  EXPECT_EQ(ready, "ready " + std::to_string(ping) + " " + std::to_string(RegisterClipboardFormatW(u"Veldra Entry")));
  EXPECT_TRUE(PostMessageW(h, ping, 5, 6));
  EXPECT_EQ(a.ReadUntil("ping"), "ping " + std::to_string(ping) + " 5 6");

  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(h, WM_USER + 1, 21, 0, SMTO_NORMAL, 60000, &result));
  EXPECT_EQ(result, 42u);
  // The receiver sends back to this thread while it waits: it handles that meanwhile.
  EXPECT_TRUE(SendMessageTimeoutW(h, WM_USER + 2, 0, 0, SMTO_NORMAL, 60000, &result));
  EXPECT_EQ(result, 41u);

  // Only bytes cross: messages that carry pointers are refused, WM_COPYDATA is never posted.
  EXPECT_FALSE(PostMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SendNotifyMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);

  // A hung window thread: the sender gets 0 and ERROR_TIMEOUT after its time-out.
  a.Send("hang");
  EXPECT_EQ(a.ReadUntil("hung"), "hung");
  result = 99;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(h, WM_USER + 1, 1, 0, SMTO_NORMAL, 200, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  a.Send("release");

  // A broadcast reaches the other process too; foreground moves while nobody holds it.
  EXPECT_GT(BroadcastSystemMessageW(BSF_POSTMESSAGE, nullptr, ping, 8, 9), 0);
  EXPECT_EQ(a.ReadUntil("ping"), "ping " + std::to_string(ping) + " 8 9");
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_FALSE(SetForegroundWindow(window_));  // the other process holds the foreground
  EXPECT_FALSE(AllowSetForegroundWindow(ASFW_ANY));  // only the foreground process may allow
  a.Send("allow " + std::to_string(::getpid()));
  EXPECT_EQ(a.ReadUntil("allowed"), "allowed 1");
  EXPECT_TRUE(SetForegroundWindow(window_));
  EXPECT_EQ(GetForegroundWindow(), window_);

  a.Send("quit");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowW(u"VeldraPeer", nullptr), nullptr);
}

TEST_F(DesktopTest, TakingTheClipboardTellsTheOtherOwnerAndOwnPromisesRenderHere) {
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  StartPeer(a);
  a.Send("clip-set");
  EXPECT_EQ(a.ReadUntil("clip-set"), "clip-set 0");
  ASSERT_TRUE(OpenClipboard(window_));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(a.ReadUntil("destroyclipboard"), "destroyclipboard");
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_DIB, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), window_);
  // The owner reading its own promise renders it on its window thread, as in one process.
  ASSERT_TRUE(OpenClipboard(window_));
  EXPECT_EQ(BlockBytes(GetClipboardData(CF_DIB)), "rendered here");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(CloseClipboard());
}

// A clipboard owner that is no top-level window is named to other processes by a handle of its
// own, which window search does not return, until it is destroyed.
TEST_F(DesktopTest, OwnerThatIsNoTopLevelWindowIsNamedToOtherProcesses) {
  struct Case {
    const char* kind;
    const char* end;  // how the owner goes
  };
  for (const Case& c : {Case{"message", "drop-owner"}, Case{"child", "drop-window"}}) {
    SCOPED_TRACE(c.kind);
    ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
    StartPeer(a);
    a.Send(std::string("own ") + c.kind);
    ASSERT_EQ(a.ReadUntil("own"), "own 1");
    const HWND owner = GetClipboardOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner, FindWindowW(u"VeldraPeer", u"Peer A"));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(owner, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(a.pid()));
    EXPECT_TRUE(IsWindow(owner));
    EXPECT_EQ(FindWindowW(u"VeldraPeer", u"Peer Owner"), nullptr);
    a.Send(c.end);
    ASSERT_EQ(a.ReadUntil("dropped"), "dropped");
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_FALSE(IsWindow(owner));
    a.Send("quit");
    EXPECT_EQ(a.Wait(), 0);
  }

  // Emptied by a window that is none: no owner.
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  StartPeer(a);
  a.Send("own message");
  ASSERT_EQ(a.ReadUntil("own"), "own 1");
  ASSERT_NE(GetClipboardOwner(), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), nullptr);

  // The owner's process ends with the clipboard still open and changed: the listeners hear of
  // it once the service has dropped the process.
  ASSERT_TRUE(AddClipboardFormatListener(window_));
  g_clipboardUpdates = 0;
  a.Send("own message open");
  ASSERT_EQ(a.ReadUntil("own"), "own 1");
  const HWND owner = GetClipboardOwner();
  ASSERT_NE(owner, nullptr);
  a.Kill();
  AwaitUpdates(1);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  EXPECT_FALSE(IsWindow(owner));
}

TEST_F(DesktopTest, BitmapTravelsAsADibAndComesBackAsABitmap) {
  const std::uint32_t pixels[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, pixels);
  ASSERT_TRUE(OpenClipboard(window_));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_BITMAP, bmp), bmp);
  ASSERT_TRUE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(window_));
  auto got = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_TRUE(got);
  std::uint32_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(got, sizeof back, back), 16);
  EXPECT_EQ(std::vector<std::uint32_t>(back, back + 4), std::vector<std::uint32_t>(pixels, pixels + 4));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(DesktopTest, OwnerKilledWhileRenderingFailsTheReaderAndItsWindowsGo) {
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  StartPeer(a);
  a.Send("clip-promise-hang");
  EXPECT_EQ(a.ReadUntil("clip-promise-hang"), "clip-promise-hang 0");
  ASSERT_TRUE(FindWindowW(u"VeldraPeer", u"Peer A"));

  std::atomic<bool> done{false};
  HANDLE got = reinterpret_cast<HANDLE>(1);
  std::thread reader([&] {
    if (OpenClipboard(nullptr)) {
      got = GetClipboardData(CF_DIB);
      CloseClipboard();
    }
    done = true;
  });
  EXPECT_EQ(a.ReadUntil("rendering"), "rendering 8");
  a.Kill();
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(FindWindowW(u"VeldraPeer", nullptr), nullptr);
  ASSERT_TRUE(OpenClipboard(window_));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));  // a promise nobody can keep is withdrawn
  EXPECT_TRUE(CloseClipboard());
}

// A desktop service started where joining is asked for (VELDRA_DESKTOP=1) joins no desktop itself,
// though its modules register messages while they load: one service serves the root.
TEST(DesktopService, StartedWhereJoiningIsAskedItStartsNoOtherService) {
  testing_support::ScopedRoot root;
  setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
  setenv("VELDRA_DESKTOP", "1", 1);
  ASSERT_TRUE(win32::JoinDesktop()) << GetLastError();
  const std::string mark = "VELDRA_ROOT=" + win32::SystemRoot().string();
  int services = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "veldra-desktop") continue;
    std::ifstream environ(e.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == mark) ++services;
  }
  EXPECT_EQ(services, 1);
  win32::LeaveDesktop();
  unsetenv("VELDRA_DESKTOP");
  unsetenv("VELDRA_DESKTOP_PROGRAM");
}

TEST_F(DesktopTest, SecondInstanceHandsItsCommandLineToTheFirst) {
  ui::PeerProgram first(VELDRA_DESKTOP_PEER, {"--single", "first"});
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.ReadUntil("first"), "first");
  ui::PeerProgram second(VELDRA_DESKTOP_PEER, {"--single", "open inbox"});
  EXPECT_EQ(second.ReadUntil("handed"), "handed");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(first.ReadUntil("copydata").substr(0, 31), "copydata 1 " + HexOf("open inbox", 10));
}

TEST_F(DesktopTest, ProcessOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a process as nobody needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody on this machine";
  const std::string folder = (win32::SystemRoot() / "run" / "desktop-u0").string();
  const std::string path = folder + "/socket";
  // 0: refused at connect; 10: connected, then dropped by the service; 1: served.
  auto tryAsNobody = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(0);
      const char listWindows[9] = {5, 0, 0, 0, 4, 1, 0, 0, 0};
      (void)::send(fd, listWindows, sizeof listWindows, MSG_NOSIGNAL);  // it may be closed already
      char b;
      ::_exit(::read(fd, &b, 1) <= 0 ? 10 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(tryAsNobody(), 0);  // the folder is this user's alone
  // Even with the way to the socket opened to everyone, the service checks who connected.
  const std::vector<std::pair<std::string, mode_t>> opened{
      {root_.path().string(), 0711}, {(root_.path() / "run").string(), 0711}, {folder, 0711}, {path, 0777}};
  std::vector<mode_t> before;
  for (const auto& [p, mode] : opened) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    before.push_back(st.st_mode & 07777);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
  }
  EXPECT_EQ(tryAsNobody(), 10);
  for (std::size_t i = opened.size(); i-- > 0;) ::chmod(opened[i].first.c_str(), before[i]);
  EXPECT_TRUE(FindWindowW(u"VeldraDesktopTest", u"Test B"));  // this process is still served
}

// A peer that announces a large frame and then sends it a byte at a time holds up nobody: the
// other processes are served meanwhile, and the slow one is dropped once its frame is overdue.
TEST_F(DesktopTest, ASlowFrameStallsNoOtherProcessAndItsSenderIsDropped) {
  ui::PeerProgram a(VELDRA_DESKTOP_PEER, {});
  StartPeer(a);
  const std::string path = (win32::SystemRoot() / "run" / ("desktop-u" + std::to_string(::geteuid())) / "socket").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char head[5] = {0, 0, 0x10, 0, 4};  // a frame of 1 MiB, its first byte
  ASSERT_EQ(::send(slow, head, sizeof head, MSG_NOSIGNAL), 5);
  // One more byte now and then, each well within a single read's patience.
  std::atomic<bool> dropped{false};
  std::thread trickle([&] {
    const char one = 0;
    while (::send(slow, &one, 1, MSG_NOSIGNAL) == 1) {
      pollfd p{slow, POLLIN, 0};
      if (::poll(&p, 1, 2000) > 0) break;  // the service closed the connection
    }
    dropped = true;
  });
  // Another process's requests are answered while the frame is unfinished.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FindWindowW(u"veldrapeer", u"Peer A"));
  trickle.join();  // ends when the service gives up on the frame
  EXPECT_TRUE(dropped);
  char b;
  EXPECT_LE(::recv(slow, &b, 1, MSG_DONTWAIT), 0);
  ::close(slow);
  EXPECT_TRUE(FindWindowW(u"veldrapeer", u"Peer A"));
}

}  // namespace

