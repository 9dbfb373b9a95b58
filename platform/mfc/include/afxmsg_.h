// Message maps: the tables that send window messages, commands and notifications to member
// functions. Each entry holds a small function, made by the ON_ macro, that unpacks the message
// into the handler's own parameters and calls it on the class that declared the map; the handler's
// signature is checked by the compiler where the map is written.
#pragma once

#include "win32/winuser.h"

// Declares the types and macros from which a class builds a static table of handlers.
// BEGIN_MESSAGE_MAP opens a static member function and the array inside it, each ON_ macro adds
// one row ending in its own comma, and END_MESSAGE_MAP closes the array and returns a map linked
// to the base class's. A dispatcher fills an AFX_MSGCALL, picks a row by message, code and id, and
// calls its pfn. That small function casts the target to the map's class, unpacks the parameters,
// and answers through its BOOL (handled or not) and through lResult or a notification's own result
// slot.
class CCmdTarget;
class CCmdUI;
class CWnd;
class CMenu;
class CScrollBar;
class CDC;

// One dispatch in progress: the message and its parameters, or the command id with the extra
// record (the CCmdUI of an update handler, the NMHDR and result slot of a notification).
struct AFX_MSGCALL {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Read by the range and _EX entries, whose handlers learn from it which id arrived; the plain
  // ON_COMMAND and ON_CONTROL entries ignore it.
  UINT nID = 0;
  // Cast without a check according to the kind of entry: CCmdUI* for AfxSig_cmdui, AFX_NOTIFY* for
  // AfxSig_notify. The two must not be mixed up by the caller.
  void* pExtra = nullptr;
  // Starts at 0 and is left alone by entries whose handlers return nothing, so a handled WM_SIZE
  // or WM_CLOSE answers 0 unless the caller set something else.
  LRESULT lResult = 0;
};

// The record a WM_NOTIFY handler receives (pExtra of OnCmdMsg).
struct AFX_NOTIFY {
  // The handler writes its answer here; the notification entries leave AFX_MSGCALL::lResult
  // untouched.
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Calls the handler of an entry; TRUE when the message counts as handled.
using AFX_PMSG = BOOL (*)(CCmdTarget* pTarget, AFX_MSGCALL& call);

// Tells which family an entry belongs to, and with it what pExtra points to. It does not describe
// the handler's parameters, since those are settled inside the entry's own function. The 0 value
// is reserved for the row that ends a table.
enum AfxSig : UINT_PTR {
  AfxSig_end = 0,
  AfxSig_msg,       // a window message
  AfxSig_cmd,       // a command or control notification
  AfxSig_cmdui,     // an update-UI request
  AfxSig_notify,    // a WM_NOTIFY notification
};

// The macros fill this structure by position, so reordering or inserting a field means changing
// each macro that writes a braced row. An entry for a single id stores it in both nID and nLastID,
// while window messages and reflected notifications leave both at 0.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // the window message (WM_COMMAND / WM_NOTIFY for commands and notifications)
  UINT nCode;     // the control notification code or CN_ code
  UINT nID;       // first control / command id
  UINT nLastID;   // last id of a range
  // One of the AfxSig values; AfxSig_end marks the end of the table, which has no stored length.
  UINT_PTR nSig;
  AFX_PMSG pfn;
  const UINT* pnRegisteredMessage;  // ON_REGISTERED_MESSAGE: the variable holding the number
};

// One link of the chain from a class to its bases. The base is held as a function rather than as a
// pointer to its map because each map is a static inside its function and comes into being on the
// first call; this way no map depends on another source file having been initialised first.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Command codes passed to OnCmdMsg.
inline constexpr int CN_COMMAND = 0;
// Stored in entries as a UINT, so it becomes 0xFFFFFFFF. Notification codes in WM_NOTIFY entries
// are cut to 16 bits and can therefore never equal it.
inline constexpr int CN_UPDATE_COMMAND_UI = -1;
// Notifications a control reflects back to itself arrive as WM_REFLECT_BASE + the message.
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;
// Stands for the seven WM_CTLCOLOR* messages in a map; the handler gets the CTLCOLOR_ kind.
inline constexpr UINT WM_CTLCOLOR = 0x0019;
// In the same order as the messages WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, so a subtraction turns
// one into the other: 0x0138 - 0x0132 = 6, CTLCOLOR_STATIC. Renumbering these would break
// ON_WM_CTLCOLOR.
inline constexpr UINT CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3,
                      CTLCOLOR_DLG = 4, CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6;

// The CDC of a device context handle; resolved where a map that uses it is compiled, so the
// drawing classes need not be complete here.
template <class DC = CDC>
DC* AfxDCFromHandle(HDC hDC) {
  // DC is a template parameter, so FromHandle is looked up only on instantiation; a source file
  // using ON_WM_CTLCOLOR or ON_WM_ERASEBKGND must have included the full CDC by then. The wrapper
  // may be a temporary one, so a handler should not keep the pointer after it returns.
  return DC::FromHandle(hDC);
}

#define afx_msg

// The static function gives this class's own map and serves as the link for derived classes; the
// virtual one finds the map of the object's real class. The macro leaves the access level at
// protected, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

// Leaves a function body and an array initialiser open, so only entry macros may stand between
// this and END_MESSAGE_MAP. The aliases let entries name the class without being told it. Because
// the entries are lambdas inside a member function, they can call protected and private handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
    using ThisClass [[maybe_unused]] = theClass;                                   \
    using TheBaseClass [[maybe_unused]] = baseClass;                               \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Adds the AfxSig_end row, without which a search would run past the array, then links to the
// direct base named in BEGIN_MESSAGE_MAP. Naming a more distant base there would skip the handlers
// of the classes between. Both tables are static, so the returned address stays valid.
#define END_MESSAGE_MAP()                                                                \
  {0, 0, 0, 0, AfxSig_end, nullptr, nullptr}};                                           \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                    \
  }

// The body of an entry's handler call; `self` is the object as the map's class.
#define AFX_MSG_THUNK(...)                                                    \
  [](CCmdTarget* afxTarget, AFX_MSGCALL& call) -> BOOL {                      \
    auto* self = static_cast<ThisClass*>(afxTarget);                          \
    (void)self;                                                               \
    (void)call;                                                               \
    __VA_ARGS__                                                               \
  }

// Takes the body as variadic arguments because commas in a declaration or template list would
// otherwise split it. The body must return a BOOL on every path.
#define AFX_MSG_ENTRY(msg, ...) {msg, 0, 0, 0, AfxSig_msg, AFX_MSG_THUNK(__VA_ARGS__), nullptr},

// ---- Window messages.
#define ON_WM_CREATE() \
  AFX_MSG_ENTRY(WM_CREATE, call.lResult = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(call.lParam)); return TRUE;)
// Like the other entries for handlers without a result, this returns TRUE whatever the handler
// did. A handler that wants the default processing as well has to ask for it itself.
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, self->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, self->OnNcDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, self->OnClose(); return TRUE;)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, self->OnPaint(); return TRUE;)
// Width and height are taken as unsigned words, which suits sizes; the position in ON_WM_MOVE
// needs signed ones.
#define ON_WM_SIZE() \
  AFX_MSG_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(call.wParam), LOWORD(call.lParam), HIWORD(call.lParam)); return TRUE;)
// Sign-extends both words, since a window can lie left of or above the origin: a low word of
// 0xFFF6 gives x = -10, where LOWORD would give 65526.
#define ON_WM_MOVE() \
  AFX_MSG_ENTRY(WM_MOVE, self->OnMove(GET_X_LPARAM(call.lParam), GET_Y_LPARAM(call.lParam)); return TRUE;)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(call.wParam)); return TRUE;)
// wParam is the window that lost the focus, and may be null; in ON_WM_KILLFOCUS it is the one
// gaining it.
#define ON_WM_SETFOCUS() \
  AFX_MSG_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam))); return TRUE;)
#define ON_WM_KILLFOCUS() \
  AFX_MSG_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam))); return TRUE;)
// Serves the button and move messages, whose wParam holds the key and button flags and whose
// lParam holds a point in client coordinates.
#define AFX_MOUSE_ENTRY(msg, fn) \
  AFX_MSG_ENTRY(msg, self->fn(static_cast<UINT>(call.wParam), CPoint(call.lParam)); return TRUE;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
// The high word is a signed distance, hence the cast: 0xFF88 becomes -120, one notch towards the
// user. Unlike the other mouse messages, the point is in screen coordinates.
#define ON_WM_MOUSEWHEEL()                                                                            \
  AFX_MSG_ENTRY(WM_MOUSEWHEEL, call.lResult = self->OnMouseWheel(LOWORD(call.wParam),                  \
                                                                 static_cast<short>(HIWORD(call.wParam)), \
                                                                 CPoint(call.lParam));                  \
                return TRUE;)
// Splits lParam into repeat count and flags: 0x001E0001 gives a count of 1 and flags 0x001E, whose
// low byte is the scan code.
#define AFX_KEY_ENTRY(msg, fn)                                                                      \
  AFX_MSG_ENTRY(msg, self->fn(static_cast<UINT>(call.wParam), LOWORD(call.lParam), HIWORD(call.lParam)); \
                return TRUE;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() AFX_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSCHAR() AFX_KEY_ENTRY(WM_SYSCHAR, OnSysChar)
#define ON_WM_HELPINFO() \
  AFX_MSG_ENTRY(WM_HELP, call.lResult = self->OnHelpInfo(reinterpret_cast<HELPINFO*>(call.lParam)); return TRUE;)
// The point is in screen coordinates. When the menu is asked for from the keyboard lParam is -1,
// meaning both coordinates are -1, and the handler must choose a place itself.
#define ON_WM_CONTEXTMENU()                                                                              \
  AFX_MSG_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)), \
                                                    CPoint(call.lParam));                                \
                return TRUE;)
// One entry covers seven messages, so the kind is worked out from the message really sent. The
// returned brush handle becomes the result; the window system uses it after the handler returns,
// so the brush must outlive the call.
#define ON_WM_CTLCOLOR()                                                                          \
  AFX_MSG_ENTRY(WM_CTLCOLOR, call.lResult = reinterpret_cast<LRESULT>(self->OnCtlColor(             \
                                 AfxDCFromHandle(reinterpret_cast<HDC>(call.wParam)),               \
                                 CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)),             \
                                 call.message - WM_CTLCOLORMSGBOX));                               \
                return TRUE;)
// The handler's result goes back to the sender: nonzero says the background has been erased.
#define ON_WM_ERASEBKGND()                                                                             \
  AFX_MSG_ENTRY(WM_ERASEBKGND,                                                                        \
                call.lResult = self->OnEraseBkgnd(AfxDCFromHandle(reinterpret_cast<HDC>(call.wParam))); \
                return TRUE;)
#define ON_WM_SHOWWINDOW() \
  AFX_MSG_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(call.wParam), static_cast<UINT>(call.lParam)); return TRUE;)
// The handler answers by changing the structure in place; there is no result to return.
#define ON_WM_GETMINMAXINFO() \
  AFX_MSG_ENTRY(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(call.lParam)); return TRUE;)
// wParam is passed on unmasked. The system uses its low four bits, so a handler compares nID &
// 0xFFF0: 0xF012 becomes 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() \
  AFX_MSG_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(call.wParam), call.lParam); return TRUE;)
// The position is sign-extended before it becomes a UINT, so 0xFFFF arrives as 0xFFFFFFFF and
// reads as -1 once cast to int. Only 16 bits travel in the message; larger ranges need
// GetScrollInfo. lParam is null when the window's own scroll bar sent it.
#define AFX_SCROLL_ENTRY(msg, fn)                                                                   \
  AFX_MSG_ENTRY(msg, self->fn(LOWORD(call.wParam), static_cast<UINT>(static_cast<short>(HIWORD(call.wParam))), \
                              CWnd::ScrollBarFromHandle(reinterpret_cast<HWND>(call.lParam)));         \
                return TRUE;)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
#define ON_WM_DRAWITEM()                                                                                     \
  AFX_MSG_ENTRY(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(call.wParam),                                \
                                              reinterpret_cast<LPDRAWITEMSTRUCT>(call.lParam));              \
                call.lResult = TRUE; return TRUE;)
// The handler reports the size by filling in the structure; TRUE only says that this was done.
#define ON_WM_MEASUREITEM()                                                                                  \
  AFX_MSG_ENTRY(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(call.wParam),                          \
                                                    reinterpret_cast<LPMEASUREITEMSTRUCT>(call.lParam));     \
                call.lResult = TRUE; return TRUE;)
// The low word tells how the window is activated or deactivated, and the high word is nonzero when
// it is minimised. The other window may be null.
#define ON_WM_ACTIVATE()                                                                                \
  AFX_MSG_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(call.wParam),                                     \
                                              CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)),   \
                                              HIWORD(call.wParam) != 0);                               \
                return TRUE;)
// The low word of lParam is the hit-test code and the high word the mouse message that caused
// this. A TRUE result stops further cursor handling, so the handler must have set a cursor.
#define ON_WM_SETCURSOR()                                                                                  \
  AFX_MSG_ENTRY(WM_SETCURSOR, call.lResult = self->OnSetCursor(                                           \
                                  CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)),                   \
                                  LOWORD(call.lParam), HIWORD(call.lParam));                               \
                return TRUE;)
// The low word is the position of the item that opens the menu; a nonzero high word means the
// window (system) menu.
#define ON_WM_INITMENUPOPUP()                                                                      \
  AFX_MSG_ENTRY(WM_INITMENUPOPUP, self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(call.wParam)), \
                                                        LOWORD(call.lParam), HIWORD(call.lParam) != 0); \
                return TRUE;)
#define ON_WM_GETDLGCODE() AFX_MSG_ENTRY(WM_GETDLGCODE, call.lResult = self->OnGetDlgCode(); return TRUE;)
#define ON_WM_WINDOWPOSCHANGED() \
  AFX_MSG_ENTRY(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(call.lParam)); return TRUE;)
// Comes before the change is applied, so edits to the structure alter the new size or place; in
// ON_WM_WINDOWPOSCHANGED they come too late.
#define ON_WM_WINDOWPOSCHANGING() \
  AFX_MSG_ENTRY(WM_WINDOWPOSCHANGING, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(call.lParam)); return TRUE;)
// lParam is the window gaining the capture, null when the capture is simply released.
#define ON_WM_CAPTURECHANGED() \
  AFX_MSG_ENTRY(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam))); return TRUE;)
#define ON_WM_ENABLE() AFX_MSG_ENTRY(WM_ENABLE, self->OnEnable(static_cast<BOOL>(call.wParam)); return TRUE;)
// A result of 0 refuses to let the session end.
#define ON_WM_QUERYENDSESSION() AFX_MSG_ENTRY(WM_QUERYENDSESSION, call.lResult = self->OnQueryEndSession(); return TRUE;)
#define ON_WM_ENDSESSION() AFX_MSG_ENTRY(WM_ENDSESSION, self->OnEndSession(static_cast<BOOL>(call.wParam)); return TRUE;)
// The point is in screen coordinates and can be negative with several monitors. The result is an
// HT code, on which later mouse messages depend.
#define ON_WM_NCHITTEST() AFX_MSG_ENTRY(WM_NCHITTEST, call.lResult = self->OnNcHitTest(CPoint(call.lParam)); return TRUE;)

// ---- Messages a control handles for itself when its parent reflects them.
#define ON_WM_CTLCOLOR_REFLECT()                                                                      \
  {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, AfxSig_msg,                                                \
   AFX_MSG_THUNK(HBRUSH b = self->CtlColor(AfxDCFromHandle(reinterpret_cast<HDC>(call.wParam)),         \
                                           static_cast<UINT>(call.lParam));                             \
                 call.lResult = reinterpret_cast<LRESULT>(b); return b != nullptr;),                    \
   nullptr},
// The control draws itself, so DrawItem is given no control id, unlike OnDrawItem in the parent.
#define ON_WM_DRAWITEM_REFLECT()                                                            \
  {WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0, AfxSig_msg,                                      \
   AFX_MSG_THUNK(self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(call.lParam));            \
                 call.lResult = TRUE; return TRUE;),                                         \
   nullptr},
#define ON_WM_MEASUREITEM_REFLECT()                                                         \
  {WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0, AfxSig_msg,                                   \
   AFX_MSG_THUNK(self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(call.lParam));      \
                 call.lResult = TRUE; return TRUE;),                                         \
   nullptr},
// Same unpacking as AFX_SCROLL_ENTRY but without a scroll bar argument, as the handler's own
// object is the scroll bar.
#define AFX_SCROLL_REFLECT_ENTRY(msg, fn)                                                        \
  {WM_REFLECT_BASE + msg, 0, 0, 0, AfxSig_msg,                                                   \
   AFX_MSG_THUNK(self->fn(LOWORD(call.wParam), static_cast<UINT>(static_cast<short>(HIWORD(call.wParam)))); \
                 return TRUE;),                                                                   \
   nullptr},
#define ON_WM_HSCROLL_REFLECT() AFX_SCROLL_REFLECT_ENTRY(WM_HSCROLL, HScroll)
#define ON_WM_VSCROLL_REFLECT() AFX_SCROLL_REFLECT_ENTRY(WM_VSCROLL, VScroll)

// ---- User and registered messages.
#define ON_MESSAGE(message, memberFxn)                                                               \
  {message, 0, 0, 0, AfxSig_msg,                                                                    \
   AFX_MSG_THUNK(call.lResult = self->memberFxn(call.wParam, call.lParam); return TRUE;), nullptr},
// RegisterWindowMessage hands out its number at run time, so the row stores the variable's
// address, and 0xC000, the bottom of the registered range, only marks the row. The number must be
// read through the pointer at each search. The variable must be a UINT that lives as long as the
// static table.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                           \
  {0xC000, 0, 0, 0, AfxSig_msg,                                                                     \
   AFX_MSG_THUNK(call.lResult = self->memberFxn(call.wParam, call.lParam); return TRUE;),           \
   &(nMessageVariable)},
// Thread messages (a CWinThread's map): the handler returns nothing.
#define ON_THREAD_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_msg, AFX_MSG_THUNK(self->memberFxn(call.wParam, call.lParam); return TRUE;), nullptr},
// Uses the same 0xC000 mark and variable address as ON_REGISTERED_MESSAGE, but leaves lResult
// alone.
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn)                                  \
  {0xC000, 0, 0, 0, AfxSig_msg, AFX_MSG_THUNK(self->memberFxn(call.wParam, call.lParam); return TRUE;), \
   &(nMessageVariable)},

// ---- Commands and control notifications.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_cmd, AFX_MSG_THUNK(self->memberFxn(); return TRUE;), nullptr},
// Both ends belong to the range, and the handler receives the id that arrived so that one function
// can serve them all.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                     \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_cmd,            \
   AFX_MSG_THUNK(self->memberFxn(call.nID); return TRUE;), nullptr},
// The handler returns FALSE to let the command go on to the next handler.
#define ON_COMMAND_EX(id, memberFxn)                                                                \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_cmd,                \
   AFX_MSG_THUNK(return self->memberFxn(call.nID);), nullptr},
// Joins the range form with a handler that decides: its return value is passed on as the handled
// flag.
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn)                                                  \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_cmd,            \
   AFX_MSG_THUNK(return self->memberFxn(call.nID);), nullptr},
// The name ui in the argument is not defined here; it is the local variable declared by
// ON_UPDATE_COMMAND_UI_RANGE_, so that name must match in all three macros.
#define ON_UPDATE_COMMAND_UI(id, memberFxn) ON_UPDATE_COMMAND_UI_RANGE_(id, id, self->memberFxn(ui))
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) ON_UPDATE_COMMAND_UI_RANGE_(id, idLast, self->memberFxn(ui))
// The handler call is wrapped in a lambda and given to AfxCallUpdateHandler together with the
// CCmdUI; that function's answer, not a fixed TRUE, decides whether the request counts as handled.
#define ON_UPDATE_COMMAND_UI_RANGE_(id, idLast, callExpr)                                                    \
  {WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id), static_cast<UINT>(idLast),     \
   AfxSig_cmdui, AFX_MSG_THUNK(CCmdUI* ui = static_cast<CCmdUI*>(call.pExtra); return AfxCallUpdateHandler(ui, [&] { callExpr; });), \
   nullptr},
// Shares WM_COMMAND and AfxSig_cmd with ON_COMMAND; only the code differs. Codes are reused
// between kinds of control (LBN_SELCHANGE and CBN_SELCHANGE are both 1), so a code has meaning
// only together with its id.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                                 \
  {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_cmd,       \
   AFX_MSG_THUNK(self->memberFxn(); return TRUE;), nullptr},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn)                                                   \
  {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_cmd,   \
   AFX_MSG_THUNK(self->memberFxn(call.nID); return TRUE;), nullptr},
// Ids are 0 because the control itself receives the notification. Returning TRUE marks it as
// handled; ON_CONTROL_REFLECT_EX leaves that choice to the handler.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn)                                        \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, AfxSig_cmd,        \
   AFX_MSG_THUNK(self->memberFxn(); return TRUE;), nullptr},
// The handler returns FALSE to let the parent handle the notification as well.
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn)                                     \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, AfxSig_cmd,        \
   AFX_MSG_THUNK(return self->memberFxn();), nullptr},

// BN_CLICKED is 0, the same as CN_COMMAND, so this yields the same row as ON_COMMAND for that id
// and also answers a menu command with it.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
// Buttons send focus notifications only when they have the BS_NOTIFY style.
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// Sent before the edit control shows the altered text; EN_CHANGE follows once it has been drawn.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// At this point the edit part of the combo box may still show the old text, so the handler should
// read the selected item from the list.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
// List boxes send this, like the double-click and cancel notifications, only with the LBS_NOTIFY
// style.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
// Static controls send clicks only with the SS_NOTIFY style.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// ---- WM_NOTIFY notifications: handlers take (NMHDR*, LRESULT*); range and _EX forms get the id.
#define AFX_NOTIFY_ENTRY(msg, code, id, idLast, ...)                                              \
  {msg, static_cast<UINT>(static_cast<WORD>(code)), static_cast<UINT>(id), static_cast<UINT>(idLast), \
   AfxSig_notify,                                                                                \
   AFX_MSG_THUNK(auto* n = static_cast<AFX_NOTIFY*>(call.pExtra); __VA_ARGS__), nullptr},
// Codes for WM_NOTIFY are mostly negative and the row keeps their low 16 bits: NM_CLICK, -2, is
// stored as 0xFFFE. The search must cut the incoming code in the same way or nothing will match.
#define ON_NOTIFY(wNotifyCode, id, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_NOTIFY, wNotifyCode, id, id, self->memberFxn(n->pNMHDR, n->pResult); return TRUE;)
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_NOTIFY, wNotifyCode, id, idLast, self->memberFxn(call.nID, n->pNMHDR, n->pResult); return TRUE;)
// A handler returning FALSE lets the search go on, so it should set *pResult only when it means to
// answer.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_NOTIFY, wNotifyCode, id, id, return self->memberFxn(call.nID, n->pNMHDR, n->pResult);)
#define ON_NOTIFY_EX_RANGE(wNotifyCode, id, idLast, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_NOTIFY, wNotifyCode, id, idLast, return self->memberFxn(call.nID, n->pNMHDR, n->pResult);)
// The ids are 0, as in the other reflected entries, since the control handles its own
// notification.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, wNotifyCode, 0, 0, self->memberFxn(n->pNMHDR, n->pResult); return TRUE;)
// Unlike ON_NOTIFY_EX, this passes no id: the handler takes only the NMHDR and the result slot.
// Returning FALSE leaves the notification unhandled by the control.
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn) \
  AFX_NOTIFY_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, wNotifyCode, 0, 0, return self->memberFxn(n->pNMHDR, n->pResult);)
