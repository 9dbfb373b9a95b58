// The process's link to the desktop service: one socket, a reader thread that hands answers to
// the callers waiting for them and carries out what other processes ask of this one (messages to
// its windows, their titles, clipboard rendering) on threads of its own, so that a window thread
// that does not answer holds up only the caller that waits for it, and only until its time-out.
#include "desktop_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_wire.h"
#include "user_internal.h"
#include "window_table.h"
#include "win32/clipboard.h"
#include "win32/desktop.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/helper_program.h"
#include "win32/message.h"
#include "win32/root.h"
#include "win32/run_folders.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace win32::user::desktop {
namespace {

namespace wire = win32::desktop;

// How long a title asked of another process may take.
constexpr DWORD kTextWaitMs = 5000;

struct Link {
  std::string root;
  int fd = -1;
  std::mutex writeLock;
  std::mutex lock;
  std::condition_variable answered;
  struct Waiter {
    std::optional<std::string> answer;
    HANDLE event = nullptr;  // set with the answer, for a caller that waits in its message queue
  };
  std::map<std::uint32_t, Waiter> waiting;  // by sequence number
  std::uint32_t nextSeq = 1;
  bool alive = true;
  std::map<std::uint32_t, std::uint32_t> numbers;  // this process's windows: handle value -> number

  bool Write(std::uint8_t op, std::uint32_t seq, const std::string& fields) {
    std::lock_guard g(writeLock);
    return fd >= 0 && wire::SendFrame(fd, op, seq, fields);
  }
};

std::mutex g_linkLock;
Link* g_link = nullptr;      // the link for g_linkRoot
// Every link made: never freed, since threads that answered for it may still hold it.
std::vector<Link*>& AllLinks() {
  static auto* links = new std::vector<Link*>;
  return *links;
}
std::string g_linkRoot;      // the root the last join was tried for
std::atomic<int> g_rendering{0};

std::uint32_t HandleBits(HWND h) {
  return static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(h));
}

HWND MakeHandle(std::uint64_t v) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(v)); }

// Messages below WM_USER that carry no pointer and may go to another process as numbers.
bool PointerFree(UINT msg) {
  if (msg >= WM_USER) return true;  // the application's and registered messages: numbers
  switch (msg) {
    case WM_NULL: case WM_CLOSE: case WM_QUERYENDSESSION: case WM_ENDSESSION: case WM_SHOWWINDOW:
    case WM_ACTIVATEAPP: case 0x001F /* WM_CANCELMODE */: case WM_KEYDOWN: case WM_KEYUP:
    case WM_CHAR: case WM_COMMAND: case WM_SYSCOMMAND: case WM_TIMER: case 0x000E /* WM_GETTEXTLENGTH */:
    case 0x0312 /* WM_HOTKEY */: case WM_RENDERFORMAT: case WM_RENDERALLFORMATS:
    case WM_DESTROYCLIPBOARD: case WM_CLIPBOARDUPDATE:
      return true;
    default:
      return false;
  }
}


// Answers a forwarded request.
void Done(Link& link, std::uint32_t seq, DWORD error, const std::string& fields = {}) {
  wire::Writer w;
  w.U32(error);
  link.Write(wire::kDone, seq, w.str() + fields);
}

// Runs fn on a thread of its own (it may wait for a window thread).
template <class F>
void Detached(F fn) {
  std::thread(std::move(fn)).detach();
}

void Deliver(Link& link, std::uint32_t seq, const std::string& fields) {
  wire::Reader r(fields);
  const HWND target = MakeHandle(r.U64());
  const UINT msg = r.U32();
  WPARAM wp = static_cast<WPARAM>(r.U64());
  const LPARAM lp = static_cast<LPARAM>(r.U64());
  const std::uint8_t kind = r.U8();
  const DWORD timeout = r.U32();
  const bool copy = r.U8() != 0;
  const ULONG_PTR dwData = static_cast<ULONG_PTR>(r.U64());
  std::string bytes = r.Bytes();
  // Whatever another process sends, only numbers and WM_COPYDATA's own block reach a window.
  const bool copyData = msg == WM_COPYDATA && copy && kind == 1;
  if (!r.ok() || (!copyData && !PointerFree(msg))) {
    if (kind == 1) Done(link, seq, ERROR_INVALID_PARAMETER);
    return;
  }
  if (kind == 0) {
    if (target) {
      PostMessageW(target, msg, wp, lp);
    } else {
      std::vector<HWND> all;
      TopLevelWindows(all);
      for (HWND h : all) PostMessageW(h, msg, wp, lp);
    }
    return;
  }
  // WM_COPYDATA's wParam names the sender's window by its desktop number.
  if (msg == WM_COPYDATA) wp = wp ? static_cast<WPARAM>(wp | wire::kRemoteBit) : 0;
  Detached([&link, seq, target, msg, wp, lp, kind, timeout, copyData, dwData, bytes = std::move(bytes)]() mutable {
    COPYDATASTRUCT cds{dwData, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    const LPARAM param = copyData ? reinterpret_cast<LPARAM>(&cds) : lp;
    DWORD_PTR result = 0;
    const bool ok = SendMessageTimeoutW(target, msg, wp, param, SMTO_NORMAL,
                                        timeout ? timeout : INFINITE, &result) != 0;
    if (kind != 1) return;
    wire::Writer w;
    w.U64(static_cast<std::uint64_t>(result));
    Done(link, seq, ok ? 0 : GetLastError(), w.str());
  });
}

void GiveText(Link& link, std::uint32_t seq, const std::string& fields) {
  wire::Reader r(fields);
  const HWND h = MakeHandle(r.U64());
  std::u16string text;
  bool found = false;
  {
    std::lock_guard g(WindowLock());
    if (auto w = FindWin(h)) {
      text = w->text;
      found = true;
    }
  }
  wire::Writer w;
  w.Text(text);
  Done(link, seq, found ? 0 : ERROR_INVALID_WINDOW_HANDLE, w.str());
}

void Render(Link& link, std::uint32_t seq, const std::string& fields) {
  wire::Reader r(fields);
  const HWND owner = MakeHandle(r.U64());
  const UINT format = r.U32();
  Detached([&link, seq, owner, format] {
    {
      RenderingScope rendering;
      SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    }
    Done(link, seq, 0);
  });
}

void ReadLoop(Link* link) {
  wire::Frame f;
  const int fd = link->fd;
  while (wire::RecvFrame(fd, f)) {
    switch (f.op) {
      case wire::kReply: {
        std::lock_guard g(link->lock);
        if (auto it = link->waiting.find(f.seq); it != link->waiting.end()) {
          it->second.answer = std::move(f.fields);
          if (it->second.event) SetEvent(it->second.event);
          link->answered.notify_all();
        }
        break;
      }
      case wire::kDeliver:
        Deliver(*link, f.seq, f.fields);
        break;
      case wire::kGiveText:
        GiveText(*link, f.seq, f.fields);
        break;
      case wire::kRender:
        Render(*link, f.seq, f.fields);
        break;
      case wire::kDestroyClip: {
        const HWND h = MakeHandle(wire::Reader(f.fields).U64());
        ClipboardOwnershipLost(h);
        Detached([h] { SendMessageW(h, WM_DESTROYCLIPBOARD, 0, 0); });
        break;
      }
      case wire::kClipUpdate:
        PostMessageW(MakeHandle(wire::Reader(f.fields).U64()), WM_CLIPBOARDUPDATE, 0, 0);
        break;
      default:
        break;
    }
  }
  {
    std::lock_guard w(link->writeLock);
    ::close(link->fd);
    link->fd = -1;
  }
  std::lock_guard g(link->lock);
  link->alive = false;
  for (auto& [seq, w] : link->waiting)
    if (w.event) SetEvent(w.event);
  link->answered.notify_all();
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr{};
  if (!wire::FillAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Joins the service of root (starting it when start is set); null with the last error.
Link* Connect(const std::string& root, bool start) {
  std::string folder = root + "/run/" + wire::FolderName();
  std::string path = wire::SocketPath(folder);
  struct stat st{};
  if (!start && ::lstat(path.c_str(), &st) != 0) return nullptr;  // no service: stay alone
  int fd = ConnectTo(path);
  if (fd < 0 && start) {
    folder = win32::PrivateRunFolder(wire::FolderName());
    if (folder.empty()) {
      FailFromErrno();
      return nullptr;
    }
    path = wire::SocketPath(folder);
    if (!win32::StartHelperProgram(win32::HelperProgram(wire::kProgramEnv, "veldra-desktop"), "veldra-desktop"))
      return nullptr;
    fd = ConnectTo(path);
  }
  if (fd < 0) {
    Fail(ERROR_SERVICE_NOT_ACTIVE);
    return nullptr;
  }
  // The service must be this user's too: the folder is, but check the end we reached.
  if (!wire::PeerIsSameUser(fd)) {
    ::close(fd);
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto* link = new Link;
  link->root = root;
  link->fd = fd;
  AllLinks().push_back(link);  // under g_linkLock
  std::thread(ReadLoop, link).detach();
  return link;
}

void Close(Link* link) {
  if (!link) return;
  std::lock_guard w(link->writeLock);
  if (link->fd >= 0) ::shutdown(link->fd, SHUT_RDWR);
}

// The joined link for the current root, joining as the environment says on a root's first call.
Link* Current() {
  const char* env = std::getenv(wire::kJoinEnv);
  if (env && std::string_view(env) == "0") return nullptr;
  // The desktop service itself joins no desktop: loaded modules that register a message while
  // they initialise would have it start another service, and that one the next, without end.
  if (std::string_view(program_invocation_short_name) == "veldra-desktop") return nullptr;
  const std::string root = win32::SystemRoot().string();
  Link* made = nullptr;
  {
    std::lock_guard g(g_linkLock);
    if (g_linkRoot == root) {
      if (!g_link) return nullptr;
      std::lock_guard l(g_link->lock);
      return g_link->alive ? g_link : nullptr;
    }
    g_linkRoot = root;
    Close(g_link);
    g_link = nullptr;
    const DWORD saved = GetLastError();
    made = Connect(root, env && std::string_view(env) == "1");
    SetLastError(saved);
    g_link = made;
  }
  if (made) {
    // Windows made before the process joined join with it.
    std::vector<HWND> all;
    TopLevelWindows(all);
    for (HWND h : all) WindowCreated(h);
  }
  return made;
}

}  // namespace

bool Joined() { return Current() != nullptr; }

bool IsRemote(HWND h) {
  const auto v = reinterpret_cast<ULONG_PTR>(h);
  return v <= 0xFFFFFFFFu && (v & wire::kRemoteBit) != 0;
}

namespace {

// Waits for the answer in the thread's message queue, handling the messages other threads (and
// so other processes) send to this thread meanwhile; false on time-out.
bool AwaitInQueue(Link& link, std::uint32_t seq, HANDLE event, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
  for (;;) {
    {
      std::lock_guard g(link.lock);
      if (link.waiting[seq].answer || !link.alive) return true;
    }
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<DWORD>(left);
    }
    if (MsgWaitForMultipleObjects(1, &event, FALSE, wait, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // handles the sent messages only
    }
  }
}

}  // namespace

bool Call(std::uint8_t op, const std::string& fields, std::string& answer, DWORD timeoutMs,
          bool handleSent) {
  Link* link = Current();
  if (!link) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  handleSent = handleSent && win32::ThreadHasQueue(win32::CurrentThreadId());
  HANDLE event = handleSent ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (handleSent && !event) return false;
  std::uint32_t seq;
  {
    std::lock_guard g(link->lock);
    seq = link->nextSeq++;
    if (link->nextSeq == 0) link->nextSeq = 1;
    link->waiting[seq].event = event;
  }
  struct Forget {
    Link& link;
    std::uint32_t seq;
    win32::ScopedHandle event;
    ~Forget() {
      {
        std::lock_guard g(link.lock);
        link.waiting.erase(seq);
      }
      event.reset();
    }
  } forget{*link, seq, win32::ScopedHandle(event)};
  if (!link->Write(op, seq, fields)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (handleSent) {
    if (!AwaitInQueue(*link, seq, event, timeoutMs)) return Fail(ERROR_TIMEOUT);
  }
  std::unique_lock g(link->lock);
  auto ready = [&] { return link->waiting[seq].answer.has_value() || !link->alive; };
  if (timeoutMs == INFINITE) {
    link->answered.wait(g, ready);
  } else if (!link->answered.wait_for(g, std::chrono::milliseconds(timeoutMs), ready)) {
    return Fail(ERROR_TIMEOUT);
  }
  std::optional<std::string> got = std::move(link->waiting[seq].answer);
  g.unlock();
  if (!got) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  wire::Reader r(*got);
  const DWORD error = r.U32();
  if (!r.ok()) return Fail(ERROR_INVALID_DATA);
  if (error) return Fail(error);
  answer = got->substr(4);
  return true;
}

namespace {

// Gives a window of this process its desktop number: a top-level window listed, any other
// window unlisted (found by its handle only).
void AddWindow(HWND h, bool unlisted) {
  Link* link = Current();
  if (!link) return;
  wire::Writer w;
  {
    std::lock_guard g(WindowLock());
    auto win = FindWin(h);
    if (!win || (!unlisted && (win->parent || win->messageOnly))) return;
    w.U64(HandleBits(h)).U32(win->thread).Text(win->cls->name).Text(win->text).U8(unlisted ? 1 : 0);
  }
  std::string answer;
  if (!Call(wire::kAddWindow, w.str(), answer)) return;
  std::lock_guard g(link->lock);
  link->numbers[HandleBits(h)] = wire::Reader(answer).U32();
}

}  // namespace

void WindowCreated(HWND h) { AddWindow(h, false); }

void MakeKnown(HWND h) {
  if (h && !NumberOf(h)) AddWindow(h, true);
}

void WindowGone(HWND h) {
  Link* link = Current();
  if (!link) return;
  {
    std::lock_guard g(link->lock);
    if (!link->numbers.erase(HandleBits(h))) return;
  }
  wire::Writer w;
  w.U64(HandleBits(h));
  std::string answer;
  Call(wire::kRemoveWindow, w.str(), answer);
}

void TitleChanged(HWND h) {
  if (!NumberOf(h)) return;
  wire::Writer w;
  {
    std::lock_guard g(WindowLock());
    auto win = FindWin(h);
    if (!win) return;
    w.U64(HandleBits(h)).Text(win->text);
  }
  std::string answer;
  Call(wire::kSetTitle, w.str(), answer);
}

std::uint32_t NumberOf(HWND local) {
  Link* link = Current();
  if (!link) return 0;
  std::lock_guard g(link->lock);
  auto it = link->numbers.find(HandleBits(local));
  return it == link->numbers.end() ? 0 : it->second;
}

HWND HandleOf(std::uint32_t number, bool mine, std::uint64_t local) {
  if (!number && !mine) return nullptr;
  return mine ? MakeHandle(local) : MakeHandle(number | wire::kRemoteBit);
}

bool ListWindows(std::vector<WindowEntry>& out) {
  std::string answer;
  if (!Joined() || !Call(wire::kListWindows, {}, answer)) return false;
  wire::Reader r(answer);
  const std::uint32_t n = r.U32();
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    WindowEntry e;
    const std::uint32_t number = r.U32();
    e.pid = r.U32();
    e.thread = r.U32();
    e.mine = r.U8() != 0;
    e.hwnd = HandleOf(number, e.mine, r.U64());
    e.cls = r.Text();
    e.title = r.Text();
    if (r.ok()) out.push_back(std::move(e));
  }
  return true;
}

bool Info(HWND remote, WindowEntry& out) {
  wire::Writer w;
  w.U32(HandleBits(remote) & ~wire::kRemoteBit);
  std::string answer;
  if (!Call(wire::kWindowInfo, w.str(), answer)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  wire::Reader r(answer);
  out.hwnd = remote;
  out.pid = r.U32();
  out.thread = r.U32();
  out.mine = r.U8() != 0;
  r.U64();
  out.cls = r.Text();
  return r.ok();
}

bool Text(HWND remote, std::u16string& out) {
  wire::Writer w;
  w.U32(HandleBits(remote) & ~wire::kRemoteBit);
  std::string answer;
  if (!Call(wire::kGetText, w.str(), answer, kTextWaitMs)) return false;
  out = wire::Reader(answer).Text();
  return true;
}


BOOL Post(HWND remote, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) return Fail(ERROR_MESSAGE_SYNC_ONLY);
  if (!PointerFree(msg)) return Fail(ERROR_INVALID_PARAMETER);
  wire::Writer w;
  w.U32(HandleBits(remote) & ~wire::kRemoteBit).U32(msg).U64(wParam).U64(static_cast<std::uint64_t>(lParam));
  std::string answer;
  return Call(wire::kPost, w.str(), answer) ? TRUE : FALSE;
}

bool Send(HWND remote, UINT msg, WPARAM wParam, LPARAM lParam, bool notify, DWORD timeoutMs,
          LRESULT* result) {
  wire::Writer w;
  w.U32(HandleBits(remote) & ~wire::kRemoteBit).U32(msg);
  if (msg == WM_COPYDATA) {
    if (notify) return Fail(ERROR_MESSAGE_SYNC_ONLY);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > wire::kMaxBlock)
      return Fail(ERROR_INVALID_PARAMETER);
    // The sender's window, as its desktop number; the receiver makes a handle of it.
    const std::uint32_t sender = NumberOf(reinterpret_cast<HWND>(wParam));
    w.U64(sender).U64(0).U8(0).U32(timeoutMs == INFINITE ? 0 : timeoutMs).U8(1).U64(cds->dwData);
    w.Bytes(std::string_view(static_cast<const char*>(cds->lpData), cds->cbData));
  } else {
    if (!PointerFree(msg)) return Fail(ERROR_INVALID_PARAMETER);
    w.U64(wParam).U64(static_cast<std::uint64_t>(lParam)).U8(notify ? 1 : 0);
    w.U32(timeoutMs == INFINITE ? 0 : timeoutMs).U8(0).U64(0).Bytes({});
  }
  std::string answer;
  if (!Call(wire::kSend, w.str(), answer, notify ? INFINITE : timeoutMs, !notify)) return false;
  if (result) *result = notify ? 0 : static_cast<LRESULT>(wire::Reader(answer).U64());
  return true;
}

void BroadcastToOthers(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!PointerFree(msg) || !Joined()) return;
  wire::Writer w;
  w.U32(0xFFFF).U32(msg).U64(wParam).U64(static_cast<std::uint64_t>(lParam));
  std::string answer;
  Call(wire::kPost, w.str(), answer);
}

int SetForeground(HWND h) {
  std::uint32_t number = IsRemote(h) ? HandleBits(h) & ~wire::kRemoteBit : NumberOf(h);
  if (!number || !Joined()) return -1;
  wire::Writer w;
  w.U32(number);
  std::string answer;
  return Call(wire::kSetForeground, w.str(), answer) ? 1 : 0;
}

HWND Foreground() {
  Link* link = Current();
  std::string answer;
  if (!link || !Call(wire::kGetForeground, {}, answer)) return nullptr;
  const std::uint32_t number = wire::Reader(answer).U32();
  if (!number) return nullptr;
  std::lock_guard g(link->lock);
  for (const auto& [local, n] : link->numbers)
    if (n == number) return MakeHandle(local);
  return MakeHandle(number | wire::kRemoteBit);
}

bool RenderingHere() { return g_rendering.load() > 0; }
RenderingScope::RenderingScope() { ++g_rendering; }
RenderingScope::~RenderingScope() { --g_rendering; }

}  // namespace win32::user::desktop

namespace win32 {

bool JoinDesktop() {
  namespace d = win32::user::desktop;
  const std::string root = SystemRoot().string();
  d::Link* made = nullptr;
  {
    std::lock_guard g(d::g_linkLock);
    if (d::g_linkRoot == root && d::g_link) {
      std::lock_guard l(d::g_link->lock);
      if (d::g_link->alive) return true;
    }
    d::Close(d::g_link);
    d::g_link = nullptr;
    d::g_linkRoot = root;
    made = d::Connect(root, true);
    d::g_link = made;
  }
  if (!made) return false;
  std::vector<HWND> all;
  win32::user::TopLevelWindows(all);
  for (HWND h : all) d::WindowCreated(h);
  return true;
}

void LeaveDesktop() {
  namespace d = win32::user::desktop;
  std::lock_guard g(d::g_linkLock);
  d::Close(d::g_link);
  d::g_link = nullptr;
  d::g_linkRoot = SystemRoot().string();
}

bool DesktopJoined() { return win32::user::desktop::Joined(); }

}  // namespace win32

BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  namespace d = win32::user::desktop;
  if (d::IsRemote(hWnd)) return d::Send(hWnd, Msg, wParam, lParam, true, INFINITE, nullptr) ? TRUE : FALSE;
  if (hWnd == HWND_BROADCAST) return PostMessageW(hWnd, Msg, wParam, lParam);
  DWORD thread = 0;
  WNDPROC proc = nullptr;
  if (!win32::user::WindowTarget(hWnd, &thread, &proc)) return win32::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (thread == win32::CurrentThreadId()) {
    SendMessageW(hWnd, Msg, wParam, lParam);
    return TRUE;
  }
  // Another thread: queued without waiting; a block would not outlive the call.
  if (Msg == WM_COPYDATA) return win32::Fail(ERROR_MESSAGE_SYNC_ONLY);
  return PostMessageW(hWnd, Msg, wParam, lParam);
}

long BroadcastSystemMessageW(DWORD flags, LPDWORD lpInfo, UINT Msg, WPARAM wParam, LPARAM lParam) {
  (void)flags;
  if (lpInfo && *lpInfo != BSM_APPLICATIONS && *lpInfo != BSM_ALLCOMPONENTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (lpInfo) *lpInfo = BSM_APPLICATIONS;
  return PostMessageW(HWND_BROADCAST, Msg, wParam, lParam) ? 1 : -1;
}

BOOL AllowSetForegroundWindow(DWORD dwProcessId) {
  namespace d = win32::user::desktop;
  if (!d::Joined()) return TRUE;  // one process: nothing to allow
  win32::desktop::Writer w;
  w.U32(dwProcessId);
  std::string answer;
  return d::Call(win32::desktop::kAllowForeground, w.str(), answer) ? TRUE : FALSE;
}
