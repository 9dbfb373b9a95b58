// Window objects: the handle maps, taking windows over (at creation or by subclassing), the
// window procedure that dispatches through message maps, reflection, and CWnd's members.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "afx_internal.h"
#include "occ_internal.h"
#include "win32/crt_printf.h"
#include "win32/draglist.h"
#include "win32/hook.h"
#include "win32/resources.h"
#include "win32/sysmetrics.h"

// Maps window and menu handles to C++ objects and dispatches messages to them. A thread's creation
// hook, or SubclassWindow for an existing window, attaches the object, installs AfxWndProc and
// keeps the old procedure in m_pfnSuper. AfxCallWndProc then records the current message and calls
// WindowProc, which tries OnWndMsg and falls back to DefWindowProc. Commands, notifications and
// messages about a control are offered to the child's object before the parent's map. WM_NCDESTROY
// ends the link: the object detaches, and PostNcDestroy may delete it.
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)
IMPLEMENT_DYNCREATE(CMenu, CObject)

const CWnd CWnd::wndTop(HWND_TOP);
// These wrap the special handle values that SetWindowPos takes as its insert-after argument, not
// real windows.
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

HWND AfxSafeHwnd(const CWnd* pWnd) { return pWnd ? pWnd->m_hWnd : nullptr; }
HMENU AfxSafeHmenu(const CMenu* pMenu) { return pMenu ? pMenu->m_hMenu : nullptr; }

// ---- Handle maps. Permanent objects are shared by all threads (windows are reached from
// worker threads through their handles); temporary objects belong to the thread that asked.

struct AfxTempMaps {
  std::unordered_map<HWND, std::unique_ptr<CWnd>> windows;
  // A plain owning list: AfxKeepTemporary appends to it and DeleteTempMap frees it as a whole.
  std::vector<std::unique_ptr<CWnd>> typedWindows;  // CScrollBar and the like, by kind
  std::unordered_map<HMENU, std::unique_ptr<CMenu>> menus;

  // Each thread has its own maps, so no lock is needed, and clearing them leaves other threads'
  // wrappers alone.
  static AfxTempMaps& Get() {
    thread_local AfxTempMaps maps;
    return maps;
  }
  // The flag keeps Detach away from the permanent map and keeps the destructor from destroying the
  // real window.
  static void Mark(CWnd* w) { w->m_bTemporary = true; }
  static void Mark(CMenu* m) { m->m_bTemporary = true; }

  // The thread's temporary object for the handle, made by `make` when there is none yet.
  template <class H, class Obj, class Make>
  static Obj* For(std::unordered_map<H, std::unique_ptr<Obj>>& temp, H h, Make make) {
    // The lookup creates an empty slot for a new handle; later calls return the same object until
    // the maps are cleared.
    auto& slot = temp[h];
    if (!slot) {
      slot = make();
      Mark(slot.get());
    }
    return slot.get();
  }
};

namespace {

// One lock serves both the window and the menu map. It is never freed, so objects destroyed during
// process exit can still take it.
std::mutex& WndMapLock() {
  static auto* m = new std::mutex;
  return *m;
}

// The permanent objects of one kind of handle (windows, menus), under the map lock.
template <class H, class Obj>
class AfxPermanentMap {
 public:
  // The lock is released on return: it guards the map, not the lifetime of the object handed back.
  Obj* Find(H h) {
    if (!h) return nullptr;
    std::lock_guard g(WndMapLock());
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : it->second;
  }
  // False when another object owns the handle.
  bool Add(H h, Obj* obj) {
    std::lock_guard g(WndMapLock());
    // An existing entry is left as it is, so adding the same pair twice also gives false.
    return map_.emplace(h, obj).second;
  }
  // Only the object that owns the handle removes it.
  void Remove(H h, Obj* obj) {
    std::lock_guard g(WndMapLock());
    auto it = map_.find(h);
    if (it != map_.end() && it->second == obj) map_.erase(it);
  }

 private:
  std::unordered_map<H, Obj*> map_;
};

AfxPermanentMap<HWND, CWnd>& WndPermanentMap() {
  static auto* m = new AfxPermanentMap<HWND, CWnd>;
  return *m;
}
AfxPermanentMap<HMENU, CMenu>& MenuPermanentMap() {
  static auto* m = new AfxPermanentMap<HMENU, CMenu>;
  return *m;
}

// The message each thread is handling (Default() and GetCurrentMessage read it).
thread_local MSG t_wndCurrentMsg{};

// The window the next creation on this thread is for.
thread_local CWnd* t_wndPendingCreate = nullptr;
// Installed once per thread and left in place; t_wndPendingCreate decides whether the hook
// procedure acts.
thread_local HHOOK t_wndCreateHook = nullptr;
thread_local HHOOK t_wndMsgFilterHook = nullptr;

// Input of a modal loop the class library does not run itself (dialog boxes, property sheets)
// still passes through PreTranslateMessage of its window and its parents up to the modal window.
LRESULT CALLBACK WndMsgFilterHookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  const bool input = msg && ((msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                             (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST));
  if (code == static_cast<int>(MSGF_DIALOGBOX) && input && msg->hwnd) {
    HWND modal = ::GetAncestor(msg->hwnd, GA_ROOT);
    // A nonzero return tells the modal loop that the message is done, so it is neither translated
    // nor dispatched.
    if (CWnd::WalkPreTranslateTree(modal, msg)) return TRUE;
  }
  return CallNextHookEx(t_wndMsgFilterHook, code, wParam, lParam);
}

LRESULT CALLBACK WndCreateHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_wndPendingCreate) {
    CWnd* pWnd = t_wndPendingCreate;
    // Cleared before attaching, so that windows created later by this window's own handlers are
    // not taken for it. The hook runs before WM_NCCREATE and WM_CREATE, which is why the object
    // gets to handle both.
    t_wndPendingCreate = nullptr;
    AfxHookedWindowCreated(pWnd, reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(t_wndCreateHook, code, wParam, lParam);
}

// The control a parent's WM_DRAWITEM, WM_CTLCOLOR* etc. is about, when it is one.
HWND WndNotifyingControl(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  // This message number is obtained at run time, so it cannot be a case label below.
  if (message == win32::DragListMessage() && lParam) return reinterpret_cast<const DRAGLISTINFO*>(lParam)->hWnd;
  switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_HSCROLL: case WM_VSCROLL:
      // For the window's own scroll bars lParam is 0; the null result lets the message go on to
      // the window's map.
      return reinterpret_cast<HWND>(lParam);
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // For a menu item hwndItem holds a menu handle, which must not be looked up as a window.
      return d && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
      const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
      // MEASUREITEMSTRUCT carries no window handle, so the control is found by its id.
      return m && m->CtlType != ODT_MENU ? ::GetDlgItem(parent, static_cast<int>(m->CtlID)) : nullptr;
    }
    case WM_DELETEITEM:
      return reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
    case WM_COMPAREITEM:
      return reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
    default:
      (void)wParam;
      return nullptr;
  }
}

}  // namespace

// Creation has to follow on the same thread, and then AfxUnhookWindowCreate. An object left
// pending would be attached to the next window the thread creates, whatever that is.
void AfxHookWindowCreate(CWnd* pWnd) {
  if (!t_wndCreateHook) t_wndCreateHook = SetWindowsHookExW(WH_CBT, &WndCreateHookProc, nullptr, 0);
  t_wndPendingCreate = pWnd;
}

void AfxInstallMessageFilter() {
  if (!t_wndMsgFilterHook) t_wndMsgFilterHook = SetWindowsHookExW(WH_MSGFILTER, &WndMsgFilterHookProc, nullptr, 0);
}

// True means the hook took the object, even if creation failed later. CreateEx then leaves
// PostNcDestroy to the WM_NCDESTROY path; calling it again could delete the object twice.
BOOL AfxUnhookWindowCreate() {
  const bool consumed = t_wndPendingCreate == nullptr;
  t_wndPendingCreate = nullptr;
  return consumed;
}

void AfxHookedWindowCreated(CWnd* pWnd, HWND hWnd) {
  pWnd->Attach(hWnd);
  const auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // If AfxWndProc was already the procedure, storing it here would make DefWindowProc call back
  // into it without end.
  if (old != &AfxWndProc) pWnd->m_pfnSuper = old;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return WndPermanentMap().Find(hWnd); }

// The permanent object comes first, so callers get the derived class with its handlers. Otherwise
// they get a plain wrapper, which must not be kept past DeleteTempMap or handed to another thread.
CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* p = FromHandlePermanent(hWnd)) return p;
  return AfxTempMaps::For(AfxTempMaps::Get().windows, hWnd, [hWnd] { return std::make_unique<CWnd>(hWnd); });
}

CWnd* AfxKeepTemporary(std::unique_ptr<CWnd> pWnd) {
  pWnd->m_bTemporary = true;
  CWnd* result = pWnd.get();
  AfxTempMaps::Get().typedWindows.push_back(std::move(pWnd));
  return result;
}

CScrollBar* CWnd::ScrollBarFromHandle(HWND hWnd) { return AfxControlFromHandle<CScrollBar>(hWnd); }

// Pointers to temporary objects that this thread got earlier dangle after this call; the windows
// and menus themselves live on.
void CWnd::DeleteTempMap() {
  auto& maps = AfxTempMaps::Get();
  maps.windows.clear();
  maps.typedWindows.clear();
  maps.menus.clear();
}

// Fails for a null handle, for an object that already has a window, and for a handle already in
// the map. m_hWnd is set last, so a refusal leaves the object unchanged.
BOOL CWnd::Attach(HWND hWndNew) {
  if (!hWndNew || m_hWnd) return FALSE;
  if (!WndPermanentMap().Add(hWndNew, this)) return FALSE;  // another object owns that window
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h && !m_bTemporary) WndPermanentMap().Remove(h, this);
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  // m_hWnd is already valid here, but the previous procedure is still installed.
  PreSubclassWindow();
  const auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (old != &AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (AfxBindControlSite(this, nID, pParent)) return TRUE;
  HWND hWndControl = ::GetDlgItem(AfxSafeHwnd(pParent), static_cast<int>(nID));
  return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

// The procedure is put back while m_hWnd is still set, since Detach clears it. When m_pfnSuper is
// null AfxWndProc stays installed and, finding no object, gives the window default handling.
HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

CWnd::~CWnd() {
  if (m_pCtrlSite) AfxUnbindControlSite(this);
  if (m_pCtrlCont) AfxDestroyControlContainer(this);
  if (m_hWnd && !m_bTemporary && FromHandlePermanent(m_hWnd) == this) {
    // The object goes first: the window lives on with its old procedure, then is destroyed.
    HWND h = m_hWnd;
    // UnsubclassWindow clears m_hWnd, hence the copy in h. Destroying the window first would send
    // its last messages to an object whose derived parts are already gone.
    UnsubclassWindow();
    if (::IsWindow(h)) ::DestroyWindow(h);
  }
}

// ---- Creation.

BOOL AfxRegisterClass(WNDCLASSW* lpWndClass) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A name that is already registered counts as success; its style, cursor and other fields are
  // not compared.
  if (::GetClassInfoExW(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing)) return TRUE;
  return ::RegisterClassW(lpWndClass) != 0;
}

// The class name is built from the four arguments, so equal arguments share one class, registered
// on first use. The returned name stays valid for the life of the process because the map is never
// freed.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  static std::mutex lock;
  static auto* names = new std::unordered_map<std::u16string, std::unique_ptr<std::u16string>>;
  char16_t buffer[96];
  _snwprintf(buffer, 96, u"Afx:%x:%p:%p:%p", nClassStyle, hCursor, hbrBackground, hIcon);
  std::lock_guard g(lock);
  auto& slot = (*names)[buffer];
  if (!slot) {
    WNDCLASSW wc{};
    wc.style = nClassStyle;
    // The creation hook swaps in AfxWndProc for each CWnd, and DefWindowProcW then becomes its
    // m_pfnSuper.
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = buffer;
    if (!AfxRegisterClass(&wc)) {
      // The erase ends the life of slot, so the reference must not be used after it.
      names->erase(buffer);
      return nullptr;
    }
    slot = std::make_unique<std::u16string>(buffer);
  }
  return slot->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // CREATESTRUCT lists its members in the reverse order of CreateWindowExW's parameters: height
  // before width, y before x.
  CREATESTRUCT cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                  static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
  if (!PreCreateWindow(cs)) {
    // PostNcDestroy may delete the object, so nothing after it may use a member.
    PostNcDestroy();
    return FALSE;
  }
  // Armed after PreCreateWindow, so that a window created in there is not attached to this object.
  AfxHookWindowCreate(this);
  HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                             cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  if (!AfxUnhookWindowCreate()) PostNcDestroy();  // the window never came: clean up as if destroyed
  // Only the local handle is read, since the object may be gone by now. h is also null when the
  // hook ran but OnCreate returned -1.
  return h != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // For a child window Windows reads the menu parameter as the control id.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, AfxSafeHwnd(pParentWnd),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::DestroyWindow() {
  if (m_pCtrlSite) return AfxDestroyWrappedControl(this);
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

// ---- The window procedure.

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (!pWnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  return AfxCallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  // A handler that sends a message re-enters this function. Restoring the outer message at the end
  // lets a later Default() in the outer handler still pass on its own message.
  const MSG saved = t_wndCurrentMsg;
  t_wndCurrentMsg = MSG{hWnd, nMsg, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  // The destructor keeps the enter and leave calls paired even when an exception of a type not
  // caught below passes through.
  struct DispatchScope {
    DispatchScope() { AfxEnterDispatch(); }
    ~DispatchScope() { AfxLeaveDispatch(); }
  };
  // The last message: the child windows are gone (their handlers ran with the controls still
  // connected), so the controls this window contains are let go now.
  if (nMsg == WM_NCDESTROY && pWnd->m_pCtrlCont) AfxDestroyControlContainer(pWnd);
  {
  const DispatchScope scope;
  try {
    result = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    // A handler that failed has told the user (CUserException) or is reported here; the message
    // counts as handled with its default answer.
    if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) {
      WCHAR text[512] = {};
      // text starts zero-filled, so copying at most 511 of its 512 units leaves a terminator.
      if (!e->GetErrorMessage(text, 512)) AfxLoadFrameworkString(AFX_IDP_INTERNAL_FAILURE).Str().copy(text, 511);
      AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
    e->Delete();
  }
  }
  // If OnNcDestroy has already detached the object, the lookup no longer finds it and this block
  // is skipped. Comparing pointers does not touch pWnd, which may be deleted by then.
  if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
    // The last message: the object lets go of the handle and may delete itself.
    pWnd->m_pfnSuper = nullptr;
    pWnd->Detach();
    pWnd->PostNcDestroy();
  }
  t_wndCurrentMsg = saved;
  return result;
}

// Points at the thread's one slot: its contents change during a nested dispatch, so copy the
// message if it has to last.
const MSG* CWnd::GetCurrentMessage() { return &t_wndCurrentMsg; }

// Passes on the message as it arrived; changes a handler made to its own parameters have no
// effect. It makes sense only while a message is being dispatched.
LRESULT CWnd::Default() {
  const MSG& m = t_wndCurrentMsg;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// FALSE means nobody took the message and *pResult is untouched; WindowProc then asks the default
// procedure.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    if (!OnNotify(wParam, lParam, &result)) return FALSE;
    *pResult = result;
    return TRUE;
  }
  // Messages about a control go to the control first when it is an object that handles them.
  if (HWND control = WndNotifyingControl(m_hWnd, message, wParam, lParam)) {
    CWnd* child = FromHandlePermanent(control);
    // WM_CTLCOLORDLG names the dialog itself in lParam; the test against this leaves that message
    // to the dialog's own map.
    if (child && child != this && child->OnChildNotify(message, wParam, lParam, &result)) {
      *pResult = result;
      return TRUE;
    }
  }
  // The seven WM_CTLCOLOR* messages have consecutive numbers and share one WM_CTLCOLOR map entry.
  // call.message keeps the original number, so the kind of control is not lost.
  const bool ctlColor = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(ctlColor ? WM_CTLCOLOR : message);
  if (!entry) return FALSE;
  AFX_MSGCALL call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  // A handler that declines sends the message to default handling; unlike in OnCmdMsg, later
  // entries are not tried.
  if (!entry->pfn(this, call)) return FALSE;
  *pResult = call.lResult;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(wParam);
  HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
  int nCode = HIWORD(wParam);
  if (!hWndCtrl) {
    // A menu item or an accelerator: a command its update handler disabled is not carried out.
    struct EnableProbe : CCmdUI {
      // Starts as TRUE so that a command without an update handler goes through. The other
      // overrides do nothing because the probe has no menu item or control behind it.
      BOOL enabled = TRUE;
      void Enable(BOOL bOn) override {
        enabled = bOn;
        m_bEnableChanged = TRUE;
      }
      void SetCheck(int) override {}
      void SetRadio(BOOL) override {}
      void SetText(LPCWSTR) override {}
    } probe;
    probe.m_nID = nID;
    // With FALSE, DoUpdate does not disable a command that merely lacks a handler; that command
    // still reaches OnCmdMsg below.
    probe.DoUpdate(this, FALSE);
    if (!probe.enabled) return TRUE;
    // The high word is 0 for a menu item and 1 for an accelerator; using one code lets a single
    // map entry serve both.
    nCode = CN_COMMAND;
  } else {
    CWnd* child = FromHandlePermanent(hWndCtrl);
    LRESULT result = 0;
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, &result)) return TRUE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
  if (!nmhdr) return FALSE;
  CWnd* child = FromHandlePermanent(nmhdr->hwndFrom);
  if (child && child != this && child->OnChildNotify(WM_NOTIFY, 0, lParam, pResult)) return TRUE;
  AFX_NOTIFY notify{pResult, nmhdr};
  // The notification code goes in the low word and WM_NOTIFY in the high word, which OnCmdMsg
  // takes apart again. NM_CLICK, -2, with WM_NOTIFY, 0x004E, becomes 0x004EFFFE.
  return OnCmdMsg(static_cast<UINT>(nmhdr->idFrom), static_cast<int>(MAKELONG(LOWORD(nmhdr->code), WM_NOTIFY)),
                  &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  switch (message) {
    case WM_COMMAND: {
      const int code = HIWORD(wParam);
      // Reflected entries are looked up with id 0, so they work whatever id the control has.
      // Adding WM_REFLECT_BASE keeps them apart from notifications that the control gets from its
      // own children.
      if (!OnCmdMsg(0, static_cast<int>(MAKELONG(static_cast<WORD>(code), WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr))
        return FALSE;
      if (pResult) *pResult = 1;
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
      // Gives the handler somewhere to write when the caller wants no result.
      LRESULT local = 0;
      AFX_NOTIFY notify{pResult ? pResult : &local, nmhdr};
      return OnCmdMsg(0, static_cast<int>(MAKELONG(LOWORD(nmhdr->code), WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      // lParam becomes the control kind, counted from WM_CTLCOLORMSGBOX: WM_CTLCOLOREDIT gives 1,
      // which is CTLCOLOR_EDIT. The qualified call does not go through a derived class's OnWndMsg.
      return CWnd::OnWndMsg(WM_REFLECT_BASE + WM_CTLCOLOR, wParam, message - WM_CTLCOLORMSGBOX, pResult);
    case WM_DRAWITEM: case WM_MEASUREITEM: case WM_DELETEITEM: case WM_COMPAREITEM:
    case WM_HSCROLL: case WM_VSCROLL:
      return CWnd::OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, pResult);
    default:
      return FALSE;
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Asks the target window first, then each parent, up to and including hWndStop. GetParent returns
// the owner for a popup, so without the stop the walk could leave a dialog and reach its owner.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(pMsg)) return TRUE;
    if (h == hWndStop) break;
  }
  return FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!bOnlyPerm) {
      ::SendMessageW(child, message, wParam, lParam);
    } else if (CWnd* w = FromHandlePermanent(child)) {
      AfxCallWndProc(w, child, message, wParam, lParam);
    }
    // Handling the message may have destroyed the child, so it is tested before going deeper.
    if (bDeep && ::IsWindow(child)) CWnd(child).SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
  }
}

void CWnd::UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  CCmdUI state;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // A wrapper on the stack gives CCmdUI an object to act on without filling the temporary map.
    CWnd probe(child);
    state.m_pOther = &probe;
    state.m_nID = static_cast<UINT>(::GetDlgCtrlID(child));
    // Only push buttons are disabled for want of a handler; check boxes and radios keep their state.
    const LRESULT code = ::SendMessageW(child, WM_GETDLGCODE, 0, 0);
    const bool pushButton = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    state.DoUpdate(pTarget, bDisableIfNoHndler && pushButton);
  }
}

// ---- Relations and members.

CWnd* CWnd::GetParentOwner() const {
  HWND h = m_hWnd;
  while (h && (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
  if (h == m_hWnd) h = ::GetWindow(h, GW_OWNER);  // a top-level window: its owner
  return FromHandle(h);
}

CWnd* CWnd::GetTopLevelParent() const {
  HWND top = m_hWnd;
  // Climbs out of child windows by parent, then from a top-level window to its owner, and repeats
  // until there is no owner. A button in a dialog owned by a frame goes button, dialog, frame.
  for (;;) {
    HWND h = top;
    while (h && (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
    if (h != top) {
      top = h;
      continue;
    }
    HWND owner = ::GetWindow(h, GW_OWNER);
    if (!owner) break;
    top = owner;
  }
  // Returns this object itself when nothing lies above it, which also covers an object without a
  // window.
  return top == m_hWnd ? const_cast<CWnd*>(this) : FromHandle(top);
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(child) == nID) {
      CWnd* w = bOnlyPerm ? FromHandlePermanent(child) : FromHandle(child);
      // With bOnlyPerm a match that has no permanent object does not end the search; its children
      // and later siblings are still tried.
      if (w) return w;
    }
    if (CWnd* w = CWnd(child).GetDescendantWindow(nID, bOnlyPerm)) return w;
  }
  return nullptr;
}

BOOL CWnd::ModifyStyleOf(HWND hWnd, int nStyleOffset, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, nStyleOffset));
  // Bits are added after the removal, so a bit in both sets ends up set: 0x5 with 0x4 removed and
  // 0x6 added gives 0x7.
  const DWORD newStyle = (style & ~dwRemove) | dwAdd;
  if (style == newStyle) return FALSE;
  ::SetWindowLongW(hWnd, nStyleOffset, static_cast<LONG>(newStyle));
  // Windows caches frame measurements, so a change of border styles shows only if nFlags includes
  // SWP_FRAMECHANGED.
  if (nFlags) ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

void CWnd::GetWindowText(CString& rString) const {
  const int n = ::GetWindowTextLengthW(m_hWnd);
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  const int got = ::GetWindowTextW(m_hWnd, text.data(), n + 1);
  // The reported length can exceed the real one, so the buffer is cut to what was copied.
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  rString = CString(text);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  HWND h = ::GetDlgItem(m_hWnd, nID);
  if (!h) {
    // A missing control gives the same answer as an empty one: an empty string and 0.
    rString.Empty();
    return 0;
  }
  CWnd(h).GetWindowText(rString);
  return rString.GetLength();
}

int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
  // The buttons of the group need consecutive ids. 0 means none is checked.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
  return 0;
}

// The left, top and right, bottom pairs of a RECT are laid out like a POINT, so each corner is
// converted in place.
void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  CRect area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  CRect center = area;
  HWND around = pAlternateOwner ? pAlternateOwner->m_hWnd
                                : ((GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
  // Without a visible, unminimized window to centre on, the work area is used.
  if (around && ::IsWindowVisible(around) && !::IsIconic(around)) ::GetWindowRect(around, &center);
  CRect rect;
  GetWindowRect(&rect);
  // Still in screen coordinates: a window 300 wide over one that starts at 100 and is 800 wide
  // gets x = 100 + (800 - 300) / 2 = 350.
  int x = center.left + (center.Width() - rect.Width()) / 2;
  int y = center.top + (center.Height() - rect.Height()) / 2;
  if (!(GetStyle() & WS_CHILD)) {
    // The lower bound is applied last, so a window too large for the work area keeps its top left
    // corner visible. With an area of 0 to 1000 and a width of 1200, x goes to -200 and then to 0.
    x = std::max(area.left, std::min(x, area.right - rect.Width()));
    y = std::max(area.top, std::min(y, area.bottom - rect.Height()));
  } else {
    // SetWindowPos takes a child's position in its parent's client coordinates.
    CPoint p(x, y);
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x, y = p.y;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask) const {
  // Size and mask are filled in here, so callers need not prepare the structure.
  lpScrollInfo->cbSize = sizeof(SCROLLINFO);
  lpScrollInfo->fMask = nMask;
  return ::GetScrollInfo(m_hWnd, nBar, lpScrollInfo);
}

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType) {
  return ::MessageBoxW(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

// ---- Default handlers: what the window would have done without a map entry.

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr, nullptr}};
  // The link to the base map lets a lookup that finds nothing here carry on into CCmdTarget's map.
  static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// Like the handlers below, this replays the recorded message, so a derived handler that passes
// changed arguments to its base does not alter what Windows sees. A result of -1 stops the
// creation.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() {
  // The old procedure has to see the message first: after Detach there is neither a handle nor
  // m_pfnSuper to pass it on with.
  Default();
  // The window is gone: the object lets go of the handle and may delete itself.
  if (CWnd* w = FromHandlePermanent(m_hWnd); w == this) {
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
  }
}
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }

// ---- Menus.

CMenu::~CMenu() {
  // Windows destroys a window's menu along with the window, so a menu given to a window should be
  // detached from its object first.
  if (m_hMenu && !m_bTemporary) DestroyMenu();
}

CMenu* CMenu::FromHandlePermanent(HMENU hMenu) { return MenuPermanentMap().Find(hMenu); }

CMenu* CMenu::FromHandle(HMENU hMenu) {
  if (!hMenu) return nullptr;
  if (CMenu* p = FromHandlePermanent(hMenu)) return p;
  return AfxTempMaps::For(AfxTempMaps::Get().menus, hMenu, [hMenu] {
    auto menu = std::make_unique<CMenu>();
    // Set directly, because Attach would enter the wrapper in the permanent map.
    menu->m_hMenu = hMenu;
    return menu;
  });
}

BOOL CMenu::Attach(HMENU hMenu) {
  if (!hMenu || m_hMenu) return FALSE;
  if (!MenuPermanentMap().Add(hMenu, this)) return FALSE;
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h && !m_bTemporary) MenuPermanentMap().Remove(h, this);
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(static_cast<WORD>(nIDResource))); }

BOOL CMenu::LoadMenu(LPCWSTR lpszResourceName) {
  // A failed load yields null, which Attach refuses, so the caller gets FALSE.
  return Attach(::LoadMenuW(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // Detaching first takes the handle out of the map before the system can reuse its value for
  // another menu.
  return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // The first call has no buffer and just returns the length, without the terminator; the second
  // one copies the text.
  const int n = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
  std::u16string text(static_cast<std::size_t>(std::max(n, 0)) + 1, u'\0');
  const int got = ::GetMenuStringW(m_hMenu, nIDItem, text.data(), n + 1, nFlags);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  rString = CString(text);
  return got;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
  // With TPM_RETURNCMD in nFlags the result is the id of the chosen item, or 0 when none was
  // chosen.
  return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, AfxSafeHwnd(pWnd), lpRect);
}
