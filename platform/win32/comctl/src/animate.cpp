// The animation control: a clip's header and a frame counter driven by a timer.
#include "win32/animate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avi_header.h"
#include "comctl_internal.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/resources.h"

namespace win32::comctl {

namespace {

// Loads a clip from a resource or a file, keeps its parsed header and advances a frame number on a
// window timer. ACM_OPENW fills clip and sets open, which Play requires; Play stores the range and
// starts the timer, each WM_TIMER runs Tick, and Stop ends playback and tells the parent.
// GetAnimationState reads the result from outside.
constexpr UINT_PTR kAnimateTimer = 1;
constexpr std::uintmax_t kAnimateMaxFile = 64u << 20;

// The bytes of a clip: a resource of type "AVI" or a file.
bool AnimateLoad(HINSTANCE module, LPCWSTR name, std::vector<unsigned char>* out) {
  // An integer resource id is not a string pointer, so it must not reach MapPath. Given a module,
  // a string name means a resource too.
  if (IS_INTRESOURCE(name) || module) {
    const HMODULE m = module ? module : GetModuleHandleW(nullptr);
    HRSRC r = FindResourceW(m, name, u"AVI");
    if (!r) return false;
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(m, r)));
    const DWORD n = SizeofResource(m, r);
    if (!p || !n) return false;
    out->assign(p, p + n);
    return true;
  }
  // A file: its Windows path is mapped to this machine's.
  std::string native;
  if (!MapPath(name, native)) return false;
  std::error_code ec;
  const std::filesystem::path path{native};
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is sized from it; resources have no such limit.
  if (ec || size == 0 || size > kAnimateMaxFile) return false;
  std::ifstream in(path, std::ios::binary);
  out->resize(static_cast<std::size_t>(size));
  // A file that does not open, or yields fewer bytes than measured, fails here.
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size)));
}

class Animation : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

  bool open = false;
  AviHeader clip;
  int current = 0;

 private:
  void Stop() {
    KillTimer(hwnd_, kAnimateTimer);
    // ACN_STOP goes out only if a playback was running. The flag is cleared before the parent is
    // told, so an ACM_STOP sent from its handler does not notify again.
    if (!playing_) return;
    playing_ = false;
    SendCommandToParent(hwnd_, ACN_STOP);
  }
  BOOL Play(int repeat, int from, int to) {
    if (!open) return FALSE;
    const int last = static_cast<int>(clip.totalFrames) - 1;
    if (to == 0xFFFF) to = last;
    // Refused before Stop, so a bad range leaves a running playback alone. With 10 frames, last is
    // 9 and 0xFFFF has become 9.
    if (from < 0 || from > to || to > last) return FALSE;
    Stop();
    current = from;
    Redraw();
    if (from == to || repeat == 0) return TRUE;  // a seek: the frame shows, nothing plays
    from_ = from;
    to_ = to;
    repeats_ = repeat;
    playing_ = true;
    SendCommandToParent(hwnd_, ACN_START);
    // Whole milliseconds: 66667 microseconds give 66, and anything under 1000 is raised to 1.
    SetTimer(hwnd_, kAnimateTimer, std::max<UINT>(clip.microSecPerFrame / 1000, 1), nullptr);
    return TRUE;
  }
  void Tick() {
    if (!playing_) return;
    if (current < to_) {
      ++current;
    } else if (repeats_ < 0 || --repeats_ > 0) {
      current = from_;
    } else {
      Stop();
      return;
    }
    Redraw();
  }
  BOOL Open(HINSTANCE module, LPCWSTR name) {
    Stop();
    // The old clip is given up before the new one loads, so a failed open leaves the control
    // closed.
    open = false;
    current = 0;
    Redraw();
    if (!name) return TRUE;  // closing
    std::vector<unsigned char> bytes;
    AviHeader h;
    if (!AnimateLoad(module, name, &bytes) || !ReadAviHeader(bytes.data(), bytes.size(), &h) || h.totalFrames == 0)
      return FALSE;
    clip = h;
    open = true;
    if (!(Style() & ACS_CENTER))
      SetWindowPos(hwnd_, nullptr, 0, 0, static_cast<int>(std::min<std::uint32_t>(h.width, 32767)),
                   static_cast<int>(std::min<std::uint32_t>(h.height, 32767)), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (Style() & ACS_AUTOPLAY) Play(-1, 0, 0xFFFF);
    return TRUE;
  }

  bool playing_ = false;
  int from_ = 0, to_ = 0, repeats_ = 0;
};

LRESULT Animation::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case ACM_OPENW:
      return Open(reinterpret_cast<HINSTANCE>(wp), reinterpret_cast<LPCWSTR>(lp));
    case ACM_PLAY:
      // The words are unsigned, so an end of -1 packed by Animate_Play arrives as 0xFFFF, the last
      // frame.
      return Play(static_cast<int>(wp), LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
    case ACM_STOP:
      Stop();
      return TRUE;
    case ACM_ISPLAYING:
      return playing_ ? TRUE : FALSE;
    case WM_TIMER:
      if (wp == kAnimateTimer) {
        Tick();
        return 0;
      }
      return Control::Handle(msg, wp, lp);
    case WM_DESTROY:
      // Only the timer goes; the parent gets no ACN_STOP on destruction.
      KillTimer(hwnd_, kAnimateTimer);
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

}  // namespace

ControlClass AnimateClass() {
  return {ICC_ANIMATE_CLASS, ANIMATE_CLASSW, ControlProc<Animation>, 0};
}

}  // namespace win32::comctl

bool win32::GetAnimationState(HWND h, AnimationState* out) {
  auto* a = win32::comctl::ControlOf<win32::comctl::Animation>(h);
  // Without an open clip, out stays untouched.
  if (!a || !a->open || !out) return false;
  *out = {a->clip.totalFrames, a->clip.width, a->clip.height, a->clip.microSecPerFrame, a->current};
  return true;
}

BOOL Animate_Open(HWND h, LPCWSTR name) { return static_cast<BOOL>(SendMessageW(h, ACM_OPENW, 0, reinterpret_cast<LPARAM>(name))); }
BOOL Animate_Play(HWND h, int from, int to, int repeat) {
  return static_cast<BOOL>(SendMessageW(h, ACM_PLAY, static_cast<WPARAM>(repeat), MAKELPARAM(from, to)));
}
BOOL Animate_Stop(HWND h) { return static_cast<BOOL>(SendMessageW(h, ACM_STOP, 0, 0)); }
BOOL Animate_Close(HWND h) { return Animate_Open(h, nullptr); }
