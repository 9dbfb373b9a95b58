// Balloons on the desktop's notification service: org.freedesktop.Notifications on the session
// bus (libdbus). One thread owns the connection: it sends the requests the program's threads
// queue, and reads the service's signals, so no two threads ever use the connection.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "win32/present.h"
#include "win32/utf.h"

#ifdef VELDRA_PRESENT_DBUS
#include <dbus/dbus.h>
#endif

namespace win32::present {

namespace {

using BalloonKey = std::pair<HWND, UINT>;

// The balloon's icon kinds (NIIF_* of the shell, a layer above).
constexpr DWORD kBalloonInfo = 1, kBalloonWarning = 2, kBalloonError = 3, kBalloonIconMask = 0xF;

// What a program thread hands to the worker. It owns its strings, so nothing of the caller's is
// needed once it is queued. The defaults describe a close request, for which only the key matters.
struct BalloonRequest {
  BalloonKey key;
  bool show = false;  // else close
  std::string title, text, icon;
  // The urgency levels of the notification protocol: 1 is normal, 2 critical. A timeout of -1
  // leaves the time to the service.
  int urgency = 1;
  int timeoutMs = -1;
};

// Allocated once and never destroyed, so a notifier thread still running while the program exits
// does not meet a destroyed mutex or handler.
std::mutex& HandlerLock() {
  static auto* m = new std::mutex;
  return *m;
}
// Read or replace the handler only with HandlerLock held.
BalloonEndHandler& Handler() {
  static auto* h = new BalloonEndHandler;
  return *h;
}

#ifdef VELDRA_PRESENT_DBUS
// Copies the handler under the lock and calls it outside, so a handler may install another one
// without deadlock. A handler just replaced can still get one last call. It runs on the notifier's
// thread and so must not call StopBalloons, which joins that thread.
void TellEnd(BalloonKey key, bool clicked) {
  BalloonEndHandler handler;
  {
    std::lock_guard g(HandlerLock());
    handler = Handler();
  }
  if (handler) handler(key.first, key.second, clicked);
}

// The body is read as markup by services that offer "body-markup": the text stays text.
std::string Escaped(const std::string& text) {
  std::string out;
  // One pass over the source, so the ampersands of the added entities are not escaped again: "R&D"
  // becomes "R&amp;D". Bytes of multibyte UTF-8 characters never equal these three and pass
  // unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The service's bus name is also its interface name, so this constant serves for both in the calls
// and match rules.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Program threads only call Queue; the worker started by Open takes the requests and does the bus
// traffic. Close may be called only after Open succeeded, since it releases the connection and the
// pipe without checking them.
class Notifier {
 public:
  // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS (never one started for us).
  bool Open(std::string* error) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
      if (error) *error = "no session bus is named (DBUS_SESSION_BUS_ADDRESS)";
      return false;
    }
    DBusError e;
    dbus_error_init(&e);
    // A private connection is not shared with other libdbus users in the process, and its owner
    // has to close it before dropping the last reference.
    conn_ = dbus_connection_open_private(address, &e);
    if (conn_ && !dbus_bus_register(conn_, &e)) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
      conn_ = nullptr;
    }
    int fd = -1;
    if (conn_ && !dbus_connection_get_unix_fd(conn_, &fd)) fd = -1;
    // The pipe is created last, so no failure leaves descriptors to close here. O_CLOEXEC keeps
    // both ends out of programs this one executes.
    if (!conn_ || fd < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
      if (error) *error = std::string("cannot reach the session bus: ") + (dbus_error_is_set(&e) ? e.message : "no socket");
      dbus_error_free(&e);
      if (conn_) {
        dbus_connection_close(conn_);
        dbus_connection_unref(conn_);
        conn_ = nullptr;
      }
      return false;
    }
    // Losing the bus must not end the process. Run notices the disconnect and ends the worker
    // instead.
    dbus_connection_set_exit_on_disconnect(conn_, FALSE);
    for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
      const std::string rule = std::string("type='signal',interface='") + kService + "',member='" + member + "'";
      // Without an error argument libdbus does not wait for the bus to confirm the rule; the flush
      // below sends both rules out.
      dbus_bus_add_match(conn_, rule.c_str(), nullptr);
    }
    dbus_connection_flush(conn_);
    fd_ = fd;
    // Started last because Run uses the connection, the descriptor and the pipe at once. From here
    // until Close has joined it, the connection is the worker's.
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Close() {
    {
      std::lock_guard g(lock_);
      stopping_ = true;
    }
    // The worker may be sleeping in poll without a timeout, so the flag alone would not be seen.
    // Requests still queued are dropped, as Run tests stopping_ before taking them. The pipe and
    // connection go only after the join, when nothing polls them any more.
    Wake();
    if (thread_.joinable()) thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    dbus_connection_close(conn_);
    dbus_connection_unref(conn_);
    conn_ = nullptr;
  }

  void Queue(BalloonRequest request) {
    {
      std::lock_guard g(lock_);
      queue_.push_back(std::move(request));
    }
    // Wakes after the push, so the worker finds the request when it looks.
    Wake();
  }

 private:
  // The byte stays in the pipe until it is read, so a wake sent just before the worker enters poll
  // is not lost.
  void Wake() { (void)!write(wake_[1], "x", 1); }

  void Run() {
    for (;;) {
      std::deque<BalloonRequest> due;
      {
        std::lock_guard g(lock_);
        if (stopping_) return;
        // Takes the whole batch at once, so the lock is free while the bus calls below wait for
        // replies and threads queueing balloons are not held up.
        due.swap(queue_);
      }
      for (const BalloonRequest& r : due) r.show ? Notify(r) : CloseNotification(r.key);
      // Must come before poll: while Notify waits for its reply, libdbus may already have read
      // signals from the socket into its own queue, and poll would not report those.
      ReadSignals();
      if (!dbus_connection_get_is_connected(conn_)) return;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        // Several wakes collapse into one round. Should more than 64 bytes be waiting, the rest
        // only cause another round.
        char buf[64];
        (void)!read(wake_[0], buf, sizeof buf);
      }
      // A timeout of 0 takes what has arrived without blocking; ReadSignals handles it at the top
      // of the next round.
      if (fds[0].revents & POLLIN) dbus_connection_read_write(conn_, 0);
    }
  }

  // Whether the service reads the body as markup (its "body-markup" capability), asked once.
  bool BodyMarkup() {
    if (markupKnown_) return markup_;
    DBusMessage* m = dbus_message_new_method_call(kService, kPath, kService, "GetCapabilities");
    if (!m) return false;
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, m, DBUS_TIMEOUT_USE_DEFAULT, nullptr);
    dbus_message_unref(m);
    if (!reply) return false;  // asked again with the next balloon
    // Set only once a reply came, so a service that was not reachable is not remembered as lacking
    // markup.
    markupKnown_ = true;
    DBusMessageIter args, list;
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      for (dbus_message_iter_recurse(&args, &list); dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING;
           dbus_message_iter_next(&list)) {
        const char* capability = nullptr;
        dbus_message_iter_get_basic(&list, &capability);
        markup_ = markup_ || (capability && std::strcmp(capability, "body-markup") == 0);
      }
    }
    dbus_message_unref(reply);
    return markup_;
  }

  // org.freedesktop.Notifications.Notify: the new notification replaces the icon's last one.
  void Notify(const BalloonRequest& r) {
    DBusMessage* m = dbus_message_new_method_call(kService, kPath, kService, "Notify");
    if (!m) return;
    const char* app = program_invocation_short_name;
    // 0 asks for a new notification; an id asks the service to replace that one.
    std::uint32_t replaces = 0;
    if (auto it = byKey_.find(r.key); it != byKey_.end()) replaces = it->second;
    const char* icon = r.icon.c_str();
    const char* summary = r.title.c_str();
    // Keeps the converted text alive while body points into it. The first call may itself wait for
    // the service's answer about its capabilities.
    const std::string shown = BodyMarkup() ? Escaped(r.text) : r.text;
    const char* body = shown.c_str();
    const std::int32_t timeout = r.timeoutMs;
    DBusMessageIter args, array, dict, variant;
    // The arguments must follow the order of the method's signature: application name, replaced
    // id, icon, summary, body, actions, hints, timeout.
    dbus_message_iter_init_append(m, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    // One action, the default: a click on the notification.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &array);
    // Actions are a flat list of pairs, the key and then its label.
    for (const char* a : {"default", "Open"}) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &a);
    dbus_message_iter_close_container(&args, &array);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &array);
    dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &dict);
    // The hints map strings to variants, and the protocol wants the urgency as a byte, hence "y"
    // rather than an integer type.
    const char* urgencyKey = "urgency";
    dbus_message_iter_append_basic(&dict, DBUS_TYPE_STRING, &urgencyKey);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_VARIANT, "y", &variant);
    const unsigned char urgency = static_cast<unsigned char>(r.urgency);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BYTE, &urgency);
    dbus_message_iter_close_container(&dict, &variant);
    dbus_message_iter_close_container(&array, &dict);
    dbus_message_iter_close_container(&args, &array);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    DBusError e;
    dbus_error_init(&e);
    // Waits for the reply because only it carries the id that later signals and close requests
    // use. Signals arriving meanwhile are queued by libdbus and looked up after the maps are
    // updated.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, m, DBUS_TIMEOUT_USE_DEFAULT, &e);
    dbus_message_unref(m);
    std::uint32_t id = 0;
    if (reply && dbus_message_get_args(reply, &e, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) && id) {
      // A service may answer with a new id, say 9 where 7 was to be replaced. Dropping 7 keeps a
      // late signal about it from ending the new balloon.
      if (replaces && replaces != id) byId_.erase(replaces);
      byKey_[r.key] = id;
      byId_[id] = r.key;
    }
    // No service (or a refusal): the balloon stays the shell's alone, as without a desktop.
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&e);
  }

  void CloseNotification(BalloonKey key) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return;
    // Copied before the erase, which invalidates the iterator.
    const std::uint32_t id = it->second;
    byKey_.erase(it);
    byId_.erase(id);  // its NotificationClosed is ours: nothing to tell
    DBusMessage* m = dbus_message_new_method_call(kService, kPath, kService, "CloseNotification");
    if (!m) return;
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    dbus_connection_send(conn_, m, nullptr);
    dbus_connection_flush(conn_);
    dbus_message_unref(m);
  }

  // ActionInvoked: the person clicked the notification; NotificationClosed because it expired
  // (1) or the person dismissed it (2): the balloon timed out. A notification ends once.
  void ReadSignals() {
    // Each popped message belongs to this loop and is released below, whatever its kind.
    while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
      std::uint32_t id = 0, reason = 0;
      const char* action = nullptr;
      bool ended = false, clicked = false;
      if (dbus_message_is_signal(m, kService, "ActionInvoked") &&
          dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID)) {
        ended = clicked = true;
      } else if (dbus_message_is_signal(m, kService, "NotificationClosed") &&
                 dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason, DBUS_TYPE_INVALID)) {
        // Other reasons leave the entry in place, so the icon's next balloon still names the old
        // id as the one to replace.
        ended = reason == 1 || reason == 2;
      }
      dbus_message_unref(m);
      // Ids not in the map are skipped. That covers other programs' notifications and the
      // NotificationClosed that follows a click: the click has already removed the id, so the
      // handler is called only once.
      auto it = ended ? byId_.find(id) : byId_.end();
      if (it == byId_.end()) continue;
      const BalloonKey key = it->second;
      byId_.erase(it);
      byKey_.erase(key);
      TellEnd(key, clicked);
    }
  }

  DBusConnection* conn_ = nullptr;
  // Borrowed from the connection for poll; closing it is libdbus's business.
  int fd_ = -1;
  // The read end, polled by the worker, and then the write end.
  int wake_[2] = {-1, -1};
  std::thread thread_;
  // Guards queue_ and stopping_, the two members that program threads and the worker share while
  // it runs.
  std::mutex lock_;
  std::deque<BalloonRequest> queue_;
  bool stopping_ = false;
  // The worker's own: the icon's notification and back.
  std::map<BalloonKey, std::uint32_t> byKey_;
  // The inverse of byKey_: an entry must be added to or removed from both together.
  std::map<std::uint32_t, BalloonKey> byId_;
  bool markupKnown_ = false, markup_ = false;
};

std::mutex g_notifierLock;
Notifier* g_notifier = nullptr;
// Remembers a failed attempt as well, so a program without a bus does not try to connect for each
// balloon. StopBalloons clears it. Guarded, like g_notifier, by g_notifierLock.
bool g_notifierTried = false;

// The notifier, connected on first use; null without a session bus.
Notifier* TheNotifier() {
  std::lock_guard g(g_notifierLock);
  if (!g_notifier && !g_notifierTried) {
    g_notifierTried = true;
    // Comes before the first connection because libdbus is used from more than one thread.
    dbus_threads_init_default();
    auto* n = new Notifier;
    if (n->Open(nullptr)) g_notifier = n;
    else delete n;
  }
  return g_notifier;
}
#endif

}  // namespace

void ShowBalloon(HWND hwnd, UINT id, const std::u16string& title, const std::u16string& text, DWORD flags,
                 UINT timeoutMs) {
#ifdef VELDRA_PRESENT_DBUS
  Notifier* n = TheNotifier();
  if (!n) return;
  BalloonRequest r;
  r.key = {hwnd, id};
  r.show = true;
  r.title = Utf16ToUtf8(title);
  r.text = Utf16ToUtf8(text);
  // The low four bits hold a single kind, not separate flags, so they are compared as a number.
  // Any other kind gets no icon and normal urgency.
  switch (flags & kBalloonIconMask) {
    case kBalloonInfo: r.icon = "dialog-information"; break;
    case kBalloonWarning: r.icon = "dialog-warning"; break;
    case kBalloonError:
      r.icon = "dialog-error";
      r.urgency = 2;  // critical
      break;
    default: break;
  }
  // 0 means no time was given and becomes -1, the service's own default.
  r.timeoutMs = timeoutMs ? static_cast<int>(timeoutMs) : -1;
  n->Queue(std::move(r));
#else
  (void)hwnd, (void)id, (void)title, (void)text, (void)flags, (void)timeoutMs;
#endif
}

void CloseBalloon(HWND hwnd, UINT id) {
#ifdef VELDRA_PRESENT_DBUS
  // Held until the request is queued, so StopBalloons cannot delete the notifier in between.
  // Closing never opens a connection: without a notifier there is no balloon to take down.
  std::lock_guard g(g_notifierLock);
  if (!g_notifier) return;
  BalloonRequest r;
  r.key = {hwnd, id};
  g_notifier->Queue(std::move(r));
#else
  (void)hwnd, (void)id;
#endif
}

void SetBalloonEndHandler(BalloonEndHandler handler) {
  std::lock_guard g(HandlerLock());
  Handler() = std::move(handler);
}

void StopBalloons() {
#ifdef VELDRA_PRESENT_DBUS
  Notifier* n;
  {
    std::lock_guard g(g_notifierLock);
    // Takes the pointer away under the lock but closes outside it, as the join can last until a
    // pending bus call returns. Clearing the tried flag lets the next balloon connect again.
    n = std::exchange(g_notifier, nullptr);
    g_notifierTried = false;
  }
  if (n) {
    n->Close();
    delete n;
  }
#endif
}

}  // namespace win32::present
