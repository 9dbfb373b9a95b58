// The presenter on an X display through XCB. Each visible top-level window gets an X window of
// its rectangle; what the window core paints is put into it; X input and window-manager requests
// go back as the window core's own input and messages.
//
// Threads: the window core calls the presenter on whatever thread changed a window. One thread
// reads the X events; what they mean for a window runs on the window's own thread, one step at a
// time when that thread's queue is idle (its input-starved hook), as the test driver feeds input.
// The presenter's lock is never held while the window core is called.
#include "win32/present.h"

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "keymap.h"
#include "xresources.h"
#include "win32/clipboard.h"
#include "win32/desktop.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/globalmem.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/presenter.h"
#include "win32/rect.h"
#include "win32/scoped_gdi.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/gdi_text.h"
#include "win32/sysmsg.h"
#include "win32/thread.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::present {
namespace {

constexpr std::uint32_t kNormalHintsUSPosition = 1, kNormalHintsUSSize = 2, kNormalHintsPPosition = 4,
                        kNormalHintsPSize = 8, kNormalHintsPMinSize = 16, kNormalHintsPMaxSize = 32;

struct Entry {
  xcb_window_t win = 0;
  DWORD thread = 0;
  RECT rect{};                   // the X window's rectangle: as last asked of X, or as X last told
  std::vector<RECT> requested;   // configurations asked of X whose notices are still to come
  int following = 0;             // X's geometries on their way to the window core, not yet taken
  bool mapped = false;
  bool iconic = false;           // minimised: the window manager was asked to iconify it, or did
  bool wmMaximised = false;      // the window manager maximised it
  bool onTop = false;            // the topmost of the program's windows, as last given to X
  bool pictureOld = false;       // painted since its picture was last kept
  HCURSOR cursor = nullptr;      // the pointer shape given to the X window
  // The backing bitmap's block attached as a shared-memory segment, and the block's serial.
  xcb_shm_seg_t shmSeg = 0;
  std::uint64_t shmSerial = 0;
  std::u16string title;
};

// An icon in the desktop's system tray: a small X window of its own that the tray embeds.
struct TrayEntry {
  xcb_window_t win = 0;
  HICON icon = nullptr;   // the presenter's copy of the program's icon
  std::u16string tip;
  bool docked = false;    // the tray took it (reparented it into itself)
  int width = 0, height = 0;  // as the tray sized it
  std::uint8_t lastButton = 0;  // the last press, for double clicks (X server time)
  xcb_timestamp_t lastPress = 0;
  bool lastWasDouble = false;
};
using TrayKey = std::pair<HWND, UINT>;

struct ThreadTasks {
  std::deque<std::function<void()>> tasks;
  bool hooked = false;
};

class XPresenter final : public win32::WindowPresenter {
 public:
  bool Open(const std::string& display, std::string* error);
  void Close();

  void TopLevelChanged(HWND root) override;
  void TopLevelDestroyed(HWND root) override;
  void Painted(HWND root, const RECT& damage) override;

  std::uint32_t XWindowOf(HWND root);
  bool SharedMemoryInUse();

  void ShowTrayIcon(HWND hwnd, UINT id, HICON icon, const std::u16string& tip);
  void RemoveTrayIcon(HWND hwnd, UINT id);
  std::uint32_t TrayIconWindow(HWND hwnd, UINT id, bool* docked);
  // Runs the calling thread's next X step, if any; 1 when one ran.
  int RunTasks();
  // What the thread does once it has nothing else to do: the pointer's shape, the kept pictures.
  void Idle();
  bool Sync();

 private:
  xcb_atom_t Atom(const char* name);
  void ReadKeymap();
  void ReadScreen();
  // The desktop's DPI: Xft.dpi of the root window's resources (RESOURCE_MANAGER), as xrdb sets it.
  void ReadDpi();
  void EventLoop();
  void HandleEvent(const xcb_generic_event_t* ev);
  void HandleKey(const xcb_key_press_event_t* ev, bool down);
  void HandleWindowState(xcb_window_t win, xcb_atom_t which);
  void HandleRestacking();
  void HandleSelectionRequest(const xcb_selection_request_event_t* ev);
  void HandleSelectionNotify(const xcb_selection_notify_event_t* ev);
  // Answers a selection request with bytes of `type`: at once, or in chunks by the INCR protocol
  // when they are larger than one chunk. False when the requestor's property cannot take them.
  void PutSelection(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::string bytes);
  // The INCR transfers: ours to a requestor goes on when it deleted the last chunk; one to us
  // takes each chunk the owner puts. True when the property change was one of them.
  bool HandleIncrProperty(const xcb_property_notify_event_t* ev);
  // What came from the X clipboard (whole) becomes the window core's.
  void TakeSelection(xcb_atom_t target, xcb_atom_t type, std::uint8_t bits, const char* bytes, std::size_t size);
  void CheckClipboard();
  // Whether the X clipboard's owner window is the presenter of the process that made the copy now
  // on this process's desktop: the desktop's programs then already share it.
  bool OwnDesktopsSelection(xcb_window_t owner);
  // Runs task on the thread of root's window when that thread is next idle.
  void PostTo(HWND root, std::function<void()> task);
  void PostToThread(DWORD thread, std::function<void()> task);
  void InstallHook();
  void PutPixels(xcb_window_t win, const RECT& r, const std::vector<std::uint32_t>& px);
  // Puts the damage of root's picture from its backing bitmap's own memory, shared with the
  // server (MIT-SHM); false when that is not to be had (the caller puts the pixels plainly).
  bool PutShared(HWND root, xcb_window_t win, const RECT& damage);
  void Repaint(HWND root, const RECT& r);
  void KeepPictures();
  // Pointer shapes: the window core's cursor on the X windows of the calling thread.
  void FollowCursor();
  // The X pointer grabbed while a window of the calling thread holds the capture (a menu, a drag).
  void FollowCapture();
  xcb_cursor_t XCursorOf(HCURSOR cursor);
  // Dead keys and compose sequences; true when the key was taken by one (nothing else to send).
  bool ComposeKey(const xcb_key_press_event_t* ev, xcb_keysym_t produced, bool down, HWND root);
  xcb_window_t CreateXWindow(HWND root, const RECT& r, DWORD style);
  void SetTitle(xcb_window_t win, const std::u16string& title);
  HWND RootOf(xcb_window_t win, RECT* rect = nullptr, DWORD* thread = nullptr);
  // The system tray: its manager (the owner of _NET_SYSTEM_TRAY_S<n>, 0: none), asked again when
  // one announces itself; icons not yet docked are offered to it.
  void FindTrayManager();
  void DockTrayIcon(xcb_window_t win);
  bool HandleTrayEvent(const xcb_generic_event_t* ev);
  void DrawTrayIcon(xcb_window_t win);
  // The tip of the icon under the pointer, in a small window of its own above it (event thread).
  void ShowTrayTip(xcb_window_t icon, int x, int y);
  void HideTrayTip();

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t control_ = 0;  // unmapped: owns the selection, wakes the event thread to stop
  xcb_gcontext_t gc_ = 0;
  std::uint8_t randrEvent_ = 0, fixesEvent_ = 0;
  int screenNumber_ = 0;
  bool randr_ = false, fixes_ = false;
  xcb_atom_t wmProtocols_ = 0, wmDelete_ = 0, netWmName_ = 0, netWmIconName_ = 0, utf8_ = 0,
             clipboard_ = 0, targets_ = 0, text_ = 0, incoming_ = 0, stop_ = 0, workArea_ = 0,
             wmTransient_ = 0, png_ = 0, wmState_ = 0, wmChangeState_ = 0, netWmState_ = 0, maxVert_ = 0, maxHorz_ = 0,
             traySelection_ = 0, trayOpcode_ = 0, manager_ = 0, xembedInfo_ = 0, clientStacking_ = 0, netRestack_ = 0;
  std::thread reader_;
  // Calls from the window core hold it shared; Close takes it alone before closing the connection,
  // so that a call already under way when the presenter is unregistered finishes first.
  std::shared_mutex calls_;

  std::mutex lock_;
  std::map<HWND, Entry> entries_;
  std::map<xcb_window_t, HWND> byX_;
  std::map<DWORD, ThreadTasks> threads_;
  // Keyboard mapping of the server.
  std::uint8_t minKeycode_ = 8;
  int symsPerCode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  // Pointer shapes: X cursors by theme or cursor-font name, loaded once per window-core cursor.
  xcb_cursor_context_t* cursorContext_ = nullptr;
  std::map<HCURSOR, xcb_cursor_t> cursors_;
  // The thread whose capture window grabbed the pointer (0: no grab), and that X window.
  DWORD grabThread_ = 0;
  xcb_window_t grabWindow_ = 0;
  // The locale's compose table and the sequence under way (read on the event thread only), and
  // the keys whose release belongs to a sequence.
  xkb_context* xkb_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  std::set<std::uint8_t> composedKeys_;
  // VELDRA_PRESENT_PICTURES: the folder that keeps each shown window's picture (empty: none).
  std::string picturesDir_;
  // Tray icons by (window, id), and by their X windows; the tray's manager window.
  std::map<TrayKey, TrayEntry> trays_;
  std::map<xcb_window_t, TrayKey> trayByX_;
  xcb_window_t trayManager_ = 0;
  xcb_window_t tipWindow_ = 0, tipIcon_ = 0;
  xcb_pixmap_t tipPicture_ = 0;
  // INCR transfers under way: to requestors by (window, property), and the one coming to us.
  struct OutgoingIncr {
    xcb_atom_t type = 0;
    std::string bytes;
    std::size_t sent = 0;
    bool ended = false;  // the closing empty chunk went
  };
  std::map<std::pair<xcb_window_t, xcb_atom_t>, OutgoingIncr> incrOut_;
  struct IncomingIncr {
    bool active = false;
    xcb_atom_t target = 0, type = 0;
    std::string bytes;
  } incrIn_;
  xcb_atom_t incr_ = 0;
  // Clipboard: the sequence number last looked at, and the one of text taken from X.
  DWORD seenSequence_ = 0, fromXSequence_ = 0;
  bool importing_ = false;  // the event thread is putting what came from X on the clipboard
  // Each new X clipboard is fetched into a property of its own (taken in turn from these four),
  // so that what a former owner still sends, chunks included, is told apart and left.
  xcb_atom_t incomingAtoms_[4] = {};
  int incomingTurn_ = 0;
  // Copies the program made (under lock_), and their count when the fetch under way began: a
  // fetch older than the program's last copy is not put over it.
  std::uint64_t ownCopies_ = 0, fetchedAfter_ = 0;
  void FetchClipboard(xcb_timestamp_t time);
  // MIT-SHM: whether pictures go through shared memory (the server offers segments passed by
  // descriptor on a local socket, and none was refused).
  std::atomic<bool> shm_{false};
};

std::atomic<XPresenter*> g_presenter{nullptr};
std::mutex& TrayPressLock() {
  static auto* m = new std::mutex;
  return *m;
}
TrayPressHandler& TrayPress() {
  static auto* h = new TrayPressHandler;
  return *h;
}
std::mutex g_startLock;
// Stopped presenters stay, inert: idle hooks of window threads still name them.
std::vector<std::unique_ptr<XPresenter>>& RetiredPresenters() {
  static auto* retired = new std::vector<std::unique_ptr<XPresenter>>;
  return *retired;
}

xcb_atom_t XPresenter::Atom(const char* name) {
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

bool XPresenter::Open(const std::string& display, std::string* error) {
  int screenNo = 0;
  conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNo);
  if (xcb_connection_has_error(conn_)) {
    if (error) *error = "cannot open the X display \"" + display + "\"";
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
  screenNumber_ = screenNo;
  // Backing bitmaps are 0x00RRGGBB words: the screen must take them as they are.
  bool trueColour = false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != screen_->root_depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen_->root_visual && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
        trueColour = true;
  }
  if (!trueColour || screen_->root_depth != 24 || xcb_get_setup(conn_)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    if (error) *error = "the X screen is not 24-bit true colour";
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return false;
  }
  wmProtocols_ = Atom("WM_PROTOCOLS");
  wmDelete_ = Atom("WM_DELETE_WINDOW");
  wmTransient_ = XCB_ATOM_WM_TRANSIENT_FOR;
  netWmName_ = Atom("_NET_WM_NAME");
  netWmIconName_ = Atom("_NET_WM_ICON_NAME");
  utf8_ = Atom("UTF8_STRING");
  clipboard_ = Atom("CLIPBOARD");
  targets_ = Atom("TARGETS");
  png_ = Atom("image/png");
  text_ = Atom("TEXT");
  for (int i = 0; i < 4; ++i) incomingAtoms_[i] = Atom(("VELDRA_SELECTION" + std::to_string(i)).c_str());
  incoming_ = incomingAtoms_[0];
  incr_ = Atom("INCR");
  stop_ = Atom("VELDRA_PRESENTER_STOP");
  workArea_ = Atom("_NET_WORKAREA");
  wmState_ = Atom("WM_STATE");
  wmChangeState_ = Atom("WM_CHANGE_STATE");
  netWmState_ = Atom("_NET_WM_STATE");
  maxVert_ = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
  maxHorz_ = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  clientStacking_ = Atom("_NET_CLIENT_LIST_STACKING");
  netRestack_ = Atom("_NET_RESTACK_WINDOW");
  traySelection_ = Atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screenNo)).c_str());
  trayOpcode_ = Atom("_NET_SYSTEM_TRAY_OPCODE");
  manager_ = Atom("MANAGER");
  xembedInfo_ = Atom("_XEMBED_INFO");

  control_ = xcb_generate_id(conn_);
  const std::uint32_t controlMask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, control_, screen_->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, controlMask);
  // Its process and machine: other presenters of a desktop tell its selection from a stranger's.
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, control_, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, control_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(std::strlen(host)), host);
  gc_ = xcb_generate_id(conn_);
  // No GraphicsExposure (nor the NoExposure that shared-memory puts would bring otherwise).
  const std::uint32_t gcValues[] = {0};
  xcb_create_gc(conn_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
  // Shared memory is the server's only on its own machine: a local socket, which also carries
  // the descriptors of the segments (version 1.2), not TCP (a remote display, or one forwarded
  // through ssh).
  if (const xcb_query_extension_reply_t* q = xcb_get_extension_data(conn_, &xcb_shm_id); q && q->present) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(xcb_get_file_descriptor(conn_), reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.ss_family == AF_UNIX) {
      if (auto* v = xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr)) {
        shm_ = v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2);
        std::free(v);
      }
    }
  }

  if (const xcb_query_extension_reply_t* q = xcb_get_extension_data(conn_, &xcb_randr_id); q && q->present) {
    randr_ = true;
    randrEvent_ = q->first_event;
    xcb_randr_select_input(conn_, screen_->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
  }
  // The root window's property changes carry the window manager's work area; its structure
  // notices the MANAGER message of a system tray that starts.
  const std::uint32_t rootMask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(conn_, screen_->root, XCB_CW_EVENT_MASK, rootMask);
  if (const xcb_query_extension_reply_t* q = xcb_get_extension_data(conn_, &xcb_xfixes_id); q && q->present) {
    std::free(xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 5, 0), nullptr));
    fixes_ = true;
    fixesEvent_ = q->first_event;
    xcb_xfixes_select_selection_input(conn_, control_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  }
  // What another program copied before this one started can be pasted here too.
  if (auto* r = xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr)) {
    if (r->owner != XCB_WINDOW_NONE) FetchClipboard(XCB_CURRENT_TIME);
    std::free(r);
  }
  if (const char* dir = std::getenv("VELDRA_PRESENT_PICTURES")) picturesDir_ = dir;
  if (xcb_cursor_context_new(conn_, screen_, &cursorContext_) < 0) cursorContext_ = nullptr;
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb_) {
    // The locale's table as the environment names it, else the common UTF-8 one.
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (locale && *locale) composeTable_ = xkb_compose_table_new_from_locale(xkb_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!composeTable_) composeTable_ = xkb_compose_table_new_from_locale(xkb_, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  ReadKeymap();
  ReadDpi();
  ReadScreen();
  FindTrayManager();
  seenSequence_ = GetClipboardSequenceNumber();
  xcb_flush(conn_);
  reader_ = std::thread([this] { EventLoop(); });
  return true;
}

void XPresenter::Close() {
  if (!conn_) return;
  // Wake the event thread with a message to ourselves; it ends on it.
  xcb_client_message_event_t stop{};
  stop.response_type = XCB_CLIENT_MESSAGE;
  stop.format = 32;
  stop.window = control_;
  stop.type = stop_;
  xcb_send_event(conn_, 0, control_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
  xcb_flush(conn_);
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard g(lock_);
    for (auto& [h, e] : entries_) xcb_destroy_window(conn_, e.win);
    entries_.clear();
    byX_.clear();
    for (auto& [key, t] : trays_) {
      xcb_destroy_window(conn_, t.win);
      if (t.icon) DestroyIcon(t.icon);
    }
    trays_.clear();
    trayByX_.clear();
  }
  HideTrayTip();
  std::unique_lock calls(calls_);
  shm_ = false;  // the segments go with the connection
  for (const auto& [h, c] : cursors_) xcb_free_cursor(conn_, c);
  cursors_.clear();
  if (cursorContext_) xcb_cursor_context_free(cursorContext_);
  cursorContext_ = nullptr;
  if (compose_) xkb_compose_state_unref(compose_);
  if (composeTable_) xkb_compose_table_unref(composeTable_);
  if (xkb_) xkb_context_unref(xkb_);
  compose_ = nullptr;
  composeTable_ = nullptr;
  xkb_ = nullptr;
  xcb_disconnect(conn_);
  conn_ = nullptr;
  win32::SetScreenDpi(kScreenDpi);  // headless again
}

void XPresenter::ReadKeymap() {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
      conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (!r) return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  std::vector<xcb_keysym_t> table(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
  {
    std::lock_guard g(lock_);
    minKeycode_ = setup->min_keycode;
    symsPerCode_ = r->keysyms_per_keycode;
    keysyms_ = std::move(table);
  }
  std::free(r);
}

void XPresenter::ReadDpi() {
  auto* r = xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, screen_->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 20), nullptr);
  int dpi = kScreenDpi;
  if (r && r->format == 8)
    dpi = DpiFromResources(std::string_view(static_cast<const char*>(xcb_get_property_value(r)),
                                            static_cast<std::size_t>(xcb_get_property_value_length(r))),
                           kScreenDpi);
  std::free(r);
  win32::SetScreenDpi(dpi);
}

// Screen size and work area of the window core from the X screen.
void XPresenter::ReadScreen() {
  int width = screen_->width_in_pixels, height = screen_->height_in_pixels;
  if (randr_) {
    if (auto* r = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, screen_->root), nullptr)) {
      width = r->width;
      height = r->height;
      std::free(r);
    }
  }
  RECT work{0, 0, width, height};
  if (auto* r = xcb_get_property_reply(
          conn_, xcb_get_property(conn_, 0, screen_->root, workArea_, XCB_ATOM_CARDINAL, 0, 4), nullptr)) {
    if (r->format == 32 && xcb_get_property_value_length(r) >= 16) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                  static_cast<LONG>(v[1] + v[3])};
    }
    std::free(r);
  }
  if (GetSystemMetrics(SM_CXSCREEN) != width || GetSystemMetrics(SM_CYSCREEN) != height)
    win32::SetScreenSize(width, height);  // WM_DISPLAYCHANGE to the top-level windows
  RECT current{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &current, 0);
  if (!EqualRect(&current, &work)) win32::SetWorkArea(work);
}

HWND XPresenter::RootOf(xcb_window_t win, RECT* rect, DWORD* thread) {
  std::lock_guard g(lock_);
  auto it = byX_.find(win);
  if (it == byX_.end()) return nullptr;
  const Entry& e = entries_[it->second];
  if (rect) *rect = e.rect;
  if (thread) *thread = e.thread;
  return it->second;
}

void XPresenter::PostToThread(DWORD thread, std::function<void()> task) {
  {
    std::lock_guard g(lock_);
    threads_[thread].tasks.push_back(std::move(task));
  }
  PostThreadMessageW(thread, WM_NULL, 0, 0);  // wakes the thread; its idle hook runs the task
}

void XPresenter::PostTo(HWND root, std::function<void()> task) {
  DWORD thread = 0;
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(root);
    if (it == entries_.end()) return;
    thread = it->second.thread;
  }
  PostToThread(thread, std::move(task));
}

int XPresenter::RunTasks() {
  std::function<void()> task;
  {
    std::lock_guard g(lock_);
    auto& q = threads_[win32::CurrentThreadId()].tasks;
    if (!q.empty()) {
      task = std::move(q.front());
      q.pop_front();
    }
  }
  if (task) task();
  CheckClipboard();
  return task ? 1 : 0;
}

void XPresenter::Idle() {
  FollowCapture();
  FollowCursor();
  KeepPictures();
}

// The window thread takes one X step whenever it has nothing else to do, so that each step's
// messages are handled before the next step, as when the test driver pumps between its steps.
void XPresenter::InstallHook() {
  const DWORD me = win32::CurrentThreadId();
  {
    std::lock_guard g(lock_);
    if (std::exchange(threads_[me].hooked, true)) return;
  }
  auto previous = std::make_shared<win32::InputStarvedHook>();
  *previous = win32::SetInputStarvedHook([this, previous]() -> bool {
    if (g_presenter.load() == this) {
      if (RunTasks() > 0) return true;
      Idle();
    }
    return *previous && (*previous)();
  });
}

xcb_window_t XPresenter::CreateXWindow(HWND root, const RECT& r, DWORD style) {
  const xcb_window_t win = xcb_generate_id(conn_);
  // Menus, tooltips and drop-down lists (popups, or children of the desktop, without a caption)
  // are placed by us, not by the window manager.
  const bool popup = (style & (WS_POPUP | WS_CHILD)) && (style & WS_CAPTION) != WS_CAPTION;
  const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  const std::uint32_t values[] = {
      XCB_BACK_PIXMAP_NONE, popup ? 1u : 0u,
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
          XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE};
  const int w = std::max<LONG>(1, r.right - r.left), h = std::max<LONG>(1, r.bottom - r.top);
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, static_cast<std::int16_t>(r.left),
                    static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, wmProtocols_, XCB_ATOM_ATOM, 32, 1, &wmDelete_);
  static const char kClass[] = "veldra\0Veldra";
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  // Where the window core put it; a window without a sizing border keeps its size.
  std::uint32_t hints[18] = {};
  hints[0] = kNormalHintsUSPosition | kNormalHintsUSSize | kNormalHintsPPosition | kNormalHintsPSize;
  hints[1] = static_cast<std::uint32_t>(r.left);
  hints[2] = static_cast<std::uint32_t>(r.top);
  hints[3] = static_cast<std::uint32_t>(w);
  hints[4] = static_cast<std::uint32_t>(h);
  if (!(style & WS_THICKFRAME)) {
    hints[0] |= kNormalHintsPMinSize | kNormalHintsPMaxSize;
    hints[5] = hints[7] = static_cast<std::uint32_t>(w);
    hints[6] = hints[8] = static_cast<std::uint32_t>(h);
  }
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (HWND owner = GetWindow(root, GW_OWNER)) {
    std::lock_guard g(lock_);
    if (auto it = entries_.find(owner); it != entries_.end())
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, wmTransient_, XCB_ATOM_WINDOW, 32, 1, &it->second.win);
  }
  return win;
}

void XPresenter::SetTitle(xcb_window_t win, const std::u16string& title) {
  const std::string utf8 = win32::Utf16ToUtf8(title);
  const auto n = static_cast<std::uint32_t>(utf8.size());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, netWmName_, utf8_, 8, n, utf8.data());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, netWmIconName_, utf8_, 8, n, utf8.data());
  std::string latin1;  // WM_NAME is Latin-1 (ISO 8859-1) for older window managers and tools
  for (char16_t c : title) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  const auto m = static_cast<std::uint32_t>(latin1.size());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, m, latin1.data());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, m, latin1.data());
}

void XPresenter::TopLevelChanged(HWND root) {
  const DWORD thread = GetWindowThreadProcessId(root, nullptr);
  const bool own = thread == win32::CurrentThreadId();
  const bool visible = IsWindowVisible(root) != FALSE;
  RECT r{};
  GetWindowRect(root, &r);
  const auto style = static_cast<DWORD>(GetWindowLongW(root, GWL_STYLE));
  const bool iconic = IsIconic(root) != FALSE;
  // Above every other shown top-level window of the program in the window core's z-order.
  bool coreTop = visible;
  for (HWND above = GetWindow(root, GW_HWNDPREV); coreTop && above; above = GetWindow(above, GW_HWNDPREV))
    coreTop = !IsWindowVisible(above);
  std::optional<std::u16string> title;
  if (own) {  // from another thread the title would be asked with a sent message
    char16_t buf[512] = {};
    GetWindowTextW(root, buf, 512);
    title = std::u16string(buf);
    InstallHook();
  }
  std::shared_lock calls(calls_);  // from here on no call into the window core sends a message
  if (!conn_) return;
  bool known;
  {
    std::lock_guard g(lock_);
    known = entries_.count(root) != 0;
  }
  if (!known) {
    if (!visible) return;
    const xcb_window_t win = CreateXWindow(root, r, style);
    std::lock_guard g(lock_);
    Entry& e = entries_[root];
    e.win = win;
    e.thread = thread;
    e.rect = r;
    if (coreTop)  // a window the manager maps comes up on top of the others
      for (auto& [other, entry] : entries_) entry.onTop = other == root;
    byX_[win] = root;
  }
  std::lock_guard g(lock_);
  Entry& e = entries_[root];
  if (iconic != e.iconic) {
    e.iconic = iconic;
    if (iconic) {
      // Minimised: the window manager iconifies the X window (the ICCCM request to the root).
      xcb_client_message_event_t m{};
      m.response_type = XCB_CLIENT_MESSAGE;
      m.format = 32;
      m.window = e.win;
      m.type = wmChangeState_;
      m.data.data32[0] = 3;  // IconicState
      xcb_send_event(conn_, 0, screen_->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&m));
    } else if (e.mapped) {
      xcb_map_window(conn_, e.win);  // a mapped request de-iconifies
    }
  }
  // While the manager holds the window maximised its geometry is the manager's: asking for the
  // window core's rectangle would be taken as the person's own resize and end the maximised state.
  // While a geometry the manager gave is on its way to the window core, the core's rectangle is
  // older than X's: sent back, it would undo the manager's move or resize.
  if (!iconic && !e.wmMaximised && e.following == 0 && !EqualRect(&e.rect, &r)) {
    e.rect = r;
    e.requested.push_back(r);
    const std::uint32_t v[] = {static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                               static_cast<std::uint32_t>(std::max<LONG>(1, r.right - r.left)),
                               static_cast<std::uint32_t>(std::max<LONG>(1, r.bottom - r.top))};
    xcb_configure_window(conn_, e.win,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
  }
  if (title && *title != e.title) {
    e.title = *title;
    SetTitle(e.win, e.title);
  }
  if (coreTop && !e.onTop) {
    // Raised in the window core (SetWindowPos, BringWindowToTop): the X window goes above the
    // others; with a window manager the request goes to it, which raises the window's frame.
    for (auto& [other, entry] : entries_) entry.onTop = other == root;
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn_, e.win, XCB_CONFIG_WINDOW_STACK_MODE, above);
    // Managers that keep the stacking to themselves take it as a pager's restacking request.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = e.win;
    m.type = netRestack_;
    m.data.data32[0] = 2;  // from a pager or tool: honoured as the person's own
    m.data.data32[2] = XCB_STACK_MODE_ABOVE;
    xcb_send_event(conn_, 0, screen_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
  } else if (!coreTop) {
    e.onTop = false;
  }
  if (visible && !e.mapped) {
    e.mapped = true;
    xcb_map_window(conn_, e.win);  // its Expose shows the backing bitmap
  } else if (!visible && e.mapped) {
    e.mapped = false;
    xcb_unmap_window(conn_, e.win);
  }
  xcb_flush(conn_);
}

void XPresenter::TopLevelDestroyed(HWND root) {
  std::shared_lock calls(calls_);
  if (!conn_) return;
  std::lock_guard g(lock_);
  auto it = entries_.find(root);
  if (it == entries_.end()) return;
  xcb_destroy_window(conn_, it->second.win);
  if (it->second.shmSeg) xcb_shm_detach(conn_, it->second.shmSeg);
  byX_.erase(it->second.win);
  entries_.erase(it);
  xcb_flush(conn_);
}

void XPresenter::PutPixels(xcb_window_t win, const RECT& r, const std::vector<std::uint32_t>& px) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Requests are split in bands of rows that fit the server's largest request.
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(conn_) * 4u - 64u;
  const int rowsPer = std::max(1, static_cast<int>(maxBytes / (static_cast<std::uint32_t>(w) * 4u)));
  for (int y = 0; y < h; y += rowsPer) {
    const int rows = std::min(rowsPer, h - y);
    xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc_, static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top + y),
                  0, 24, static_cast<std::uint32_t>(w * rows * 4),
                  reinterpret_cast<const std::uint8_t*>(px.data() + static_cast<std::size_t>(y) * w));
  }
  xcb_flush(conn_);
}

void XPresenter::Repaint(HWND root, const RECT& damage) {
  std::shared_lock calls(calls_);
  if (!conn_) return;
  xcb_window_t win = 0;
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(root);
    if (it == entries_.end() || !it->second.mapped) return;
    win = it->second.win;
  }
  // The damaged pixels go through shared memory, or else one buffer per painting thread, kept from
  // frame to frame: a fresh one would be zeroed page by page by the kernel on every frame.
  if (PutShared(root, win, damage)) return;
  thread_local std::vector<std::uint32_t> px;
  RECT copied{};
  if (win32::ReadWindowPixels(root, damage, &px, &copied)) PutPixels(win, copied, px);
}

bool XPresenter::PutShared(HWND root, xcb_window_t win, const RECT& damage) {
  if (!shm_) return false;
  std::uint64_t known = 0;
  xcb_shm_seg_t seg = 0;
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(root);
    if (it == entries_.end()) return false;
    known = it->second.shmSerial;
    seg = it->second.shmSeg;
  }
  win32::SharedWindowPixels shared;
  if (!win32::ShareWindowPixels(root, known, &shared)) return false;
  if (shared.serial != known) {  // a new block (the first paint, a resize): attached in place of the old
    const xcb_shm_seg_t fresh = xcb_generate_id(conn_);
    // xcb sends the descriptor and closes it.
    xcb_generic_error_t* error = xcb_request_check(conn_, xcb_shm_attach_fd_checked(conn_, fresh, shared.fd, 1));
    if (error) {  // refused: plain requests from now on
      std::free(error);
      shm_ = false;
      return false;
    }
    xcb_shm_seg_t old = 0;
    {
      std::lock_guard g(lock_);
      auto it = entries_.find(root);
      if (it != entries_.end()) {
        old = std::exchange(it->second.shmSeg, fresh);
        it->second.shmSerial = shared.serial;
      } else {
        old = fresh;  // destroyed meanwhile
      }
    }
    if (old) xcb_shm_detach(conn_, old);
    seg = fresh;
  }
  const LONG left = std::max<LONG>(damage.left, 0), top = std::max<LONG>(damage.top, 0);
  const LONG right = std::min<LONG>(damage.right, shared.width), bottom = std::min<LONG>(damage.bottom, shared.height);
  if (left < right && top < bottom) {
    // The server reads the rows where they were painted; a paint that starts before it has read
    // them is put again when it ends, so the screen ends with every paint.
    xcb_shm_put_image(conn_, win, gc_, static_cast<std::uint16_t>(shared.width), static_cast<std::uint16_t>(shared.height),
                      static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                      static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top),
                      static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      seg, 0);
  }
  xcb_flush(conn_);
  return true;
}

bool XPresenter::SharedMemoryInUse() { return shm_; }

void XPresenter::Painted(HWND root, const RECT& damage) {
  Repaint(root, damage);
  if (picturesDir_.empty()) return;
  std::lock_guard g(lock_);
  if (auto it = entries_.find(root); it != entries_.end()) it->second.pictureOld = true;
}

// What the window core painted, kept as <X window>.png in the pictures folder once the window's
// thread has nothing left to do (every paint done and put), so that a test of another process can
// compare it with the screen. Written beside and renamed: a reader never sees half a file.
void XPresenter::KeepPictures() {
  if (picturesDir_.empty()) return;
  const DWORD me = win32::CurrentThreadId();
  std::vector<std::pair<HWND, xcb_window_t>> due;
  {
    std::lock_guard g(lock_);
    for (auto& [root, e] : entries_)
      if (e.thread == me && e.mapped && std::exchange(e.pictureOld, false)) due.emplace_back(root, e.win);
  }
  for (const auto& [root, win] : due) {
    const std::string file = picturesDir_ + "/" + std::to_string(win) + ".png", part = file + ".part";
    if (SaveWindowPng(root, part.c_str())) std::rename(part.c_str(), file.c_str());
  }
}

std::uint32_t XPresenter::XWindowOf(HWND root) {
  std::lock_guard g(lock_);
  auto it = entries_.find(root);
  return it == entries_.end() ? 0 : it->second.win;
}

bool XPresenter::Sync() {
  auto* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
  std::free(r);
  return r != nullptr;
}

void XPresenter::EventLoop() {
  while (xcb_generic_event_t* ev = xcb_wait_for_event(conn_)) {
    const bool stop = (ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                      reinterpret_cast<xcb_client_message_event_t*>(ev)->type == stop_;
    if (!stop) HandleEvent(ev);
    std::free(ev);
    if (stop) return;
  }
}

// The window manager minimised, maximised or restored the window: the window core does the same
// through the system commands of the caption buttons. Only a change the window manager made
// counts; a state the program gave its window itself stays.
void XPresenter::HandleWindowState(xcb_window_t win, xcb_atom_t which) {
  HWND root = RootOf(win);
  if (!root) return;
  const bool isWmState = which == wmState_;
  auto* r = xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, win, which, isWmState ? wmState_ : static_cast<xcb_atom_t>(XCB_ATOM_ATOM), 0, 32), nullptr);
  bool on = false;
  if (r && r->format == 32) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    if (isWmState) {
      on = n >= 1 && v[0] == 3;  // IconicState
    } else {
      bool vert = false, horz = false;
      for (int i = 0; i < n; ++i) {
        vert = vert || v[i] == maxVert_;
        horz = horz || v[i] == maxHorz_;
      }
      on = vert && horz;
    }
  }
  std::free(r);
  WPARAM command = 0;
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(root);
    if (it == entries_.end()) return;
    bool& was = isWmState ? it->second.iconic : it->second.wmMaximised;
    if (on == was) return;
    was = on;  // what the window manager did needs no request back
    command = on ? (isWmState ? SC_MINIMIZE : SC_MAXIMIZE) : SC_RESTORE;
  }
  PostTo(root, [root, command, isWmState] {
    if (!IsWindow(root)) return;
    const bool now = isWmState ? IsIconic(root) != FALSE : IsZoomed(root) != FALSE;
    if ((command == SC_RESTORE) == now) SendMessageW(root, WM_SYSCOMMAND, command, 0);
  });
}

// The window manager's stacking order (bottom to top, every program's windows): when it put
// another of this program's windows on top (a click on its frame, a raise by another program),
// the window core's z-order follows, so that the window core's top is the one seen on top.
void XPresenter::HandleRestacking() {
  auto* r = xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, screen_->root, clientStacking_, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  if (!r) return;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
  HWND top = nullptr;
  {
    std::lock_guard g(lock_);
    for (int i = xcb_get_property_value_length(r) / 4 - 1; i >= 0 && !top; --i) {
      auto it = byX_.find(windows[i]);
      if (it == byX_.end()) continue;
      Entry& e = entries_[it->second];
      if (!e.mapped || e.iconic) continue;
      if (e.onTop) break;  // the window core's top is on top already
      top = it->second;
      for (auto& [other, entry] : entries_) entry.onTop = other == top;
    }
  }
  std::free(r);
  if (top)
    PostTo(top, [top] {
      if (IsWindow(top)) SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

void XPresenter::HandleKey(const xcb_key_press_event_t* ev, bool down) {
  xcb_keysym_t base = 0, produced = 0;
  const bool shift = (ev->state & XCB_MOD_MASK_SHIFT) != 0;
  {
    std::lock_guard g(lock_);
    if (symsPerCode_ < 1 || ev->detail < minKeycode_) return;
    const std::size_t at = static_cast<std::size_t>(ev->detail - minKeycode_) * static_cast<std::size_t>(symsPerCode_);
    if (at + static_cast<std::size_t>(symsPerCode_) > keysyms_.size()) return;
    base = keysyms_[at];
    const xcb_keysym_t second = symsPerCode_ > 1 ? keysyms_[at + 1] : 0;
    produced = shift && second ? second : base;
    // A single symbol for a letter gives its upper case with Shift.
    if (shift && !second && base >= 'a' && base <= 'z') produced = base - 32;
    if (shift && !second && base >= 0xe0 && base <= 0xfe && base != 0xf7) produced = base - 32;
  }
  HWND root = RootOf(ev->event);
  if (!root || ComposeKey(ev, produced, down, root)) return;
  const KeyInput key = KeyFromKeysym(base, produced, shift);
  if (!key.vk && !key.packet) return;
  PostTo(root, [key, down] {
    if (key.vk) {
      win32::InjectKey(key.vk, down);
    } else {
      win32::InjectUnicodeKey(key.packet, down);
      if (key.low) win32::InjectUnicodeKey(key.low, down);  // the pair gives two WM_CHAR, high first
    }
  });
}

// A key of a compose sequence (a dead key, or Multi_key and what follows) gives nothing of its
// own; the sequence's end gives its character, as a key without a virtual key. A sequence that
// matches nothing is dropped, as the X input methods do.
bool XPresenter::ComposeKey(const xcb_key_press_event_t* ev, xcb_keysym_t produced, bool down, HWND root) {
  if (!compose_) return false;
  if (!down) return composedKeys_.erase(ev->detail) != 0;
  if (xkb_compose_state_feed(compose_, produced) == XKB_COMPOSE_FEED_IGNORED) return false;  // a modifier
  switch (xkb_compose_state_get_status(compose_)) {
    case XKB_COMPOSE_NOTHING:
      return false;
    case XKB_COMPOSE_CANCELLED:
      xkb_compose_state_reset(compose_);
      composedKeys_.insert(ev->detail);
      return true;
    case XKB_COMPOSE_COMPOSING:
      composedKeys_.insert(ev->detail);
      return true;
    case XKB_COMPOSE_COMPOSED: {
      char utf8[64] = {};
      const int n = xkb_compose_state_get_utf8(compose_, utf8, sizeof utf8);
      xkb_compose_state_reset(compose_);
      composedKeys_.insert(ev->detail);
      const std::u16string text = n > 0 ? win32::Utf8ToUtf16(std::string_view(utf8, static_cast<std::size_t>(n))) : u"";
      if (!text.empty())
        PostTo(root, [text] {
          for (char16_t c : text) {
            win32::InjectUnicodeKey(c, true);
            win32::InjectUnicodeKey(c, false);
          }
        });
      return true;
    }
  }
  return false;
}

// The X cursor showing a window-core cursor: a system cursor by its usual X name (a cursor theme's
// when the server's clients have one, else the core cursor font's), any other as the arrow. Each
// carries its name (XFixes), which screen readers and tests can ask for.
xcb_cursor_t XPresenter::XCursorOf(HCURSOR cursor) {
  if (auto it = cursors_.find(cursor); it != cursors_.end()) return it->second;
  struct Shape {
    LPCWSTR id;
    const char* name;
  };
  static const Shape kShapes[] = {
      {IDC_ARROW, "left_ptr"},          {IDC_IBEAM, "xterm"},
      {IDC_WAIT, "watch"},              {IDC_CROSS, "crosshair"},
      {IDC_UPARROW, "sb_up_arrow"},     {IDC_SIZENWSE, "bottom_right_corner"},
      {IDC_SIZENESW, "bottom_left_corner"}, {IDC_SIZEWE, "sb_h_double_arrow"},
      {IDC_SIZENS, "sb_v_double_arrow"}, {IDC_SIZEALL, "fleur"},
      {IDC_NO, "circle"},               {IDC_HAND, "hand2"},
      {IDC_APPSTARTING, "watch"},
  };
  const char* name = "left_ptr";
  for (const Shape& s : kShapes)
    if (LoadCursorW(nullptr, s.id) == cursor) name = s.name;
  const xcb_cursor_t x = xcb_cursor_load_cursor(cursorContext_, name);
  if (x != XCB_CURSOR_NONE && fixes_)
    xcb_xfixes_set_cursor_name(conn_, x, static_cast<std::uint16_t>(std::strlen(name)), name);
  cursors_[cursor] = x;
  return x;
}

// With the grab, a click anywhere on the screen comes to the capture window (outside the program's
// windows) or to the program's window under it, so a menu or a drag sees it; no other program's
// window gets it.
void XPresenter::FollowCapture() {
  std::shared_lock calls(calls_);
  if (!conn_) return;
  const DWORD me = win32::CurrentThreadId();
  HWND capture = GetCapture();
  HWND root = capture ? GetAncestor(capture, GA_ROOT) : nullptr;
  xcb_window_t win = 0;
  {
    std::lock_guard g(lock_);
    if (auto it = root ? entries_.find(root) : entries_.end(); it != entries_.end() && it->second.mapped) win = it->second.win;
    // Grabbed for this window already, or another thread's grab to leave alone.
    if (win ? grabWindow_ == win : grabThread_ != me) return;
  }
  if (!win) {
    xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    std::lock_guard g(lock_);
    grabThread_ = 0;
    grabWindow_ = 0;
    return;
  }
  const auto mask = static_cast<std::uint16_t>(XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                               XCB_EVENT_MASK_POINTER_MOTION);
  auto* r = xcb_grab_pointer_reply(conn_, xcb_grab_pointer(conn_, 1, win, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                           XCB_NONE, XCB_NONE, XCB_CURRENT_TIME), nullptr);
  const bool grabbed = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  if (!grabbed) return;  // another client holds a grab; tried again when the thread is next idle
  std::lock_guard g(lock_);
  grabThread_ = me;
  grabWindow_ = win;
}

// Runs when the thread is idle, after the pointer's messages (WM_SETCURSOR) were handled.
void XPresenter::FollowCursor() {
  std::shared_lock calls(calls_);
  if (!conn_ || !cursorContext_) return;
  const HCURSOR now = GetCursor();
  const DWORD me = win32::CurrentThreadId();
  bool changed = false;
  std::lock_guard g(lock_);
  for (auto& [root, e] : entries_) {
    if (e.thread != me || !e.mapped || e.cursor == now) continue;
    e.cursor = now;
    const std::uint32_t value[] = {now ? XCursorOf(now) : static_cast<std::uint32_t>(XCB_CURSOR_NONE)};
    xcb_change_window_attributes(conn_, e.win, XCB_CW_CURSOR, value);
    changed = true;
  }
  if (changed) xcb_flush(conn_);
}

void XPresenter::HandleEvent(const xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  if (HandleTrayEvent(ev)) return;
  if (randr_ && type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
    ReadScreen();
    return;
  }
  if (fixes_ && type == fixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev);
    // Another program copied: take its text (UTF-8) into the window core's clipboard, unless
    // it is a program of our desktop showing the desktop's own clipboard.
    if (e->selection == clipboard_ && e->owner != control_ && e->owner != XCB_WINDOW_NONE && !OwnDesktopsSelection(e->owner)) {
      FetchClipboard(e->selection_timestamp);
      xcb_flush(conn_);
    }
    return;
  }
  switch (type) {
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      if (HWND root = RootOf(e->window)) {
        const RECT r{e->x, e->y, e->x + e->width, e->y + e->height};
        PostTo(root, [this, root, r] { Repaint(root, r); });
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
      if (e->event != e->window || !RootOf(e->window)) return;
      LONG x = e->x, y = e->y;
      if (!(ev->response_type & 0x80)) {  // a real notice is relative to the parent (a frame, if any)
        auto* t = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, e->window, screen_->root, 0, 0), nullptr);
        if (t) {
          x = t->dst_x;
          y = t->dst_y;
          std::free(t);
        }
      }
      const RECT r{x, y, x + e->width, y + e->height};
      HWND root = nullptr;
      {
        std::lock_guard g(lock_);
        auto it = byX_.find(e->window);
        if (it == byX_.end()) return;
        Entry& entry = entries_[it->second];
        // Our own requests come back in order; the first that matches ends the older ones. It is
        // X's geometry now, also for a manager's change still on its way to the window core.
        for (std::size_t i = 0; i < entry.requested.size(); ++i) {
          if (EqualRect(&entry.requested[i], &r)) {
            entry.requested.erase(entry.requested.begin(), entry.requested.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            entry.rect = r;
            return;
          }
        }
        if (EqualRect(&entry.rect, &r)) return;
        entry.rect = r;
        ++entry.following;
        root = it->second;
      }
      // Moved or sized by the window manager or another program: the window core follows, to
      // the newest geometry X gave when the last of these notices is taken.
      PostTo(root, [this, root] {
        RECT now{};
        {
          std::lock_guard g(lock_);
          auto it = entries_.find(root);
          if (it == entries_.end() || --it->second.following > 0) return;
          now = it->second.rect;
        }
        SetWindowPos(root, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      });
      return;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (e->type == wmProtocols_ && e->format == 32 && e->data.data32[0] == wmDelete_)
        if (HWND root = RootOf(e->window))
          PostTo(root, [root] { PostMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0); });
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      RECT rect{};
      HWND root = RootOf(e->event, &rect);
      if (!root) return;
      const POINT pt{rect.left + e->event_x, rect.top + e->event_y};
      const bool down = type == XCB_BUTTON_PRESS;
      if (e->detail == 4 || e->detail == 5) {  // the wheel: one notch per press
        if (down) PostTo(root, [pt, d = e->detail] { win32::InjectMouseWheel(d == 4 ? WHEEL_DELTA : -WHEEL_DELTA, pt); });
        return;
      }
      static constexpr int kButton[4] = {-1, 0, 2, 1};  // X left, middle, right
      if (e->detail < 1 || e->detail > 3) return;
      PostTo(root, [pt, down, b = kButton[e->detail]] { win32::InjectMouseButton(b, down, pt); });
      return;
    }
    case XCB_MOTION_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      RECT rect{};
      if (HWND root = RootOf(e->event, &rect)) {
        const POINT pt{rect.left + e->event_x, rect.top + e->event_y};
        PostTo(root, [pt] { win32::InjectMouseMove(pt); });
      }
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      HandleKey(reinterpret_cast<const xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
      return;
    case XCB_FOCUS_IN: {
      const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
      if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) return;
      if (HWND root = RootOf(e->event))
        PostTo(root, [root] {
          if (IsWindow(root) && IsWindowEnabled(root) && GetForegroundWindow() != root) SetForegroundWindow(root);
        });
      return;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
      if (e->request == XCB_MAPPING_KEYBOARD) ReadKeymap();
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
      if (HandleIncrProperty(e)) return;
      if (e->window == screen_->root && e->atom == workArea_) ReadScreen();
      if (e->window == screen_->root && e->atom == clientStacking_) HandleRestacking();
      if (e->atom == wmState_ || e->atom == netWmState_) HandleWindowState(e->window, e->atom);
      return;
    }
    case XCB_SELECTION_REQUEST:
      HandleSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t*>(ev));
      return;
    case XCB_SELECTION_NOTIFY:
      HandleSelectionNotify(reinterpret_cast<const xcb_selection_notify_event_t*>(ev));
      return;
    default:
      return;
  }
}

// The clipboard's text now, or nothing.
std::optional<std::u16string> ClipboardText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const char16_t*>(GlobalLock(h))) {
      const std::size_t cap = GlobalSize(h) / sizeof(char16_t);
      std::size_t n = 0;
      while (n < cap && p[n]) ++n;
      text = std::u16string(p, n);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

void XPresenter::HandleSelectionRequest(const xcb_selection_request_event_t* ev) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = ev->time;
  reply.requestor = ev->requestor;
  reply.selection = ev->selection;
  reply.target = ev->target;
  reply.property = XCB_ATOM_NONE;  // refused unless answered below
  const xcb_atom_t property = ev->property == XCB_ATOM_NONE ? ev->target : ev->property;
  if (ev->selection == clipboard_) {
    if (ev->target == targets_) {
      std::vector<xcb_atom_t> offered{targets_, utf8_, text_, XCB_ATOM_STRING};
      if (IsClipboardFormatAvailable(CF_BITMAP)) offered.push_back(png_);
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(offered.size()), offered.data());
      reply.property = property;
    } else if (ev->target == png_) {
      std::string png;
      if (OpenClipboard(nullptr)) {
        if (HANDLE bitmap = GetClipboardData(CF_BITMAP)) EncodeBitmapPng(static_cast<HBITMAP>(bitmap), &png);
        CloseClipboard();
      }
      if (!png.empty()) {
        PutSelection(ev->requestor, property, png_, std::move(png));
        reply.property = property;
      }
    } else if (ev->target == utf8_ || ev->target == text_ || ev->target == XCB_ATOM_STRING) {
      if (auto text = ClipboardText()) {
        std::string bytes;
        if (ev->target == XCB_ATOM_STRING) {
          for (char16_t c : *text) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        } else {
          bytes = win32::Utf16ToUtf8(*text);
        }
        const xcb_atom_t type = ev->target == XCB_ATOM_STRING ? static_cast<xcb_atom_t>(XCB_ATOM_STRING) : utf8_;
        PutSelection(ev->requestor, property, type, std::move(bytes));
        reply.property = property;
      }
    }
  }
  xcb_send_event(conn_, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
  xcb_flush(conn_);
}

// Chunks of a large selection: well under the server's largest request.
constexpr std::size_t kIncrChunk = 256 * 1024;

void XPresenter::PutSelection(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::string bytes) {
  const std::size_t largest = xcb_get_maximum_request_length(conn_) * 4u - 64u;
  if (bytes.size() <= std::min(kIncrChunk, largest)) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    return;
  }
  // INCR: the property says the size; each time the requestor deletes it, the next chunk goes,
  // and an empty one ends. The requestor's property changes are watched for that.
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, mask);
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu));
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &total);
  std::lock_guard g(lock_);
  OutgoingIncr& out = incrOut_[{requestor, property}];
  out = OutgoingIncr{};
  out.type = type;
  out.bytes = std::move(bytes);
}

bool XPresenter::HandleIncrProperty(const xcb_property_notify_event_t* ev) {
  if (ev->window == control_ && ev->atom == incoming_ && ev->state == XCB_PROPERTY_NEW_VALUE) {
    if (!incrIn_.active) return false;
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 1, control_, incoming_, XCB_GET_PROPERTY_TYPE_ANY,
                                                             0, 16u << 20), nullptr);
    if (!r) return true;
    const auto size = static_cast<std::size_t>(xcb_get_property_value_length(r));
    if (size == 0) {  // the empty chunk: all came
      incrIn_.active = false;
      TakeSelection(incrIn_.target, incrIn_.type, 8, incrIn_.bytes.data(), incrIn_.bytes.size());
      incrIn_.bytes.clear();
    } else if (incrIn_.bytes.size() + size <= (256u << 20)) {  // a selection of more than 256 MB is dropped
      incrIn_.type = r->type;
      incrIn_.bytes.append(static_cast<const char*>(xcb_get_property_value(r)), size);
    } else {
      incrIn_ = IncomingIncr{};
    }
    std::free(r);
    xcb_flush(conn_);  // the deletion asks for the next chunk
    return true;
  }
  if (ev->state != XCB_PROPERTY_DELETE) return false;
  std::string chunk;
  xcb_atom_t type = 0;
  {
    std::lock_guard g(lock_);
    auto it = incrOut_.find({ev->window, ev->atom});
    if (it == incrOut_.end()) return false;
    OutgoingIncr& out = it->second;
    if (out.ended) {  // the requestor took the empty chunk: done
      incrOut_.erase(it);
      return true;
    }
    const std::size_t n = std::min(kIncrChunk, out.bytes.size() - out.sent);
    chunk.assign(out.bytes, out.sent, n);
    out.sent += n;
    out.ended = n == 0;
    type = out.type;
  }
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->window, ev->atom, type, 8, static_cast<std::uint32_t>(chunk.size()),
                      chunk.data());
  xcb_flush(conn_);
  return true;
}

// Asks the X clipboard's owner for its targets, into a fresh property; a transfer still under way
// from an earlier owner is given up.
void XPresenter::FetchClipboard(xcb_timestamp_t time) {
  incomingTurn_ = (incomingTurn_ + 1) % 4;
  incoming_ = incomingAtoms_[incomingTurn_];
  incrIn_ = IncomingIncr{};
  {
    std::lock_guard g(lock_);
    fetchedAfter_ = ownCopies_;
  }
  xcb_delete_property(conn_, control_, incoming_);
  xcb_convert_selection(conn_, control_, clipboard_, targets_, incoming_, time);
}

void XPresenter::HandleSelectionNotify(const xcb_selection_notify_event_t* ev) {
  if (ev->requestor != control_ || ev->property == XCB_ATOM_NONE || ev->property != incoming_) return;
  auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 1, control_, ev->property, XCB_GET_PROPERTY_TYPE_ANY,
                                                           0, 16u << 20), nullptr);
  if (!r) return;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(r));
  const auto size = static_cast<std::size_t>(xcb_get_property_value_length(r));
  if (ev->target == targets_) {
    // A picture when the owner has one, else its text.
    bool png = false;
    if (r->format == 32)
      for (std::size_t i = 0; i + 4 <= size; i += 4) png = png || reinterpret_cast<const xcb_atom_t*>(bytes)[i / 4] == png_;
    std::free(r);
    xcb_convert_selection(conn_, control_, clipboard_, png ? png_ : utf8_, incoming_, ev->time);
    xcb_flush(conn_);
    return;
  }
  if (r->type == incr_) {
    // Large: the owner puts it in chunks, each taken on its property notice (the deletion of
    // the INCR property above asks for the first).
    incrIn_ = IncomingIncr{};
    incrIn_.active = true;
    incrIn_.target = ev->target;
    std::free(r);
    xcb_flush(conn_);
    return;
  }
  TakeSelection(ev->target, r->type, r->format, bytes, size);
  std::free(r);
}

void XPresenter::TakeSelection(xcb_atom_t target, xcb_atom_t type, std::uint8_t bits, const char* bytes,
                               std::size_t size) {
  HANDLE data = nullptr;
  UINT clipFormat = 0;
  if (target == png_ && bits == 8) {
    if (HBITMAP bitmap = LoadPictureFromMemory(bytes, size)) {
      data = bitmap;
      clipFormat = CF_BITMAP;
    }
  } else if (target == utf8_ && bits == 8 && type == utf8_) {
    const std::u16string text = win32::Utf8ToUtf16(std::string_view(bytes, size));
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t))) {
      if (auto* p = static_cast<char16_t*>(GlobalLock(h))) {
        std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(h);
      }
      data = h;
      clipFormat = CF_UNICODETEXT;
    }
  }
  if (!data) return;
  {
    // Until its sequence number is known a window thread must not take the new data for a copy
    // of its program's own (and show it to X in turn).
    std::lock_guard g(lock_);
    if (fetchedAfter_ != ownCopies_) {  // the program copied since: its copy stays
      if (clipFormat == CF_BITMAP) DeleteObject(data);
      else GlobalFree(data);
      return;
    }
    importing_ = true;
  }
  const bool opened = OpenClipboard(nullptr) != FALSE;
  if (opened) {
    EmptyClipboard();
    SetClipboardData(clipFormat, data);
    CloseClipboard();
  } else if (clipFormat == CF_BITMAP) {
    DeleteObject(data);
  } else {
    GlobalFree(data);
  }
  const DWORD seq = GetClipboardSequenceNumber();
  std::lock_guard g(lock_);
  if (opened) fromXSequence_ = seq;
  importing_ = false;
}

bool XPresenter::OwnDesktopsSelection(xcb_window_t owner) {
  if (!win32::DesktopJoined()) return false;
  DWORD copier = 0;
  HWND window = GetClipboardOwner();
  if (!window || !GetWindowThreadProcessId(window, &copier)) return false;
  auto read = [&](xcb_atom_t property, xcb_atom_t type) {
    std::string value;
    if (auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, owner, property, type, 0, 64), nullptr)) {
      value.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
      std::free(r);
    }
    return value;
  };
  const std::string pid = read(Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL), machine = read(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::uint32_t ownerPid = 0;
  if (pid.size() != 4 || machine != host) return false;
  std::memcpy(&ownerPid, pid.data(), 4);
  return ownerPid == copier;
}

// Text the program copied becomes the X CLIPBOARD selection (read when another program asks).
void XPresenter::CheckClipboard() {
  std::shared_lock calls(calls_);
  if (!conn_) return;
  const DWORD seq = GetClipboardSequenceNumber();
  {
    std::lock_guard g(lock_);
    if (importing_ || seq == seenSequence_) return;  // (looked at again once the import is done)
    seenSequence_ = seq;
    if (seq == fromXSequence_) return;
    ++ownCopies_;
  }
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) && !IsClipboardFormatAvailable(CF_BITMAP)) return;
  // On a shared desktop the process that copied shows it to X, no other: each of its programs sees
  // the same sequence number, and two owners would take the selection from each other forever.
  if (win32::DesktopJoined()) {
    DWORD pid = 0;
    HWND owner = GetClipboardOwner();
    if (!owner || !GetWindowThreadProcessId(owner, &pid) || pid != static_cast<DWORD>(getpid())) return;
  }
  xcb_set_selection_owner(conn_, control_, clipboard_, XCB_CURRENT_TIME);
  xcb_flush(conn_);
}

// ---- The system tray (freedesktop system tray protocol, the icons embedded by XEmbed).

void XPresenter::FindTrayManager() {
  auto* r = xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, traySelection_), nullptr);
  const xcb_window_t owner = r ? r->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  std::free(r);
  std::vector<xcb_window_t> waiting;
  {
    std::lock_guard g(lock_);
    if (owner == trayManager_) return;
    trayManager_ = owner;
    for (auto& [key, t] : trays_)
      if (!t.docked) waiting.push_back(t.win);
  }
  if (owner == XCB_WINDOW_NONE) return;
  // Its end (DestroyNotify) leaves the icons waiting for the next tray.
  const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(conn_, owner, XCB_CW_EVENT_MASK, mask);
  for (xcb_window_t win : waiting) DockTrayIcon(win);
  xcb_flush(conn_);
}

// SYSTEM_TRAY_REQUEST_DOCK to the tray's manager; it reparents the window into the tray and maps it.
void XPresenter::DockTrayIcon(xcb_window_t win) {
  xcb_window_t manager;
  {
    std::lock_guard g(lock_);
    manager = trayManager_;
  }
  if (manager == XCB_WINDOW_NONE) return;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = manager;
  m.type = trayOpcode_;
  m.data.data32[0] = XCB_CURRENT_TIME;
  m.data.data32[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  m.data.data32[2] = win;
  xcb_send_event(conn_, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

void XPresenter::ShowTrayIcon(HWND hwnd, UINT id, HICON icon, const std::u16string& tip) {
  HICON copy = icon ? CopyIcon(icon) : nullptr;  // the program may destroy its own at once
  std::shared_lock calls(calls_);
  if (!conn_) {
    if (copy) DestroyIcon(copy);
    return;
  }
  HICON old = nullptr;
  xcb_window_t win = 0;
  bool fresh = false;
  {
    std::lock_guard g(lock_);
    TrayEntry& t = trays_[{hwnd, id}];
    if (!t.win) {
      fresh = true;
      t.win = xcb_generate_id(conn_);
      trayByX_[t.win] = {hwnd, id};
    }
    old = std::exchange(t.icon, copy);
    t.tip = tip;
    win = t.win;
  }
  if (old) DestroyIcon(old);
  if (fresh) {
    // The tray's own background shows through (ParentRelative) where the icon is transparent.
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW};
    const int size = GetSystemMetrics(SM_CXSMICON);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, 0, 0, static_cast<std::uint16_t>(size),
                      static_cast<std::uint16_t>(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
    const std::uint32_t info[] = {0, 1};  // XEmbed version 0, XEMBED_MAPPED
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, xembedInfo_, xembedInfo_, 32, 2, info);
    static const char kClass[] = "veldra-tray\0VeldraTray";
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    DockTrayIcon(win);
  }
  SetTitle(win, tip);  // the tip as the window's name, which trays and tools show
  if (!fresh) DrawTrayIcon(win);
  xcb_flush(conn_);
}

void XPresenter::RemoveTrayIcon(HWND hwnd, UINT id) {
  std::shared_lock calls(calls_);
  if (!conn_) return;
  HICON icon = nullptr;
  {
    std::lock_guard g(lock_);
    auto it = trays_.find({hwnd, id});
    if (it == trays_.end()) return;
    icon = it->second.icon;
    xcb_destroy_window(conn_, it->second.win);  // the tray drops an embedded window that goes
    trayByX_.erase(it->second.win);
    trays_.erase(it);
  }
  if (icon) DestroyIcon(icon);
  xcb_flush(conn_);
}

std::uint32_t XPresenter::TrayIconWindow(HWND hwnd, UINT id, bool* docked) {
  std::lock_guard g(lock_);
  auto it = trays_.find({hwnd, id});
  if (it == trays_.end()) return 0;
  if (docked) *docked = it->second.docked;
  return it->second.win;
}

// The icon drawn at the tray's size: drawn by GDI over black and over white, which gives each
// pixel's colour and coverage; pixels covered at least half are put, through a clip mask, over
// the tray's background.
void XPresenter::DrawTrayIcon(xcb_window_t win) {
  HICON icon = nullptr;
  int w = 0, h = 0;
  {
    std::lock_guard g(lock_);
    auto it = trayByX_.find(win);
    if (it == trayByX_.end()) return;
    const TrayEntry& t = trays_[it->second];
    if (!t.docked) return;
    icon = t.icon ? CopyIcon(t.icon) : nullptr;
    w = t.width;
    h = t.height;
  }
  xcb_clear_area(conn_, 0, win, 0, 0, 0, 0);
  if (!icon || w <= 0 || h <= 0) {
    if (icon) DestroyIcon(icon);
    xcb_flush(conn_);
    return;
  }
  // The icon's own size, made smaller to fit the slot; centred.
  int side = GetSystemMetrics(SM_CXSMICON);
  ICONINFO info{};
  if (GetIconInfo(icon, &info)) {
    const win32::ScopedGdiObject colour(info.hbmColor), mask(info.hbmMask);  // the copies the call made
    BITMAP bm{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) side = bm.bmWidth;
    else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm)) side = bm.bmWidth;
  }
  side = std::max(1, std::min({side, w, h}));
  const int left = (w - side) / 2, top = (h - side) / 2;
  BITMAPINFO bi = win32::TopDownDib32(w, h);
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  std::vector<std::uint32_t> over[2];
  for (int pass = 0; pass < 2; ++pass) {
    void* bits = nullptr;
    const win32::ScopedGdiObject dib(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) break;
    const win32::ScopedSelectObject selected(dc, dib.get());
    const RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(pass ? WHITE_BRUSH : BLACK_BRUSH)));
    DrawIconEx(dc, left, top, icon, side, side, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* px = static_cast<const std::uint32_t*>(bits);
    over[pass].assign(px, px + static_cast<std::size_t>(w) * h);
  }
  DestroyIcon(icon);
  if (over[1].size() != static_cast<std::size_t>(w) * h) return;
  // Coverage a = 255 - (white - black); the colour is black / a.
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const int pad = setup->bitmap_format_scanline_pad;
  const int rowBytes = (w + pad - 1) / pad * pad / 8;
  const bool lsb = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(rowBytes) * h, 0);
  std::vector<std::uint32_t> colour(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const std::uint32_t b = over[0][i], wh = over[1][i];
      const int covered = 255 - static_cast<int>((wh >> 8) & 0xFF) + static_cast<int>((b >> 8) & 0xFF);
      if (covered < 128) continue;
      std::uint32_t c = 0;
      for (int shift : {0, 8, 16})
        c |= static_cast<std::uint32_t>(std::min(255, static_cast<int>((b >> shift) & 0xFF) * 255 / covered)) << shift;
      colour[i] = c;
      mask[static_cast<std::size_t>(y) * rowBytes + x / 8] |= static_cast<std::uint8_t>(lsb ? 1u << (x % 8) : 0x80u >> (x % 8));
    }
  }
  const xcb_pixmap_t clip = xcb_generate_id(conn_);
  xcb_create_pixmap(conn_, 1, clip, win, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  const xcb_gcontext_t maskGc = xcb_generate_id(conn_);
  xcb_create_gc(conn_, maskGc, clip, 0, nullptr);
  xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, clip, maskGc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                0, 0, 0, 1, static_cast<std::uint32_t>(mask.size()), mask.data());
  const xcb_gcontext_t gc = xcb_generate_id(conn_);
  const std::uint32_t clipValue[] = {clip};
  xcb_create_gc(conn_, gc, win, XCB_GC_CLIP_MASK, clipValue);
  xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0,
                0, 24, static_cast<std::uint32_t>(colour.size() * 4), reinterpret_cast<const std::uint8_t*>(colour.data()));
  xcb_free_gc(conn_, gc);
  xcb_free_gc(conn_, maskGc);
  xcb_free_pixmap(conn_, clip);
  xcb_flush(conn_);
}

void XPresenter::HideTrayTip() {
  if (!tipWindow_) return;
  xcb_destroy_window(conn_, tipWindow_);
  xcb_free_pixmap(conn_, tipPicture_);
  tipWindow_ = 0;
  tipPicture_ = 0;
  xcb_flush(conn_);
}

// The tip in the system's tooltip colours and status font, its picture the window's background.
void XPresenter::ShowTrayTip(xcb_window_t icon, int x, int y) {
  HideTrayTip();
  std::u16string tip;
  {
    std::lock_guard g(lock_);
    auto it = trayByX_.find(icon);
    if (it == trayByX_.end()) return;
    tip = trays_[it->second].tip;
  }
  if (tip.empty()) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const win32::ScopedGdiObject font(CreateFontIndirectW(&metrics.lfStatusFont));
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  std::vector<std::uint32_t> px;
  const win32::ScopedSelectObject withFont(dc, font.get());
  RECT text{0, 0, 0, 0};
  DrawTextW(dc, tip.c_str(), static_cast<int>(tip.size()), &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  const int w = std::max<LONG>(1, text.right + 8), h = std::max<LONG>(1, text.bottom + 4);
  BITMAPINFO bi = win32::TopDownDib32(w, h);
  void* bits = nullptr;
  const win32::ScopedGdiObject dib(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (dib && bits) {
    const win32::ScopedSelectObject withBitmap(dc, dib.get());
    RECT all{0, 0, w, h};
    FillRect(dc, &all, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(dc, &all, GetSysColorBrush(COLOR_INFOTEXT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    RECT inside{4, 2, w - 4, h - 2};
    DrawTextW(dc, tip.c_str(), static_cast<int>(tip.size()), &inside, DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    px.assign(p, p + static_cast<std::size_t>(w) * h);
  }
  if (px.empty()) return;
  // Above the pointer (the tray is mostly at the foot of the screen), else below it; on the screen.
  int left = std::clamp(x - w / 2, 0, std::max(0, static_cast<int>(screen_->width_in_pixels) - w));
  int top = y - h - 8 >= 0 ? y - h - 8 : y + 24;
  tipPicture_ = xcb_generate_id(conn_);
  xcb_create_pixmap(conn_, screen_->root_depth, tipPicture_, screen_->root, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h));
  PutPixels(tipPicture_, RECT{0, 0, w, h}, px);
  tipWindow_ = xcb_generate_id(conn_);
  const std::uint32_t values[] = {tipPicture_, 1};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, tipWindow_, screen_->root, static_cast<std::int16_t>(left),
                    static_cast<std::int16_t>(top), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  static const char kClass[] = "veldra-tip\0VeldraTip";
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, tipWindow_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  SetTitle(tipWindow_, tip);
  xcb_map_window(conn_, tipWindow_);
  xcb_flush(conn_);
  tipIcon_ = icon;
}

// What the tray and its icons' windows say; true when the event was the tray's.
bool XPresenter::HandleTrayEvent(const xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  auto trayOf = [this](xcb_window_t win, TrayKey* key = nullptr) {
    std::lock_guard g(lock_);
    auto it = trayByX_.find(win);
    if (it == trayByX_.end()) return false;
    if (key) *key = it->second;
    return true;
  };
  switch (type) {
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (e->type != manager_ || e->format != 32 || e->data.data32[1] != traySelection_) return false;
      FindTrayManager();  // a tray started
      return true;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      if (tipWindow_ && e->window == tipIcon_) HideTrayTip();  // the icon went from under the pointer
      std::vector<xcb_window_t> undocked;
      {
        std::lock_guard g(lock_);
        if (e->window != trayManager_ || trayManager_ == XCB_WINDOW_NONE) return false;
        trayManager_ = XCB_WINDOW_NONE;
        for (auto& [key, t] : trays_) {
          t.docked = false;
          undocked.push_back(t.win);
        }
      }
      // The icons wait, unmapped, for the next tray.
      for (xcb_window_t win : undocked) xcb_unmap_window(conn_, win);
      xcb_flush(conn_);
      FindTrayManager();
      return true;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
      if (!trayOf(e->window)) return false;
      std::lock_guard g(lock_);
      TrayEntry& t = trays_[trayByX_[e->window]];
      t.docked = e->parent != screen_->root;
      return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
      if (!trayOf(e->window)) return false;
      bool resized = false;
      {
        std::lock_guard g(lock_);
        TrayEntry& t = trays_[trayByX_[e->window]];
        resized = t.width != e->width || t.height != e->height;
        t.width = e->width;
        t.height = e->height;
      }
      if (resized) DrawTrayIcon(e->window);
      return true;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
      return trayOf(reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window);
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      if (!trayOf(e->window)) return false;
      if (e->count == 0) DrawTrayIcon(e->window);
      return true;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
      if (!trayOf(e->event)) return false;
      if (type == XCB_ENTER_NOTIFY && e->mode == XCB_NOTIFY_MODE_NORMAL) ShowTrayTip(e->event, e->root_x, e->root_y);
      else HideTrayTip();
      return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      TrayKey key;
      if (!trayOf(e->event, &key)) return false;
      HideTrayTip();
      static constexpr int kButton[4] = {-1, 0, 2, 1};  // X left, middle, right
      if (e->detail < 1 || e->detail > 3) return true;
      const bool down = type == XCB_BUTTON_PRESS;
      bool doubleClick = false;
      {
        std::lock_guard g(lock_);
        TrayEntry& t = trays_[key];
        if (down) {
          // A second press of the same button soon after the first (a third starts over).
          doubleClick = !t.lastWasDouble && t.lastButton == e->detail && e->time - t.lastPress <= GetDoubleClickTime();
          t.lastButton = e->detail;
          t.lastPress = e->time;
          t.lastWasDouble = doubleClick;
        } else {
          doubleClick = t.lastWasDouble;
        }
      }
      // The pointer is where the person clicked: a menu the program opens there finds it.
      SetCursorPos(e->root_x, e->root_y);
      TrayPressHandler handler;
      {
        std::lock_guard g(TrayPressLock());
        handler = TrayPress();
      }
      if (handler) handler(key.first, key.second, kButton[e->detail], down, doubleClick, POINT{e->root_x, e->root_y});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool Start(const std::string& display, std::string* error) {
  std::lock_guard g(g_startLock);
  if (g_presenter) return true;
  auto* p = new XPresenter;
  if (!p->Open(display, error)) {
    delete p;
    return false;
  }
  g_presenter = p;
  win32::SetWindowPresenter(p);
  return true;
}

bool StartIfDisplay(int argc, char** argv, std::string* error) {
  for (int i = 1; i < argc; ++i)
    if (argv && argv[i] && std::strcmp(argv[i], "--headless") == 0) return false;
  if (const char* h = std::getenv("VELDRA_HEADLESS"); h && std::strcmp(h, "1") == 0) return false;
  const char* display = std::getenv("VELDRA_DISPLAY");
  if (!display || !*display) display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (error) *error = "no display is set";
    return false;
  }
  return Start(display, error);
}

void Stop() {
  XPresenter* p;
  {
    std::lock_guard g(g_startLock);
    p = g_presenter.exchange(nullptr);
  }
  if (!p) return;
  win32::SetWindowPresenter(nullptr);
  p->Close();
  std::lock_guard g(g_startLock);
  RetiredPresenters().emplace_back(p);
}

bool Running() {
  std::lock_guard g(g_startLock);
  return g_presenter != nullptr;
}

std::uint32_t XWindowOf(HWND root) {
  std::lock_guard g(g_startLock);
  XPresenter* p = g_presenter.load();
  return p ? p->XWindowOf(root) : 0;
}

void ShowTrayIcon(HWND hwnd, UINT id, HICON icon, const std::u16string& tip) {
  std::lock_guard g(g_startLock);
  if (XPresenter* p = g_presenter.load()) p->ShowTrayIcon(hwnd, id, icon, tip);
}

void RemoveTrayIcon(HWND hwnd, UINT id) {
  std::lock_guard g(g_startLock);
  if (XPresenter* p = g_presenter.load()) p->RemoveTrayIcon(hwnd, id);
}

std::uint32_t TrayIconWindow(HWND hwnd, UINT id, bool* docked) {
  std::lock_guard g(g_startLock);
  XPresenter* p = g_presenter.load();
  if (docked) *docked = false;
  return p ? p->TrayIconWindow(hwnd, id, docked) : 0;
}

void SetTrayPressHandler(TrayPressHandler handler) {
  std::lock_guard g(TrayPressLock());
  TrayPress() = std::move(handler);
}

int HandlePendingInput() {
  XPresenter* p;
  {
    std::lock_guard g(g_startLock);
    p = g_presenter;
  }
  if (!p) return 0;
  int steps = 0;
  // One step at a time, each step's messages handled before the next, as the idle hook does.
  while (p->RunTasks() > 0) {
    ++steps;
    win32::PumpUntilIdle();
  }
  p->Idle();
  return steps;
}

bool Sync() {
  std::lock_guard g(g_startLock);
  XPresenter* p = g_presenter.load();
  return p && p->Sync();
}

bool SharedMemoryInUse() {
  std::lock_guard g(g_startLock);
  XPresenter* p = g_presenter.load();
  return p && p->SharedMemoryInUse();
}

}  // namespace win32::present
