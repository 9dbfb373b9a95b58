// OLE drag and drop: drop targets registered per window and the modal drag loop.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "com/ole2.h"
#include "ole_internal.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

struct DropRegistry {
  std::mutex lock;
  std::map<HWND, IDropTarget*> targets;  // counted
};

DropRegistry& Drops() {
  static auto* r = new DropRegistry;
  return *r;
}

// Registrations of windows that no longer exist are let go (their owners never revoked them).
void DropForgetDeadWindows() {
  std::vector<IDropTarget*> gone;
  {
    auto& r = Drops();
    std::lock_guard g(r.lock);
    for (auto it = r.targets.begin(); it != r.targets.end();) {
      if (IsWindow(it->first)) {
        ++it;
      } else {
        gone.push_back(it->second);
        it = r.targets.erase(it);
      }
    }
  }
  for (IDropTarget* t : gone) t->Release();
}

// The registered target of `h` or of its nearest ancestor, counted for the caller.
IDropTarget* DropTargetAt(HWND h, HWND* owner) {
  auto& r = Drops();
  std::lock_guard g(r.lock);
  for (; h; h = GetParent(h)) {
    auto it = r.targets.find(h);
    if (it != r.targets.end()) {
      *owner = h;
      it->second->AddRef();
      return it->second;
    }
  }
  *owner = nullptr;
  return nullptr;
}

constexpr DWORD kDragButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
constexpr DWORD kDragEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

DWORD DragModifierKeys() {
  DWORD k = 0;
  if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) k |= MK_ALT;
  return k;
}

DWORD DragButtonOf(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_NCLBUTTONDBLCLK:
      return MK_LBUTTON;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP: case WM_NCRBUTTONDBLCLK:
      return MK_RBUTTON;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONUP: case WM_NCMBUTTONDBLCLK:
      return MK_MBUTTON;
    default:
      return 0;
  }
}

bool DragIsButtonUp(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_NCLBUTTONUP ||
         msg == WM_NCRBUTTONUP || msg == WM_NCMBUTTONUP;
}

bool DragIsMouseMessage(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}

// One drag: the target under the pointer and the effect it answered last.
class DragSession {
 public:
  DragSession(IDataObject* data, IDropSource* source, DWORD ok) : data_(data), source_(source), ok_(ok) {}
  ~DragSession() {
    if (target_) target_->Release();
  }

  // Follows the pointer to `pt` with `keys`: leaves the old target and enters a new one, or asks
  // the same target again; then lets the source show feedback.
  void Track(POINT pt, DWORD keys) {
    pt_ = pt;
    HWND owner = nullptr;
    IDropTarget* t = DropTargetAt(WindowFromPoint(pt), &owner);
    const POINTL at{pt.x, pt.y};
    if (owner != targetWindow_) {
      Leave();
      targetWindow_ = owner;
      target_ = t;
      if (target_) {
        DWORD e = ok_;
        if (FAILED(target_->DragEnter(data_, keys, at, &e))) {
          // A target that refuses to enter is not asked again until the pointer comes back.
          target_->Release();
          target_ = nullptr;
          e = DROPEFFECT_NONE;
        }
        effect_ = e & (ok_ | DROPEFFECT_SCROLL);
      }
    } else {
      if (t) t->Release();
      if (target_) {
        DWORD e = ok_;
        if (FAILED(target_->DragOver(keys, at, &e))) e = DROPEFFECT_NONE;
        effect_ = e & (ok_ | DROPEFFECT_SCROLL);
      }
    }
    if (source_->GiveFeedback(effect_) == DRAGDROP_S_USEDEFAULTCURSORS)
      SetCursor(LoadCursorW(nullptr, (effect_ & kDragEffects) ? IDC_ARROW : IDC_NO));
  }

  void Leave() {
    if (target_) {
      target_->DragLeave();
      target_->Release();
      target_ = nullptr;
    }
    targetWindow_ = nullptr;
    effect_ = DROPEFFECT_NONE;
  }

  // The target drops only when its last answer allowed an effect; otherwise it is left.
  DWORD Drop(DWORD keys) {
    if (!target_ || !(effect_ & kDragEffects)) {
      Leave();
      return DROPEFFECT_NONE;
    }
    DWORD e = ok_;
    const HRESULT hr = target_->Drop(data_, keys, POINTL{pt_.x, pt_.y}, &e);
    target_->Release();
    target_ = nullptr;
    targetWindow_ = nullptr;
    return FAILED(hr) ? DROPEFFECT_NONE : (e & ok_);
  }

 private:
  IDataObject* data_;
  IDropSource* source_;
  DWORD ok_;
  HWND targetWindow_ = nullptr;
  IDropTarget* target_ = nullptr;
  DWORD effect_ = DROPEFFECT_NONE;
  POINT pt_{};
};

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget) {
  if (!com::ole_detail::ThreadInitialized()) return CO_E_NOTINITIALIZED;
  if (!pDropTarget) return E_INVALIDARG;
  if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  DropForgetDeadWindows();
  auto& r = Drops();
  std::lock_guard g(r.lock);
  if (r.targets.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
  pDropTarget->AddRef();
  r.targets[hwnd] = pDropTarget;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* t = nullptr;
  {
    auto& r = Drops();
    std::lock_guard g(r.lock);
    auto it = r.targets.find(hwnd);
    if (it == r.targets.end()) return hwnd && IsWindow(hwnd) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
    t = it->second;
    r.targets.erase(it);
  }
  t->Release();
  return S_OK;
}

HRESULT DoDragDrop(IDataObject* pDataObj, IDropSource* pDropSource, DWORD dwOKEffects, DWORD* pdwEffect) {
  if (!pDataObj || !pDropSource || !pdwEffect) return E_INVALIDARG;
  *pdwEffect = DROPEFFECT_NONE;
  DropForgetDeadWindows();

  // The drag starts where the message that started it happened, with the button held then. The
  // button's release may already be queued, so a drag without a button known held is a drag with
  // the left one, ended by whichever button goes up first.
  const DWORD startPos = GetMessagePos();
  POINT pt{static_cast<SHORT>(LOWORD(startPos)), static_cast<SHORT>(HIWORD(startPos))};
  DWORD buttons = 0;
  if (GetKeyState(VK_LBUTTON) < 0) buttons |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) buttons |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) buttons |= MK_MBUTTON;
  bool assumedButton = false;
  if (!buttons) {
    buttons = MK_LBUTTON;
    assumedButton = true;
  }

  HWND track = com::ole_detail::CreateHiddenWindow(u"VeldraDragTrack", DefWindowProcW);
  if (!track) return E_OUTOFMEMORY;
  SetCapture(track);

  pDataObj->AddRef();
  pDropSource->AddRef();
  HRESULT result = DRAGDROP_S_CANCEL;
  {
    DragSession session(pDataObj, pDropSource, dwOKEffects);
    DWORD keys = buttons | DragModifierKeys();
    HRESULT hr = pDropSource->QueryContinueDrag(FALSE, keys);
    if (hr == S_OK) session.Track(pt, keys);
    while (hr == S_OK) {
      if (GetCapture() != track) {  // someone took the mouse away
        hr = DRAGDROP_S_CANCEL;
        break;
      }
      MSG msg{};
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        hr = DRAGDROP_S_CANCEL;
        break;
      }
      bool escape = false;
      bool moved = false;
      if (DragIsMouseMessage(msg.message)) {
        moved = msg.pt.x != pt.x || msg.pt.y != pt.y;
        pt = msg.pt;
        if (const DWORD b = DragButtonOf(msg.message)) {
          if (!DragIsButtonUp(msg.message)) {
            buttons |= b;
          } else {
            buttons &= ~(assumedButton ? MK_LBUTTON | b : b);
            assumedButton = false;
          }
        }
      } else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        escape = (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE;
      } else {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        continue;
      }
      const DWORD now = buttons | DragModifierKeys();
      hr = pDropSource->QueryContinueDrag(escape ? TRUE : FALSE, now);
      if (hr == S_OK && (moved || now != keys)) session.Track(pt, now);
      keys = now;
    }
    if (hr == DRAGDROP_S_DROP) {
      *pdwEffect = session.Drop(keys);
      result = DRAGDROP_S_DROP;
    } else {
      session.Leave();
      result = FAILED(hr) ? hr : DRAGDROP_S_CANCEL;
    }
  }
  pDropSource->Release();
  pDataObj->Release();
  if (GetCapture() == track) ReleaseCapture();
  DestroyWindow(track);
  return result;
}
