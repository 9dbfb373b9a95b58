// The desktop's state (windows, registered names, the clipboard, foreground) and its answers to
// the processes that joined it. The service program's loop calls in from one thread; what goes
// out to a process goes through the sender, so that the state can be driven without sockets.
#include "desktop_service.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win32/desktop.h"
#include "win32/errors.h"
#include "window_table.h"

namespace win32::desktop {
namespace {

// A window number that OnPost reads as "all other processes". OnSend has no such case and looks it
// up like an ordinary number.
constexpr std::uint32_t kBroadcast = 0xFFFF;
constexpr std::size_t kMaxWindows = 65536;
// The ids 0xC000 to 0xFFFF are exactly 0x4000 values, so the limit keeps format ids inside that
// range and leaves a free id for the message search in RegisterName to end on.
constexpr std::size_t kMaxNames = 0x4000;
// Limits the different formats on the clipboard at one time; registered format names are limited
// by kMaxNames instead.
constexpr std::size_t kMaxFormats = 1024;
// 256 MiB for all entries together, 268435456 bytes; a single block is also held to kMaxBlock.
constexpr std::size_t kMaxClipboardBytes = std::size_t(256) << 20;
constexpr std::size_t kMaxListeners = 4096;

struct Client {
  int fd;
  std::uint32_t pid;
};

// The pair of fd and local identifies a window: local is a handle of the owning process, so two
// processes may use the same value. Other processes name the window by its key in Desk::windows.
struct Win {
  int fd;
  std::uint64_t local;
  std::uint32_t thread;
  std::u16string cls, title;
  // A top-level window; otherwise a child or message-only window known only by its handle (a
  // clipboard owner), which window search and broadcasts leave out.
  bool listed = true;
};

enum class Pend { kSend, kText, kRender };
// A request passed on to another process and not yet answered. The asker gets its reply under
// originSeq, the number it chose itself, while the target answers under the key in Desk::pending.
// Only kRender uses format.
struct Pending {
  Pend kind;
  int origin;
  std::uint32_t originSeq;
  int target;
  std::uint32_t format = 0;
};

// While promised is set, OnClipGet asks the owner to render instead of handing out data.
struct StoreEntry {
  std::uint32_t format;
  bool promised;
  std::string data;
};

// All state that one request leaves for the next. It has no lock and depends on being called from
// one thread. A window number in order must also be a key of windows, so whatever erases a window
// takes it out of both.
struct Desk {
  std::map<int, Client> clients;
  std::map<std::uint32_t, Win> windows;
  std::vector<std::uint32_t> order;  // window numbers, newest first
  // Starts at 1 because 0 stands for "no window" in NumberOf, in foreground and in the answers.
  std::uint32_t nextWindow = 1;
  std::map<std::u16string, std::uint32_t> messages;
  // The ids given out in messages, kept as a set so that RegisterName can test whether a candidate
  // is taken.
  std::set<std::uint32_t> messageIds;
  std::vector<std::pair<std::u16string, std::u16string>> formats;  // folded, as given
  std::map<std::uint32_t, Pending> pending;
  std::uint32_t nextForward = 1;
  // The clipboard.
  int openFd = -1;
  std::uint32_t openThread = 0;
  std::uint64_t openWindow = 0;
  int ownerFd = -1;
  std::uint64_t ownerWindow = 0;
  std::vector<StoreEntry> entries;
  std::uint32_t sequence = 0;
  // Set by emptying or setting while the clipboard is open and cleared when it closes, so
  // listeners hear once per session. Emptying and then setting two formats raises sequence by 3
  // but sends one round of updates.
  bool changed = false;
  std::vector<std::pair<int, std::uint64_t>> listeners;
  // Foreground state.
  std::uint32_t foreground = 0;
  // The process OnAllowForeground let take the foreground; 0 for none, 0xFFFFFFFF for whichever
  // asks first. A successful OnSetForeground uses it up.
  std::uint32_t allowedPid = 0;
};

Desk g_desk;
FrameSender g_send = nullptr;

// False when no sender is set or the sender could not deliver. Forward relies on this to fail a
// request at once instead of leaving it pending.
bool SendTo(int fd, std::uint8_t op, std::uint32_t seq, std::string_view fields) {
  return g_send && g_send(fd, op, seq, fields);
}

// The error code comes first in every reply, and the fields of the answer follow it.
void Reply(int fd, std::uint32_t seq, std::uint32_t error, const std::string& fields = {}) {
  Writer w;
  w.U32(error);
  SendTo(fd, kReply, seq, w.str() + fields);
}

// Null for an unknown number and for 0, so callers can pass the result of NumberOf or a cleared
// foreground without a check. The pointer holds until that window is erased, as map nodes do not
// move.
Win* FindWindowNumber(std::uint32_t n) {
  auto it = g_desk.windows.find(n);
  return it == g_desk.windows.end() ? nullptr : &it->second;
}

std::uint32_t NumberOf(int fd, std::uint64_t local) {
  for (auto& [n, w] : g_desk.windows)
    if (w.fd == fd && w.local == local) return n;
  return 0;
}

std::uint32_t PidOf(int fd) {
  auto it = g_desk.clients.find(fd);
  return it == g_desk.clients.end() ? 0 : it->second.pid;
}

// Writes the same field layout as OnSend, which the receiver needs since both go out as kDeliver:
// the U8 after lp is 0 for posted, 1 for sent with a result expected, 2 for notify. The timeout
// and the copied block are left empty. Sequence 0 marks a frame that expects no answer.
void PostTo(int fd, std::uint64_t local, std::uint32_t msg, std::uint64_t wp, std::uint64_t lp) {
  Writer w;
  w.U64(local).U32(msg).U64(wp).U64(lp).U8(0).U32(0).U8(0).U64(0).Bytes({});
  SendTo(fd, kDeliver, 0, w.str());
}

void NotifyClipboardChanged() {
  for (auto& [fd, local] : g_desk.listeners) {
    Writer w;
    w.U64(local);
    SendTo(fd, kClipUpdate, 0, w.str());
  }
}

// The pointer goes into a vector, so adding or erasing an entry makes it invalid; look the entry
// up again afterwards.
StoreEntry* FindEntry(std::uint32_t format) {
  for (auto& e : g_desk.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// Returns the id already held by a name with the same folded form, or a new one; 0 means the table
// is full. Messages and formats are separate tables, so one name can have a different id in each.
std::uint32_t RegisterName(const std::u16string& name, bool message) {
  const std::u16string key = win32::user::FoldedName(name);
  if (message) {
    if (auto it = g_desk.messages.find(key); it != g_desk.messages.end()) return it->second;
    if (g_desk.messageIds.size() >= kMaxNames) return 0;
    // The same numbering as a process that has no desktop.
    std::uint32_t n = RegisteredMessageStart(key);
    while (g_desk.messageIds.count(n)) n = n + 1 == 0x10000 ? 0xC000 : n + 1;
    // The set and the map must grow together, or a later name could be given an id already in use.
    g_desk.messageIds.insert(n);
    g_desk.messages[key] = n;
    return n;
  }
  auto& f = g_desk.formats;
  auto it = std::find_if(f.begin(), f.end(), [&](const auto& e) { return e.first == key; });
  if (it == f.end()) {
    if (f.size() >= kMaxNames) return 0;
    f.emplace_back(key, name);
    it = f.end() - 1;
  }
  // The id is the position in the list, so the third format registered gets 0xC002. Entries must
  // not be removed or reordered, as OnFormatName turns an id back into that position.
  return 0xC000 + static_cast<std::uint32_t>(it - f.begin());
}

void Forward(Pend kind, int origin, std::uint32_t seq, int target, std::uint8_t op,
             const std::string& fields, std::uint32_t format = 0) {
  // The service does not wait for the target: it records who asked and goes on, and Finish replies
  // when kDone comes back with this id. Id 0 is skipped on wrapping because one-way frames carry
  // it.
  const std::uint32_t id = g_desk.nextForward++;
  if (g_desk.nextForward == 0) g_desk.nextForward = 1;
  // Recorded before sending, so that an answer handled from inside the sender already finds its
  // entry.
  g_desk.pending[id] = Pending{kind, origin, seq, target, format};
  if (!SendTo(target, op, id, fields)) {
    g_desk.pending.erase(id);
    Reply(origin, seq, ERROR_INVALID_WINDOW_HANDLE);
  }
}

// The answer to a forwarded request, to the process that asked.
void Finish(std::uint32_t id, int from, Reader& r) {
  // An unknown id is ignored, which covers late answers after the asker left and Drop removed its
  // requests. Comparing the target stops one process from answering a request put to another.
  auto it = g_desk.pending.find(id);
  if (it == g_desk.pending.end() || it->second.target != from) return;
  const Pending p = it->second;
  // Erased before replying, so a second kDone with the same id has no effect.
  g_desk.pending.erase(it);
  const std::uint32_t error = r.U32();
  if (p.kind == Pend::kSend) {
    Writer w;
    w.U64(r.U64());
    Reply(p.origin, p.originSeq, error, error ? std::string() : w.str());
  } else if (p.kind == Pend::kText) {
    Writer w;
    w.Text(r.Text());
    Reply(p.origin, p.originSeq, error, error ? std::string() : w.str());
  } else {
    // The rendered data does not travel in this answer. The owner stores it with kClipSet first
    // and then sends kDone, so the store decides: an entry still promised means nothing was
    // rendered, and the asker gets ERROR_NOT_FOUND.
    const StoreEntry* e = FindEntry(p.format);
    if (!e || e->promised) {
      Reply(p.origin, p.originSeq, ERROR_NOT_FOUND);
    } else {
      Writer w;
      w.Bytes(e->data);
      Reply(p.origin, p.originSeq, 0, w.str());
    }
  }
}

void OnAddWindow(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint64_t local = r.U64();
  const std::uint32_t thread = r.U32();
  std::u16string cls = r.Text(), title = r.Text();
  const bool unlisted = r.U8() != 0;
  if (!r.ok() || d.windows.size() >= kMaxWindows) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  // Adding a window again keeps its number and refreshes the rest, so numbers other processes hold
  // stay valid.
  std::uint32_t n = NumberOf(fd, local);
  bool listed = !unlisted;
  if (n) {
    // A listed window stays listed even if it is added again as unlisted. An unlisted one, say
    // number 5, that is added as listed keeps number 5 and goes to the front of order now.
    listed = listed || d.windows[n].listed;
    if (listed && !d.windows[n].listed) d.order.insert(d.order.begin(), n);
  } else {
    n = d.nextWindow++;
    if (d.nextWindow >= kRemoteBit) d.nextWindow = 1;
    if (listed) d.order.insert(d.order.begin(), n);
  }
  d.windows[n] = Win{fd, local, thread, std::move(cls), std::move(title), listed};
  Writer w;
  w.U32(n);
  return Reply(fd, f.seq, 0, w.str());
}

// Succeeds for a window that has no number too, so a process may report every window it destroys.
void OnRemoveWindow(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t n = NumberOf(fd, r.U64());
  if (n) {
    d.windows.erase(n);
    std::erase(d.order, n);
    // With the foreground cleared, OnSetForeground lets any process take it.
    if (d.foreground == n) d.foreground = 0;
  }
  return Reply(fd, f.seq, 0);
}

void OnSetTitle(int fd, const Frame& f, Reader& r) {
  const std::uint64_t local = r.U64();
  std::u16string title = r.Text();
  // A title for an unknown window is dropped, yet the reply still reports success.
  if (Win* w = FindWindowNumber(NumberOf(fd, local)); w && r.ok()) w->title = std::move(title);
  return Reply(fd, f.seq, 0);
}

void OnListWindows(int fd, const Frame& f) {
  auto& d = g_desk;
  Writer w;
  w.U32(static_cast<std::uint32_t>(d.order.size()));
  for (std::uint32_t n : d.order) {
    // Indexing would insert an empty window for an unknown number; it depends on order holding
    // only keys of windows.
    const Win& win = d.windows[n];
    w.U32(n).U32(PidOf(win.fd)).U32(win.thread).U8(win.fd == fd).U64(win.local);
    w.Text(win.cls).Text(win.title);
  }
  return Reply(fd, f.seq, 0, w.str());
}

// Leaves the title out; OnGetText asks the owning process for the current one.
void OnWindowInfo(int fd, const Frame& f, Reader& r) {
  const Win* win = FindWindowNumber(r.U32());
  if (!win) return Reply(fd, f.seq, ERROR_INVALID_WINDOW_HANDLE);
  Writer w;
  w.U32(PidOf(win->fd)).U32(win->thread).U8(win->fd == fd).U64(win->local).Text(win->cls);
  return Reply(fd, f.seq, 0, w.str());
}

void OnPost(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t n = r.U32(), msg = r.U32();
  const std::uint64_t wp = r.U64(), lp = r.U64();
  if (!r.ok()) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  if (n == kBroadcast) {
    // One frame goes to each other process, not one per window. Local handle 0 names no single
    // window, and the sender is left out.
    for (auto& [cfd, c] : d.clients)
      if (cfd != fd) PostTo(cfd, 0, msg, wp, lp);
    return Reply(fd, f.seq, 0);
  }
  const Win* win = FindWindowNumber(n);
  if (!win) return Reply(fd, f.seq, ERROR_INVALID_WINDOW_HANDLE);
  PostTo(win->fd, win->local, msg, wp, lp);
  return Reply(fd, f.seq, 0);
}

void OnSend(int fd, const Frame& f, Reader& r) {
  const std::uint32_t n = r.U32(), msg = r.U32();
  const std::uint64_t wp = r.U64(), lp = r.U64();
  const std::uint8_t notify = r.U8();
  const std::uint32_t timeout = r.U32();
  const std::uint8_t copy = r.U8();
  const std::uint64_t dwData = r.U64();
  const std::string bytes = r.Bytes();
  if (!r.ok()) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  // A notify returns before the receiver has handled it, so it cannot be combined with a copied
  // block.
  if (notify && copy) return Reply(fd, f.seq, ERROR_MESSAGE_SYNC_ONLY);
  const Win* win = FindWindowNumber(n);
  if (!win) return Reply(fd, f.seq, ERROR_INVALID_WINDOW_HANDLE);
  Writer w;
  // The timeout is only passed along to the target; the service keeps no timer for the pending
  // request.
  w.U64(win->local).U32(msg).U64(wp).U64(lp).U8(notify ? 2 : 1).U32(timeout).U8(copy);
  w.U64(dwData).Bytes(bytes);
  // With notify the sender gets success at once and nothing is recorded as pending; otherwise its
  // reply waits for Finish.
  if (notify) {
    SendTo(win->fd, kDeliver, 0, w.str());
    return Reply(fd, f.seq, 0);
  }
  return Forward(Pend::kSend, fd, f.seq, win->fd, kDeliver, w.str());
}

void OnGetText(int fd, const Frame& f, Reader& r) {
  const Win* win = FindWindowNumber(r.U32());
  if (!win) return Reply(fd, f.seq, ERROR_INVALID_WINDOW_HANDLE);
  Writer w;
  w.U64(win->local);
  return Forward(Pend::kText, fd, f.seq, win->fd, kGiveText, w.str());
}

void OnRegisterName(int fd, const Frame& f, Reader& r) {
  const std::u16string name = r.Text();
  if (!r.ok() || name.empty() || name.size() > 255) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  const std::uint32_t id = RegisterName(name, f.op == kRegisterMessage);
  if (!id) return Reply(fd, f.seq, ERROR_NOT_ENOUGH_MEMORY);
  Writer w;
  w.U32(id);
  return Reply(fd, f.seq, 0, w.str());
}

void OnFormatName(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t id = r.U32();
  if (id < 0xC000 || id - 0xC000 >= d.formats.size()) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  Writer w;
  // Gives the spelling of the first registration, whatever case later callers used.
  w.Text(d.formats[id - 0xC000].second);
  return Reply(fd, f.seq, 0, w.str());
}

void OnSetForeground(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t n = r.U32();
  // The target may belong to any process; what is checked below is the right of the asker.
  const Win* target = FindWindowNumber(n);
  if (!target) return Reply(fd, f.seq, ERROR_INVALID_WINDOW_HANDLE);
  const Win* current = FindWindowNumber(d.foreground);
  const std::uint32_t pid = PidOf(fd);
  // The foreground process, a process it allowed, or anyone while there is no foreground.
  const bool may = !current || current->fd == fd || d.allowedPid == 0xFFFFFFFF || d.allowedPid == pid;
  if (!may) return Reply(fd, f.seq, ERROR_ACCESS_DENIED);
  d.foreground = n;
  // The permission serves once. If process 40 was allowed and takes the foreground, it needs a new
  // permission after another process has taken over.
  d.allowedPid = 0;
  return Reply(fd, f.seq, 0);
}

void OnGetForeground(int fd, const Frame& f) {
  auto& d = g_desk;
  Writer w;
  w.U32(FindWindowNumber(d.foreground) ? d.foreground : 0);
  return Reply(fd, f.seq, 0, w.str());
}

// Only the foreground process may pass the right on, or anyone while there is no foreground. The
// pid is not looked up, and a new call replaces the earlier permission.
void OnAllowForeground(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t pid = r.U32();
  const Win* current = FindWindowNumber(d.foreground);
  if (current && current->fd != fd) return Reply(fd, f.seq, ERROR_ACCESS_DENIED);
  d.allowedPid = pid;
  return Reply(fd, f.seq, 0);
}

void OnClipOpen(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t thread = r.U32();
  const std::uint64_t window = r.U64();
  // The same thread of the same process may open again, which replaces the window; another thread,
  // even of that process, is refused. Descriptor 0 is valid, so closed is -1.
  if (d.openFd >= 0 && (d.openFd != fd || d.openThread != thread))
    return Reply(fd, f.seq, ERROR_ACCESS_DENIED);
  d.openFd = fd;
  d.openThread = thread;
  d.openWindow = window;
  return Reply(fd, f.seq, 0);
}

void OnClipClose(int fd, const Frame& f) {
  auto& d = g_desk;
  if (d.openFd != fd) return Reply(fd, f.seq, ERROR_CLIPBOARD_NOT_OPEN);
  d.openFd = -1;
  d.openThread = 0;
  d.openWindow = 0;
  // The closer is answered before the listeners are told, and the clipboard is already free by
  // then, so a listener can open it right away.
  Reply(fd, f.seq, 0);
  if (d.changed) {
    d.changed = false;
    NotifyClipboardChanged();
  }
  return;
}

void OnClipEmpty(int fd, const Frame& f) {
  auto& d = g_desk;
  if (d.openFd != fd) return Reply(fd, f.seq, ERROR_CLIPBOARD_NOT_OPEN);
  const int previous = d.ownerFd;
  const std::uint64_t previousWindow = d.ownerWindow;
  d.ownerFd = fd;
  // Ownership goes to the window given at opening. With 0 there, the process owns the clipboard
  // but OnClipState reports no owner window.
  d.ownerWindow = d.openWindow;
  d.entries.clear();
  ++d.sequence;
  d.changed = true;
  // The previous owner in another process hears of it; a process tells its own windows.
  if (previous >= 0 && previous != fd && previousWindow) {
    Writer w;
    w.U64(previousWindow);
    SendTo(previous, kDestroyClip, 0, w.str());
  }
  return Reply(fd, f.seq, 0);
}

void OnClipSet(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t format = r.U32();
  const bool promised = r.U8() != 0;
  std::string data = r.Bytes();
  if (!r.ok() || format == 0 || data.size() > kMaxBlock) return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  // The opener, or the owner rendering a format it promised.
  const bool opener = d.openFd == fd;
  if (!opener && d.ownerFd != fd) return Reply(fd, f.seq, ERROR_CLIPBOARD_NOT_OPEN);
  // Without the clipboard open, the owner can supply data only for an entry still promised; once
  // rendered, that entry takes no more data this way.
  if (!opener && !promised) {
    StoreEntry* e = FindEntry(format);
    if (!e || !e->promised) return Reply(fd, f.seq, ERROR_CLIPBOARD_NOT_OPEN);
  }
  // Counts what the store would hold afterwards, leaving out the entry being replaced: 10 bytes
  // over an old 200 add 10, not 210. The checks come before any change, so a refused call leaves
  // the store as it was.
  std::size_t total = data.size();
  for (const auto& e : d.entries)
    if (e.format != format) total += e.data.size();
  if (total > kMaxClipboardBytes || (!FindEntry(format) && d.entries.size() >= kMaxFormats))
    return Reply(fd, f.seq, ERROR_NOT_ENOUGH_MEMORY);
  if (StoreEntry* e = FindEntry(format)) {
    e->promised = promised;
    e->data = std::move(data);
  } else {
    d.entries.push_back({format, promised, std::move(data)});
  }
  // Filling in a promise does not count as a change: the sequence stays the same and listeners are
  // not told, as the format was already announced.
  if (opener) {
    ++d.sequence;
    d.changed = true;
  }
  return Reply(fd, f.seq, 0);
}

void OnClipGet(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint32_t format = r.U32();
  if (d.openFd != fd) return Reply(fd, f.seq, ERROR_CLIPBOARD_NOT_OPEN);
  StoreEntry* e = FindEntry(format);
  if (!e) return Reply(fd, f.seq, ERROR_NOT_FOUND);
  if (!e->promised) {
    Writer w;
    w.Bytes(e->data);
    return Reply(fd, f.seq, 0, w.str());
  }
  if (d.ownerFd < 0) return Reply(fd, f.seq, ERROR_NOT_FOUND);
  // The owner itself asks: it renders on its own window thread, then asks again.
  if (d.ownerFd == fd) return Reply(fd, f.seq, ERROR_NOT_READY);
  Writer w;
  w.U64(d.ownerWindow).U32(format);
  // The asker's reply stays open while the owner renders. For format 13: kRender goes to the
  // owner, its kClipSet fills entry 13, its kDone reaches Finish, and Finish replies with the
  // bytes.
  return Forward(Pend::kRender, fd, f.seq, d.ownerFd, kRender, w.str(), format);
}

void OnClipFormats(int fd, const Frame& f) {
  auto& d = g_desk;
  Writer w;
  w.U32(static_cast<std::uint32_t>(d.entries.size()));
  for (const auto& e : d.entries) w.U32(e.format);
  return Reply(fd, f.seq, 0, w.str());
}

// The byte after the sequence is 0 for no owner window, 1 when the asker's process owns it and 2
// when another does. The last number is 0 if the owner window was not added to the desktop.
void OnClipState(int fd, const Frame& f) {
  auto& d = g_desk;
  Writer w;
  w.U32(d.sequence);
  if (d.ownerFd < 0 || !d.ownerWindow) w.U8(0).U64(0).U32(0);
  else w.U8(d.ownerFd == fd ? 1 : 2).U64(d.ownerWindow).U32(NumberOf(d.ownerFd, d.ownerWindow));
  return Reply(fd, f.seq, 0, w.str());
}

void OnClipListen(int fd, const Frame& f, Reader& r) {
  auto& d = g_desk;
  const std::uint64_t local = r.U64();
  const bool on = r.U8() != 0;
  std::pair<int, std::uint64_t> key{fd, local};
  auto& l = d.listeners;
  const bool present = std::find(l.begin(), l.end(), key) != l.end();
  if (on && !present && l.size() >= kMaxListeners) return Reply(fd, f.seq, ERROR_NOT_ENOUGH_MEMORY);
  if (on && !present) l.push_back(key);
  if (!on && present) std::erase(l, key);
  // Adding a listener twice succeeds and keeps one entry; removing one that is not there is an
  // error.
  return Reply(fd, f.seq, on || present ? 0 : ERROR_INVALID_PARAMETER);
}

// One request of a process, handed to the handler of its operation.
void Handle(int fd, const Frame& f) {
  Reader r(f.fields);
  switch (f.op) {
    case kAddWindow:
      return OnAddWindow(fd, f, r);
    case kRemoveWindow:
      return OnRemoveWindow(fd, f, r);
    case kSetTitle:
      return OnSetTitle(fd, f, r);
    case kListWindows:
      return OnListWindows(fd, f);
    case kWindowInfo:
      return OnWindowInfo(fd, f, r);
    case kPost:
      return OnPost(fd, f, r);
    case kSend:
      return OnSend(fd, f, r);
    case kGetText:
      return OnGetText(fd, f, r);
    case kRegisterMessage:
    case kRegisterFormat:
      return OnRegisterName(fd, f, r);
    case kFormatName:
      return OnFormatName(fd, f, r);
    case kSetForeground:
      return OnSetForeground(fd, f, r);
    case kGetForeground:
      return OnGetForeground(fd, f);
    case kAllowForeground:
      return OnAllowForeground(fd, f, r);
    case kClipOpen:
      return OnClipOpen(fd, f, r);
    case kClipClose:
      return OnClipClose(fd, f);
    case kClipEmpty:
      return OnClipEmpty(fd, f);
    case kClipSet:
      return OnClipSet(fd, f, r);
    case kClipGet:
      return OnClipGet(fd, f, r);
    case kClipFormats:
      return OnClipFormats(fd, f);
    case kClipState:
      return OnClipState(fd, f);
    case kClipListen:
      return OnClipListen(fd, f, r);
    // Here f.seq is the id made by Forward, not a request number of the sender, and the sender
    // gets no reply.
    case kDone:
      return Finish(f.seq, fd, r);
    default:
      return Reply(fd, f.seq, ERROR_INVALID_PARAMETER);
  }
}

// A process left: its windows, its place at the clipboard and what it was asked go with it.
void Drop(int fd) {
  auto& d = g_desk;
  d.clients.erase(fd);
  for (auto it = d.windows.begin(); it != d.windows.end();) {
    if (it->second.fd == fd) {
      std::erase(d.order, it->first);
      if (d.foreground == it->first) d.foreground = 0;
      it = d.windows.erase(it);
    } else {
      ++it;
    }
  }
  // Done before the notification below, so that it does not go to the process that left.
  std::erase_if(d.listeners, [&](const auto& l) { return l.first == fd; });
  if (d.openFd == fd) {
    d.openFd = -1;
    d.openWindow = 0;
    // Leaving with the clipboard open counts as closing it, so changes made until then are still
    // announced.
    if (d.changed) {
      d.changed = false;
      NotifyClipboardChanged();
    }
  }
  if (d.ownerFd == fd) {
    d.ownerFd = -1;
    d.ownerWindow = 0;
    // Promises nobody can keep any more are withdrawn; rendered data stays.
    std::erase_if(d.entries, [](const StoreEntry& e) { return e.promised; });
  }
  // Requests the process was to answer are failed so that their askers do not wait forever;
  // requests it made itself are just forgotten. The replies go out after the loop, when the table
  // is no longer being walked.
  std::vector<Pending> failed;
  for (auto it = d.pending.begin(); it != d.pending.end();) {
    if (it->second.target == fd) failed.push_back(it->second);
    if (it->second.target == fd || it->second.origin == fd) it = d.pending.erase(it);
    else ++it;
  }
  for (const auto& p : failed) Reply(p.origin, p.originSeq, p.kind == Pend::kRender ? ERROR_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace

void ServiceSetSender(FrameSender send) { g_send = send; }

// Must come before ServiceHandle for this descriptor, which ignores frames from one that has not
// joined.
void ServiceJoin(int fd, std::uint32_t pid) { g_desk.clients[fd] = Client{fd, pid}; }

void ServiceHandle(int fd, const Frame& f) {
  if (g_desk.clients.count(fd)) Handle(fd, f);
}

// A second call for the same descriptor does nothing, since Drop removes the client first.
void ServiceLeave(int fd) {
  if (g_desk.clients.count(fd)) Drop(fd);
}

bool ServiceHasClients() { return !g_desk.clients.empty(); }

// Clears clients, windows, names and clipboard without telling anyone; the sender stays set.
void ServiceReset() { g_desk = Desk{}; }

}  // namespace win32::desktop
