/*
 * Drives windows from the test's own thread: an action injects input, then Pump dispatches
 * messages and runs the idle handlers. Modal windows come in through three callbacks that the
 * constructor installs; each takes the front entry of its script queue in State, so a script must
 * be queued before the action that opens its window. What the callbacks saw is kept for the test
 * to read, and scripts left over are reported by the destructor. State's mutex is released before
 * a scripted function or the message filter runs, because that code may call the driver again.
 */
#include "ui_driver/driver.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>

#include "win32/codepage.h"
#include "win32/dialog.h"
#include "win32/gdi_snapshot.h"
#include "win32/hook.h"
#include "win32/idle.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/msgbox.h"
#include "win32/paint.h"
#include "win32/presenter.h"
#include "win32/sysmetrics.h"
#include "win32/thread.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace ui {

namespace {

std::string Utf8(std::u16string_view s) { return win32::WideToMultiByte(s, CP_UTF8); }

// Labels compare without '&' marks, accelerator texts and with "…" standing for "...".
std::u16string NormalLabel(std::u16string_view text) {
  // One character may grow to three: a label ending in the single character "…" ends in "..." here
  // and so equals a path typed with dots.
  std::u16string out;
  for (char16_t c : win32::MenuLabel(text)) {
    if (c == u'\u2026') out += u"...";
    else out.push_back(c);
  }
  return out;
}

// Cuts at each '/' and normalises the parts. The result has at least one element, so a caller may
// read parts[0]: "" gives one empty part, and "File/" gives "File" and an empty one. A '/' inside
// a label cannot be written in such a path.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find(u'/', start);
    parts.push_back(NormalLabel(path.substr(start, slash == std::u16string_view::npos ? path.npos : slash - start)));
    if (slash == std::u16string_view::npos) return parts;
    start = slash + 1;
  }
}

std::u16string MenuText(HMENU menu, int pos) {
  // The first call has no buffer and asks just for the length; the second needs one character more
  // for the terminator, which the resize then cuts off.
  const int n = GetMenuStringW(menu, static_cast<UINT>(pos), nullptr, 0, MF_BYPOSITION);
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  GetMenuStringW(menu, static_cast<UINT>(pos), s.data(), n + 1, MF_BYPOSITION);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// The label must be normalised already, since just the menu's side is normalised here. The first
// match wins, so a later item with an equal label cannot be reached this way.
int MenuPositionOf(HMENU menu, const std::u16string& label) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i)
    if (NormalLabel(MenuText(menu, i)) == label) return i;
  return -1;
}

// The command at parts[from..] inside `menu`, or 0 with a reason.
UINT CommandAtPath(HMENU menu, const std::vector<std::u16string>& parts, std::size_t from, std::string* why) {
  // Each turn but the last goes one menu deeper. For "Send To/Mail" the first turn replaces `menu`
  // with the submenu of "Send To" and the second returns the id of "Mail".
  for (std::size_t i = from; i < parts.size(); ++i) {
    const int pos = MenuPositionOf(menu, parts[i]);
    if (pos < 0) {
      *why = "no item \"" + Utf8(parts[i]) + "\"";
      return 0;
    }
    if (i + 1 == parts.size()) {
      // An item that opens a submenu has no command to return; GetMenuItemID would answer -1 for
      // it.
      if (GetSubMenu(menu, pos)) {
        *why = "\"" + Utf8(parts[i]) + "\" opens a submenu";
        return 0;
      }
      return GetMenuItemID(menu, pos);
    }
    menu = GetSubMenu(menu, pos);
    if (!menu) {
      *why = "\"" + Utf8(parts[i]) + "\" has no submenu";
      return 0;
    }
  }
  *why = "empty path";
  // Reached only when `from` is not below parts.size(). A call that starts at 0 with a SplitPath
  // result returns inside the loop.
  return 0;
}

// The menu's labels, for failure messages.
std::string MenuListing(HMENU menu) {
  std::string s;
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (!s.empty()) s += ", ";
    // GetMenuItemID gives -1 for an item with a submenu, which is shown by " >". A menu may read
    // ["Open" 101, -, "Recent" >].
    const UINT id = GetMenuItemID(menu, i);
    const std::u16string label = NormalLabel(MenuText(menu, i));
    if (label.empty() && id == 0) s += "-";
    else s += "\"" + Utf8(label) + "\"" + (id == static_cast<UINT>(-1) ? std::string(" >") : " " + std::to_string(id));
  }
  return "[" + s + "]";
}

// Finds a path of bar position and the rest of the path to a command inside the frame's menu.
bool PathToCommand(HMENU menu, UINT cmd, std::vector<int>* path, int depth = 0) {
  // Depth-first search that uses `path` as a stack: a position is pushed before going down and
  // popped when that submenu lacks the command. On success it holds the positions from the bar to
  // the item; on failure it is as it was. The depth limit of 16 ends the search in a menu that
  // contains itself.
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n && depth < 16; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      path->push_back(i);
      if (PathToCommand(sub, cmd, path, depth + 1)) return true;
      path->pop_back();
    } else if (GetMenuItemID(menu, i) == cmd) {
      path->push_back(i);
      return true;
    }
  }
  return false;
}

// The key and shift state that type `c` on the US layout; false for characters it lacks.
bool KeyForChar(char16_t c, int* vk, bool* shift) {
  *shift = false;
  // A letter's virtual key is the code of its capital, so 'a' (97) gives 65 without Shift and 'A'
  // gives 65 with it.
  if (c >= u'a' && c <= u'z') { *vk = c - 32; return true; }
  if (c >= u'A' && c <= u'Z') { *vk = c; *shift = true; return true; }
  if (c >= u'0' && c <= u'9') { *vk = c; return true; }
  // The place of a sign in this string is its digit: '#' stands at 3 and so is Shift with '3',
  // while ')' stands at 0.
  static constexpr std::u16string_view kShiftedDigits = u")!@#$%^&*(";
  if (auto p = kShiftedDigits.find(c); p != std::u16string_view::npos) {
    *vk = '0' + static_cast<int>(p);
    *shift = true;
    return true;
  }
  // A `shifted` of 0 marks a key without a second character. The loop tests for it first, or the
  // character 0 would match the space key.
  struct Oem {
    int vk;
    char16_t plain, shifted;
  };
  static constexpr Oem kOem[] = {
      {VK_SPACE, u' ', 0},          {VK_RETURN, u'\n', 0},      {VK_TAB, u'\t', 0},
      {VK_OEM_1, u';', u':'},       {VK_OEM_PLUS, u'=', u'+'},  {VK_OEM_COMMA, u',', u'<'},
      {VK_OEM_MINUS, u'-', u'_'},   {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
      {VK_OEM_3, u'`', u'~'},       {VK_OEM_4, u'[', u'{'},     {VK_OEM_5, u'\\', u'|'},
      {VK_OEM_6, u']', u'}'},       {VK_OEM_7, u'\'', u'"'},
  };
  for (const Oem& o : kOem) {
    // Both '\r' and '\n' give Enter, so text with either line end can be typed.
    if (c == o.plain || (c == u'\r' && o.vk == VK_RETURN)) { *vk = o.vk; return true; }
    if (o.shifted && c == o.shifted) { *vk = o.vk; *shift = true; return true; }
  }
  return false;
}

struct KeyName {
  const char* name;
  int vk;
};
// Names stand in capitals because VirtualKeyOf raises its argument before comparing; several
// spellings may share a key.
constexpr KeyName kKeyNames[] = {
    {"CTRL", VK_CONTROL}, {"CONTROL", VK_CONTROL}, {"SHIFT", VK_SHIFT},     {"ALT", VK_MENU},
    {"TAB", VK_TAB},      {"ENTER", VK_RETURN},    {"RETURN", VK_RETURN},   {"ESC", VK_ESCAPE},
    {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},    {"BACKSPACE", VK_BACK},  {"BACK", VK_BACK},
    {"DEL", VK_DELETE},   {"DELETE", VK_DELETE},   {"INS", VK_INSERT},      {"INSERT", VK_INSERT},
    {"HOME", VK_HOME},    {"END", VK_END},         {"PGUP", VK_PRIOR},      {"PAGEUP", VK_PRIOR},
    {"PGDN", VK_NEXT},    {"PAGEDOWN", VK_NEXT},   {"UP", VK_UP},           {"DOWN", VK_DOWN},
    {"LEFT", VK_LEFT},    {"RIGHT", VK_RIGHT},     {"APPS", VK_APPS},
};

// The virtual key of a key name; 0 when unknown.
int VirtualKeyOf(std::string name) {
  // Tries single letters and digits, then function keys, then the name table, then single signs.
  // The name is a copy, so raising it here leaves the caller's text alone for a failure message.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return name[0];
  // A digit must follow the F, so a lone "F" was taken as the letter above. "F12" reads 12 and
  // gives VK_F1 + 11; a number outside 1 to 24 goes on and ends as unknown.
  if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    const int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 24) return VK_F1 + n - 1;
  }
  for (const KeyName& k : kKeyNames)
    if (name == k.name) return k.vk;
  int vk = 0;
  bool shift = false;
  // Just the key of a sign is returned and its shift state is dropped: '/' and '?' give the same
  // key. A chord that needs Shift has to name it.
  if (name.size() == 1 && KeyForChar(static_cast<char16_t>(static_cast<unsigned char>(name[0])), &vk, &shift)) return vk;
  return 0;
}

// Texts of a window's children, for describing an unexpected dialog.
std::string ChildTexts(HWND h) {
  std::string out;
  // The enumeration also reaches the children of children, so texts inside nested panes are listed
  // too. The lambda captures nothing, as a C callback must, and gets the string through the
  // LPARAM.
  EnumChildWindows(
      h,
      [](HWND c, LPARAM l) -> BOOL {
        const std::u16string t = Driver::Text(c);
        if (!t.empty()) {
          auto* s = reinterpret_cast<std::string*>(l);
          if (!s->empty()) *s += " | ";
          *s += Utf8(t);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

using WindowTest = std::function<bool(HWND)>;

// Stops the enumeration at the first window that passes the test. The LPARAM points to a pair on
// the caller's stack, which works because the enumeration ends before the caller returns; with no
// match the handle keeps its initial null.
BOOL CALLBACK FindWindowStep(HWND h, LPARAM l) {
  auto* p = reinterpret_cast<std::pair<const WindowTest*, HWND>*>(l);
  if ((*p->first)(h)) {
    p->second = h;
    return FALSE;
  }
  return TRUE;
}

HWND FindTopLevel(const WindowTest& test) {
  std::pair<const WindowTest*, HWND> p{&test, nullptr};
  EnumWindows(FindWindowStep, reinterpret_cast<LPARAM>(&p));
  return p.second;
}

HWND FindChild(HWND parent, const WindowTest& test) {
  std::pair<const WindowTest*, HWND> p{&test, nullptr};
  EnumChildWindows(parent, FindWindowStep, reinterpret_cast<LPARAM>(&p));
  return p.second;
}

}  // namespace

// What the driver shares with its installed callbacks. They reach it through a weak pointer and
// hold it by a shared one for the length of a call.
struct Driver::State {
  // Guards the script queues, the records of calls and preTranslate. It is not recursive: holding
  // it while pumping or while running a test's function would lock up as soon as a callback came
  // back to it.
  std::mutex lock;
  std::unique_ptr<win32::ManualTickClock> clock;

  // `answer` goes before `path`, and `path` before `command`. With none of them set, command 0
  // dismisses the popup.
  struct PopupScript {
    UINT command = 0;
    std::optional<std::u16string> path;
    std::function<UINT(const win32::PopupMenuCall&)> answer;
    std::string what;  // for failure messages
  };
  std::deque<PopupScript> popups;
  std::vector<win32::PopupMenuCall> popupsSeen;

  // When a caption is set it alone decides the match; otherwise the template id does.
  struct DialogScript {
    unsigned short templateId = 0;
    std::optional<std::u16string> caption;
    std::function<void(HWND)> act;
  };
  std::deque<DialogScript> dialogs;

  // An empty `textHas` accepts a box with any text.
  struct BoxScript {
    int answer;
    std::u16string textHas;
  };
  std::deque<BoxScript> boxes;
  std::vector<win32::MessageBoxCall> boxesSeen;

  std::function<bool(MSG&)> preTranslate;
  // The hook and the popup answerer found at construction, put back by the destructor.
  win32::ModalDialogHook previousHook;
  win32::PopupMenuAnswerer previousPopup;

  UINT AnswerPopup(const win32::PopupMenuCall& call);
  void OnDialog(const win32::ModalDialogInfo& info);
  int AnswerBox(const win32::MessageBoxCall& call);
};

// Records the call, takes the front script and turns it into a command that the menu has and that
// is enabled. A result of 0 dismisses the popup, after a failure or as the script asked.
UINT Driver::State::AnswerPopup(const win32::PopupMenuCall& call) {
  PopupScript s;
  {
    std::lock_guard g(lock);
    popupsSeen.push_back(call);
    if (popups.empty()) {
      ADD_FAILURE() << "unscripted popup menu " << MenuListing(call.menu) << " was dismissed";
      return 0;
    }
    // Moved out under the lock and used after it, since the test's `answer` may itself queue
    // scripts.
    s = std::move(popups.front());
    popups.pop_front();
  }
  UINT cmd = s.command;
  if (s.answer) {
    cmd = s.answer(call);
  } else if (s.path) {
    std::string why;
    cmd = CommandAtPath(call.menu, SplitPath(*s.path), 0, &why);
    if (!cmd) {
      ADD_FAILURE() << "popup menu " << MenuListing(call.menu) << ": " << why << " for " << Utf8(*s.path);
      return 0;
    }
  }
  // The test chose to dismiss the popup, by command 0 or by its function's result; this is no
  // failure.
  if (!cmd) return 0;
  // A lookup by command also searches submenus, so a scripted command may lie deeper than the
  // popup's own items. ChooseMenu by command depends on this.
  const UINT state = GetMenuState(call.menu, cmd, MF_BYCOMMAND);
  // Must come before the flag test: -1 has all bits set, and a missing command would be reported
  // as disabled.
  if (state == static_cast<UINT>(-1)) {
    ADD_FAILURE() << "popup menu " << MenuListing(call.menu) << " has no command " << cmd;
    return 0;
  }
  if (state & (MF_GRAYED | MF_DISABLED)) {
    ADD_FAILURE() << "command " << cmd << " of popup menu " << MenuListing(call.menu) << " is disabled";
    return 0;
  }
  return cmd;
}

// Takes the next script and either runs it on the dialog or cancels the dialog. The entry is used
// up even when it does not match, so one wrong dialog costs one script and the next dialog meets
// the next entry.
void Driver::State::OnDialog(const win32::ModalDialogInfo& info) {
  const std::u16string caption = Driver::Text(info.dialog);
  DialogScript s;
  bool have = false;
  {
    std::lock_guard g(lock);
    if (!dialogs.empty()) {
      s = std::move(dialogs.front());
      dialogs.pop_front();
      have = true;
    }
  }
  // Collected only for a failure message. It must run before the dialog is ended, while its
  // children can still be read.
  const auto describe = [&] {
    std::string d = "\"" + Utf8(caption) + "\"";
    if (info.templateId) d += " (template " + std::to_string(info.templateId) + ")";
    else if (!info.templateName.empty()) d += " (template " + Utf8(info.templateName) + ")";
    const std::string texts = ChildTexts(info.dialog);
    if (!texts.empty()) d += ": " + texts;
    return d;
  };
  bool ok = have;
  if (!have) {
    ADD_FAILURE() << "unscripted modal dialog " << describe() << " was cancelled";
  } else if (s.caption ? *s.caption != caption : s.templateId != info.templateId) {
    ADD_FAILURE() << "expected modal dialog "
                  << (s.caption ? "\"" + Utf8(*s.caption) + "\"" : "template " + std::to_string(s.templateId))
                  << " but " << describe() << " came; it was cancelled";
    ok = false;
  }
  if (ok) {
    // Runs without the lock, so it can use the driver, even to script a further dialog. An empty
    // `act` leaves the dialog open to its own loop.
    if (s.act) s.act(info.dialog);
    return;
  }
  // A dialog is ended with IDCANCEL by the dialog manager, so that a procedure that ignores
  // IDCANCEL cannot hold the test; another modal window gets IDCANCEL as from its Cancel button.
  if (ClassName(info.dialog) == u"#32770" && EndDialog(info.dialog, IDCANCEL)) return;
  // A click on Cancel carries the button's handle in the LPARAM, so the button is looked up by its
  // id; without one the message carries null.
  HWND cancel = nullptr;
  for (HWND c = GetWindow(info.dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowLongPtrW(c, GWLP_ID) == IDCANCEL) cancel = c;
  // Posted rather than sent, so the window gets it from its message loop and is not closed from
  // within this hook.
  PostMessageW(info.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(cancel));
}

// Answers a box with its script's button if the text and the button fit, else with the cancelling
// button. The box must have at least one button, because the fallback reads the last one.
int Driver::State::AnswerBox(const win32::MessageBoxCall& call) {
  const auto buttons = win32::MessageBoxButtons(call.style);
  const auto has = [&](int b) { return std::find(buttons.begin(), buttons.end(), b) != buttons.end(); };
  // Unscripted boxes are cancelled: Cancel, else No, else the only button there is.
  const int cancel = has(IDCANCEL) ? IDCANCEL : has(IDNO) ? IDNO : buttons.back();
  BoxScript s{};
  {
    std::lock_guard g(lock);
    // Recorded before any check, so MessageBoxes also shows unscripted and mismatched boxes.
    boxesSeen.push_back(call);
    if (boxes.empty()) {
      ADD_FAILURE() << "unscripted message box \"" << Utf8(call.caption) << "\": " << Utf8(call.text);
      return cancel;
    }
    s = std::move(boxes.front());
    boxes.pop_front();
  }
  if (!s.textHas.empty() && call.text.find(s.textHas) == std::u16string::npos) {
    ADD_FAILURE() << "message box \"" << Utf8(call.caption) << "\": " << Utf8(call.text)
                  << " does not say \"" << Utf8(s.textHas) << "\"; it was cancelled";
    return cancel;
  }
  // An answer that the user could not give is refused: IDOK scripted for a Yes/No box fails the
  // test and returns IDNO.
  if (!has(s.answer)) {
    ADD_FAILURE() << "message box \"" << Utf8(call.caption) << "\" has no button " << s.answer;
    return cancel;
  }
  return s.answer;
}

Driver::Driver(unsigned long long clockStart) : state_(std::make_shared<State>()) {
  // Time stands still until Advance or a wait inside Drag moves it, so timers follow the test and
  // not the machine's speed.
  state_->clock = std::make_unique<win32::ManualTickClock>(clockStart);
  win32::ResetInputState();
  // A quit request left on this thread by an earlier test (its main window closed) would end
  // every Pump of this one at once: a new driver starts without it.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // A shared pointer here would let the installed callbacks keep State alive after the driver.
  std::weak_ptr<State> weak = state_;
  state_->previousHook = win32::SetModalDialogHook([weak](const win32::ModalDialogInfo& info) {
    if (auto s = weak.lock()) s->OnDialog(info);
  });
  win32::SetMessageBoxAnswerer([weak](const win32::MessageBoxCall& call) {
    auto s = weak.lock();
    // Without a State there is no script to ask, so the box gets its default button.
    return s ? s->AnswerBox(call) : win32::MessageBoxDefaultButton(call.style);
  });
  state_->previousPopup = win32::SetPopupMenuAnswerer([weak](const win32::PopupMenuCall& call) -> UINT {
    auto s = weak.lock();
    return s ? s->AnswerPopup(call) : 0;
  });
}

Driver::~Driver() {
  // The callbacks go first, so that none can take a script while the leftovers are reported below.
  win32::SetModalDialogHook(std::move(state_->previousHook));
  win32::SetMessageBoxAnswerer({});
  win32::SetPopupMenuAnswerer(std::move(state_->previousPopup));
  // Declared in the body, so it unlocks before the member state_ gives up the State that holds the
  // mutex.
  std::lock_guard g(state_->lock);
  for (const auto& d : state_->dialogs)
    ADD_FAILURE() << "expected modal dialog "
                  << (d.caption ? "\"" + Utf8(*d.caption) + "\"" : "template " + std::to_string(d.templateId))
                  << " never came";
  for (const auto& b : state_->boxes)
    ADD_FAILURE() << "expected message box (answer " << b.answer << ")"
                  << (b.textHas.empty() ? std::string() : " saying \"" + Utf8(b.textHas) + "\"") << " never came";
  for (const auto& p : state_->popups) ADD_FAILURE() << "expected popup menu (" << p.what << ") never came";
  // Keys or buttons that this test left down must not reach the next one.
  win32::ResetInputState();
}

// ---- Finding windows.

HWND Driver::TopLevelByCaption(std::u16string_view caption) const {
  return FindTopLevel([&](HWND h) { return Text(h) == caption; });
}

HWND Driver::TopLevelByClass(std::u16string_view className) const {
  return FindTopLevel([&](HWND h) { return ClassName(h) == className; });
}

HWND Driver::ChildById(HWND parent, int id) const {
  return FindChild(parent, [&](HWND h) { return GetWindowLongPtrW(h, GWLP_ID) == id; });
}

HWND Driver::ChildByClass(HWND parent, std::u16string_view className, int nth) const {
  int seen = 0;
  // The counter moves only on windows of the class, because && skips it for others. With nth = 1
  // the first match raises it to 1 and the second is returned.
  return FindChild(parent, [&](HWND h) { return ClassName(h) == className && seen++ == nth; });
}

HWND Driver::ChildByText(HWND parent, std::u16string_view text) const {
  return FindChild(parent, [&](HWND h) { return Text(h) == text; });
}

std::u16string Driver::Text(HWND h) {
  const int n = GetWindowTextLengthW(h);
  if (n <= 0) return {};
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  // The length asked before is an upper bound, so the string is cut to what was really copied.
  const int got = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

std::u16string Driver::ClassName(HWND h) {
  char16_t buf[256];
  const int n = GetClassNameW(h, buf, 256);
  // A failed call gives 0 and so an empty name, which equals no class name a test would look for.
  return std::u16string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Mouse.

POINT Driver::ScreenPoint(HWND h, POINT client) {
  // `client` is a copy and is converted in place; the caller's point keeps its value.
  ClientToScreen(h, &client);
  return client;
}

namespace {

POINT CentreOf(HWND h) {
  RECT r{};
  // Does not stop the test: without a window the rectangle stays zero and the caller goes on with
  // (0, 0). A window from (100, 50) to (300, 90) gives (200, 70).
  EXPECT_TRUE(GetWindowRect(h, &r)) << "no window to click";
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Button 0 is the left one, 1 the right. Press and release are both injected before the caller
// pumps, so a modal loop that the press starts finds the release waiting instead of hanging for
// it.
void PressButton(int button, POINT pt) {
  win32::InjectMouseMove(pt);
  if (!win32::InjectMouseButton(button, true, pt)) ADD_FAILURE() << "no window at (" << pt.x << ", " << pt.y << ")";
  win32::InjectMouseButton(button, false, pt);
}

}  // namespace

void Driver::Click(POINT screen) {
  PressButton(0, screen);
  Pump();
}

void Driver::Click(HWND h) { Click(CentreOf(h)); }

void Driver::DoubleClick(POINT screen) {
  // The clock does not move between the two clicks, so they fall within the double-click time
  // however slow the machine is.
  PressButton(0, screen);
  PressButton(0, screen);
  Pump();
}

void Driver::DoubleClick(HWND h) { DoubleClick(CentreOf(h)); }

void Driver::RightClick(POINT screen) {
  PressButton(1, screen);
  Pump();
}

void Driver::RightClick(HWND h) { RightClick(CentreOf(h)); }

void Driver::Drag(POINT from, const std::vector<DragStep>& steps) {
  // Each step becomes one action; the press is the first and the release (with the keys left
  // down) the last.
  std::deque<std::function<void()>> actions;
  // For the steps move, wait, move the list becomes five actions: press, move, wait, move,
  // release.
  actions.push_back([from] {
    win32::InjectMouseMove(from);
    if (!win32::InjectMouseButton(0, true, from)) ADD_FAILURE() << "no window to drag from at (" << from.x << ", " << from.y << ")";
  });
  // The pointer's place and the keys held down are shared by the actions and change as these run,
  // not while the list is built. The release thus sees where the drag really ended.
  auto at = std::make_shared<POINT>(from);
  auto held = std::make_shared<std::vector<int>>();
  bool waits = false;
  for (const DragStep& step : steps) {
    switch (step.kind) {
      case DragStep::Kind::Move:
        actions.push_back([at, pt = step.pt] {
          *at = pt;
          win32::InjectMouseMove(pt);
        });
        break;
      case DragStep::Kind::KeyDown:
        actions.push_back([held, vk = step.vk] {
          win32::InjectKey(vk, true);
          held->push_back(vk);
        });
        break;
      case DragStep::Kind::KeyUp:
        actions.push_back([held, vk = step.vk] {
          win32::InjectKey(vk, false);
          // A key that a step has released must not be released again at the end.
          std::erase(*held, vk);
        });
        break;
      case DragStep::Kind::Wait:
        waits = true;
        actions.push_back([clock = state_->clock.get(), ms = step.ms] { clock->Advance(ms); });
        break;
    }
  }
  // The button goes up before the keys, so the drop still sees Ctrl or Shift down. The keys then
  // go up in reverse order, the last pressed first.
  actions.push_back([at, held] {
    win32::InjectMouseButton(0, false, *at);
    for (auto it = held->rbegin(); it != held->rend(); ++it) win32::InjectKey(*it, false);
  });
  // With everything injected before the one Pump, a drag loop inside it never runs dry before the
  // release.
  if (!waits) {
    for (auto& a : actions) a();
    Pump();
    return;
  }
  // Runs one action and says whether there was one. The action leaves the queue before it runs, so
  // a nested call would take the following one and not repeat it.
  auto next = [&actions]() -> bool {
    if (actions.empty()) return false;
    auto a = std::move(actions.front());
    actions.pop_front();
    a();
    return true;
  };
  // Pump may not return while the press keeps a modal loop running; that loop then draws the
  // remaining actions through this hook. Its copy of `next` refers to the same local queue as the
  // loop below, so each action runs once.
  auto previous = win32::SetInputStarvedHook(next);
  while (next()) Pump();
  // The hook refers to the local `actions` and has to be gone before this function returns.
  win32::SetInputStarvedHook(std::move(previous));
  Pump();
}

void Driver::MoveTo(POINT screen) {
  win32::InjectMouseMove(screen);
  Pump();
}

void Driver::Hover(POINT screen, unsigned hoverMs) {
  MoveTo(screen);
  // The move has been pumped by now, so hover tracking that the window started on it is running
  // when the clock goes on.
  Advance(hoverMs);
}

void Driver::Hover(HWND h, unsigned hoverMs) { Hover(CentreOf(h), hoverMs); }

void Driver::Wheel(int delta, POINT screen) {
  // Brings the pointer to the place first, as a user's would be there when the wheel turns.
  win32::InjectMouseMove(screen);
  if (!win32::InjectMouseWheel(delta, screen)) ADD_FAILURE() << "no window takes the wheel";
  Pump();
}

void Driver::Wheel(int delta, HWND h) { Wheel(delta, CentreOf(h)); }

void Driver::Deactivate() {
  win32::DeactivateApplication();
  Pump();
}

void Driver::Activate(HWND h) {
  if (!SetForegroundWindow(h)) ADD_FAILURE() << "cannot activate the window";
  Pump();
}

std::vector<UINT> Driver::TakeBeeps() { return win32::TakeBeeps(); }

namespace {

// A frame's sizing frame and caption height, for grabbing it as a user would.
POINT FrameGrabPoint(HWND frame, int edge) {
  RECT r{};
  EXPECT_TRUE(GetWindowRect(frame, &r)) << "no frame to drag";
  const LONG midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
  const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
  // Right and bottom lie one past the last pixel, so -2 is one pixel in from the edge, just as +1
  // is on the left and top. A corner sets two flags; a side takes the middle of the other axis.
  // For a frame from (100, 50) to (300, 150), WMSZ_RIGHT gives (298, 100).
  return {left ? r.left + 1 : right ? r.right - 2 : midX, top ? r.top + 1 : bottom ? r.bottom - 2 : midY};
}

}  // namespace

void Driver::DragCaption(HWND frame, int dx, int dy) {
  RECT r{};
  EXPECT_TRUE(GetWindowRect(frame, &r)) << "no frame to drag";
  // A third of the way along the caption: clear of the icon and the buttons.
  const POINT from{r.left + (r.right - r.left) / 3,
                   r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
  // Asks the window itself whether the point is on its caption. A miss is reported, but the drag
  // still runs.
  EXPECT_EQ(SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(from.x, from.y)), HTCAPTION) << "no caption to grab";
  // Both points are counted from the start, so halving loses nothing: dx = 5 moves to +2 and then
  // to +5.
  Drag(from, {DragTo({from.x + dx / 2, from.y + dy / 2}), DragTo({from.x + dx, from.y + dy})});
}

void Driver::DragBorder(HWND frame, int edge, int dx, int dy) {
  const POINT from = FrameGrabPoint(frame, edge);
  // The hit codes HTLEFT to HTBOTTOMRIGHT run in the same order as WMSZ_LEFT to WMSZ_BOTTOMRIGHT,
  // so an offset converts them: WMSZ_BOTTOMRIGHT, 7 after WMSZ_LEFT, expects HTBOTTOMRIGHT, 7
  // after HTLEFT.
  EXPECT_EQ(SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(from.x, from.y)), HTLEFT + edge - WMSZ_LEFT)
      << "no sizing border to grab";
  Drag(from, {DragTo({from.x + dx / 2, from.y + dy / 2}), DragTo({from.x + dx, from.y + dy})});
}

void Driver::DragAndDrop(HWND from, HWND to, const std::vector<int>& keys) {
  const POINT start = CentreOf(from);
  const POINT end = CentreOf(to);
  // The source starts a drag only once the pointer has left the system's drag distance, so the
  // first move goes past it.
  const int away = GetSystemMetrics(SM_CXDRAG) + 2;
  std::vector<DragStep> steps{DragTo({start.x + away, start.y}), DragTo(end)};
  for (int vk : keys) steps.push_back(DragKeyDown(vk));
  // One more pixel after the keys gives the target a move with them held before the release. Drag
  // lets the keys go after the button.
  steps.push_back(DragTo({end.x + 1, end.y}));
  Drag(start, steps);
}

// ---- Keyboard.

void Driver::KeyDown(int vk) {
  // The key stays down for later actions until KeyUp, so a modifier can be held across clicks.
  win32::InjectKey(vk, true);
  Pump();
}

void Driver::KeyUp(int vk) {
  win32::InjectKey(vk, false);
  Pump();
}

void Driver::Press(int vk) {
  win32::InjectKey(vk, true);
  win32::InjectKey(vk, false);
  Pump();
}

void Driver::Type(std::u16string_view text) {
  for (char16_t c : text) {
    int vk = 0;
    bool shift = false;
    // Such a character has no key on the US layout, 'é' for example.
    if (!KeyForChar(c, &vk, &shift)) {
      // A letter of another layout or a composed one: the key that gives the character itself.
      win32::InjectUnicodeKey(c, true);
      win32::InjectUnicodeKey(c, false);
      Pump();
      continue;
    }
    // Shift is held around this one character: 'A' gives Shift down, A down, A up, Shift up.
    if (shift) win32::InjectKey(VK_SHIFT, true);
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    if (shift) win32::InjectKey(VK_SHIFT, false);
    // Pumps after each character, so one that moves the focus takes effect before the next is
    // typed.
    Pump();
  }
}

void Driver::Keys(std::string_view chord) {
  std::vector<int> keys;
  std::size_t start = 0;
  // The limit is included so that a chord ending in a separator gives an empty last name: "Ctrl+"
  // is reported as an unknown key and not pressed as Ctrl alone.
  while (start <= chord.size()) {
    std::size_t plus = chord.find('+', start);
    // A '+' that is the last character and starts a name is the key itself: in "Ctrl++" the second
    // one at 5 is not taken as a separator.
    if (plus == start && start + 1 == chord.size()) plus = std::string_view::npos;  // "Ctrl++"
    const std::string name(chord.substr(start, plus == std::string_view::npos ? chord.npos : plus - start));
    const int vk = VirtualKeyOf(name);
    if (!vk) {
      ADD_FAILURE() << "unknown key \"" << name << "\" in \"" << chord << "\"";
      // Nothing has been injected yet, so a misspelt chord leaves no key down.
      return;
    }
    keys.push_back(vk);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Goes down in the order written and up in reverse: Ctrl down, S down, S up, Ctrl up for
  // "Ctrl+S".
  for (int vk : keys) win32::InjectKey(vk, true);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) win32::InjectKey(*it, false);
  Pump();
}

// ---- Menus.

void Driver::ChooseMenu(HWND frame, std::u16string_view path) {
  HMENU bar = GetMenu(frame);
  if (!bar) {
    ADD_FAILURE() << "window \"" << Utf8(Text(frame)) << "\" has no menu bar";
    return;
  }
  const auto parts = SplitPath(path);
  const int pos = MenuPositionOf(bar, parts[0]);
  if (pos < 0) {
    ADD_FAILURE() << "menu bar " << MenuListing(bar) << " has no \"" << Utf8(parts[0]) << "\"";
    return;
  }
  // Null when the bar item is a command itself. Then no popup is scripted and the click alone
  // chooses it.
  HMENU sub = GetSubMenu(bar, pos);
  {
    std::lock_guard g(state_->lock);
    if (sub) {
      State::PopupScript s;
      s.what = Utf8(path);
      // Keeps what follows the first '/': "File/Save As..." gives "Save As...". Without a '/' npos
      // + 1 wraps to 0 and the whole path would stay, which the next line undoes.
      s.path = std::u16string(path.substr(std::min(path.size(), path.find(u'/') + 1)));
      if (parts.size() < 2) s.path.reset();  // the bar item alone: open and dismiss
      // Goes to the front, ahead of popups that the test expects already: the menu opened by the
      // click comes before any that its command may track.
      state_->popups.push_front(std::move(s));
    }
  }
  RECT r{};
  if (!GetMenuItemRect(frame, bar, static_cast<UINT>(pos), &r)) {
    ADD_FAILURE() << "menu bar item " << pos << " has no place";
    return;
  }
  // AnswerPopup removes one script when a popup comes, so an unchanged count after the click shows
  // that none did.
  const std::size_t before = state_->popups.size();
  // Made without the lock, because the popup is answered during this click and AnswerPopup takes
  // the lock.
  Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  std::lock_guard g(state_->lock);
  if (sub && state_->popups.size() == before) {
    ADD_FAILURE() << "clicking \"" << Utf8(parts[0]) << "\" on the menu bar opened no popup";
    // The unused script is taken back, or it would answer some later popup.
    state_->popups.pop_front();
  }
}

void Driver::ChooseMenu(HWND frame, UINT command) {
  HMENU bar = GetMenu(frame);
  std::vector<int> path;
  if (!bar || !PathToCommand(bar, command, &path)) {
    ADD_FAILURE() << "command " << command << " is not on the menu bar of \"" << Utf8(Text(frame)) << "\"";
    return;
  }
  std::u16string p;
  HMENU m = bar;
  // Builds the labels along the path, such as "File/Save As...". The text is used only when the
  // command sits directly on the bar.
  for (int pos : path) {
    if (!p.empty()) p += u'/';
    p += NormalLabel(MenuText(m, pos));
    m = GetSubMenu(m, pos);
  }
  // A command on the bar itself opens no popup, so there is nothing to script; the path version
  // just clicks it.
  if (path.size() == 1) {
    ChooseMenu(frame, std::u16string_view(p));
    return;
  }
  // Choose by command within the popup (labels need not be unique).
  {
    std::lock_guard g(state_->lock);
    State::PopupScript s;
    s.command = command;
    s.what = "command " + std::to_string(command);
    // At the front for the same reason as in the path version.
    state_->popups.push_front(std::move(s));
  }
  RECT r{};
  GetMenuItemRect(frame, bar, static_cast<UINT>(path[0]), &r);
  const std::size_t before = state_->popups.size();
  // Opens just the popup of the bar item, even for a command in a nested submenu; AnswerPopup
  // finds it by its id.
  Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  std::lock_guard g(state_->lock);
  if (state_->popups.size() == before) {
    ADD_FAILURE() << "clicking the menu bar of \"" << Utf8(Text(frame)) << "\" opened no popup";
    state_->popups.pop_front();
  }
}

void Driver::ExpectPopupMenu(UINT command) {
  std::lock_guard g(state_->lock);
  State::PopupScript s;
  s.command = command;
  s.what = command ? "command " + std::to_string(command) : "dismissed";
  state_->popups.push_back(std::move(s));
}

void Driver::ExpectPopupMenu(std::u16string_view path) {
  std::lock_guard g(state_->lock);
  State::PopupScript s;
  s.path = std::u16string(path);
  s.what = Utf8(path);
  state_->popups.push_back(std::move(s));
}

void Driver::ExpectPopupMenu(std::function<UINT(const win32::PopupMenuCall&)> answer) {
  std::lock_guard g(state_->lock);
  State::PopupScript s;
  s.answer = std::move(answer);
  s.what = "answered by the test";
  state_->popups.push_back(std::move(s));
}

const std::vector<win32::PopupMenuCall>& Driver::Popups() const { return state_->popupsSeen; }

// ---- Dialogs and message boxes.

void Driver::ExpectDialog(unsigned short templateId, std::function<void(HWND)> act) {
  std::lock_guard g(state_->lock);
  // Without a caption, OnDialog compares the template id.
  state_->dialogs.push_back({templateId, std::nullopt, std::move(act)});
}

void Driver::ExpectDialog(std::u16string_view caption, std::function<void(HWND)> act) {
  std::lock_guard g(state_->lock);
  // The id 0 plays no part here, as a set caption decides the match.
  state_->dialogs.push_back({0, std::u16string(caption), std::move(act)});
}

void Driver::ExpectMessageBox(int answer, std::u16string_view textHas) {
  std::lock_guard g(state_->lock);
  state_->boxes.push_back({answer, std::u16string(textHas)});
}

const std::vector<win32::MessageBoxCall>& Driver::MessageBoxes() const { return state_->boxesSeen; }

// ---- Clock and loop.

void Driver::Advance(unsigned long long ms) {
  // The clock jumps in one step, so whatever this Pump runs already sees the new time, not the
  // moment at which a timer fell due.
  state_->clock->Advance(ms);
  Pump();
}

unsigned long long Driver::Now() const { return state_->clock->Now(); }

void Driver::SetPreTranslate(std::function<bool(MSG&)> preTranslate) {
  std::lock_guard g(state_->lock);
  state_->preTranslate = std::move(preTranslate);
}

void Driver::UseAccelerators(HWND frame, HANDLE table) {
  // Replaces any earlier filter. The frame and the table are kept as handles, so both must exist
  // for as long as messages are pumped with it.
  SetPreTranslate([frame, table](MSG& m) { return TranslateAcceleratorW(frame, table, &m) != 0; });
}

int Driver::Pump() {
  std::function<bool(MSG&)> pre;
  {
    std::lock_guard g(state_->lock);
    // Works on a copy, so the filter runs without the lock; one set while this Pump runs counts
    // from the next Pump.
    pre = state_->preTranslate;
  }
  int n = 0;
  MSG msg;
  bool quit = false;
  int quitCode = 0;
  // Each round empties the queue and then runs the idle handlers. Another round follows only if
  // these did something and left new messages, which covers work that idle updates post.
  for (bool first = true;; first = false) {
    while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        // Kept because the message is removed here and has to be posted again below with the same
        // code. It is not counted as handled.
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      ++n;
      // A message that the filter takes still counts as handled but is neither translated nor
      // dispatched.
      if (pre && pre(msg)) continue;
      // Input for a dialog goes through the dialog manager first, as in a dialog's own loop:
      // the driver pumps while a modal dialog's script acts on it.
      if (HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
          root && ClassName(root) == u"#32770" &&
          (CallMsgFilterW(&msg, static_cast<int>(MSGF_DIALOGBOX)) || IsDialogMessageW(root, &msg)))
        continue;
      // Turns key messages into the character messages that edit controls read, so it comes before
      // the dispatch.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The idle updates get their first pass also while the queue reports activity (a quit that
    // waits for its loop, messages of other threads, timers due again): else such a source holds
    // them back for as long as it lasts.
    const int passes = win32::RunIdleHandlers(first);
    if (quit) {
      PostQuitMessage(quitCode);  // the quit stays for the loop that asked for it
      return n;
    }
    // Looks without removing, so the message found is handled by the next round.
    if (passes == 0 || !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return n;
  }
}

bool Driver::SavePng(HWND h, const std::string& path) const {
  // Every window of the picture paints itself now, not only those with a pending update: pixels
  // drawn over a child without invalidating it would otherwise stay in the picture.
  DWORD pid = 0;
  // This thread's loop can paint only its own windows; the WM_PAINT of another thread's window
  // would go to that thread's queue.
  if (GetWindowThreadProcessId(h, &pid) == GetCurrentThreadId()) {
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    // Painted as the thread's loop paints them, in the order their WM_PAINT comes.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return SaveWindowPng(h, path.c_str()) != FALSE;
}

bool Driver::SaveScreenPng(const std::string& path, const RECT* part) const {
  return win32::SaveScreenPng(part, path.c_str()) != FALSE;
}

}  // namespace ui
