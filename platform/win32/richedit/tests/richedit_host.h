// A host window for rich edit tests: a frameless popup at the screen origin holding one control,
// recording the WM_COMMAND and WM_NOTIFY traffic with the ranges the records carry, and letting
// a test answer WM_NOTIFY.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/clipboard.h"
#include "win32/edit.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/richedit.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace retest {

// One recorded notification. Fields that the code does not carry keep their defaults, so a range
// of {-1, -1} means that no range came with it.
struct Note {
  UINT code;
  CHARRANGE chrg{-1, -1};  // EN_SELCHANGE, EN_LINK, EN_PROTECTED
  UINT msg = 0;            // the mouse or edit message of EN_LINK / EN_PROTECTED
  LONG height = 0;         // EN_REQUESTRESIZE
  LONG width = 0;          // EN_REQUESTRESIZE
};

// The log lives in a function-local static, so the window procedure, which has no pointer to the
// fixture, and the test body share it. It grows until cleared; SetUp empties it before each test.
inline std::vector<Note>& Notes() {
  static std::vector<Note> n;
  return n;
}
// The reply to WM_NOTIFY. While it is empty the host returns 0, which leaves the control to its
// default handling.
inline std::function<LRESULT(NMHDR*)>& Answer() {
  static std::function<LRESULT(NMHDR*)> f;
  return f;
}

// NMHDR is the first member of each notification record, so one pointer serves for all of them,
// but code must be checked before casting to the larger type.
inline LRESULT CALLBACK RichHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    Notes().push_back({HIWORD(w)});
    return 0;
  }
  if (m == WM_NOTIFY) {
    auto* n = reinterpret_cast<NMHDR*>(l);
    Note note{n->code};
    if (n->code == EN_SELCHANGE) note.chrg = reinterpret_cast<SELCHANGE*>(n)->chrg;
    if (n->code == EN_LINK) {
      note.chrg = reinterpret_cast<ENLINK*>(n)->chrg;
      note.msg = reinterpret_cast<ENLINK*>(n)->msg;
    }
    if (n->code == EN_PROTECTED) {
      note.chrg = reinterpret_cast<ENPROTECTED*>(n)->chrg;
      note.msg = reinterpret_cast<ENPROTECTED*>(n)->msg;
    }
    if (n->code == EN_REQUESTRESIZE) {
      const RECT& r = reinterpret_cast<REQRESIZE*>(n)->rc;
      note.height = r.bottom - r.top;
      note.width = r.right - r.left;
    }
    // Recorded before the answer runs, so an answer function already finds its own notification at
    // the back of Notes().
    Notes().push_back(note);
    return Answer() ? Answer()(n) : 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class RichEditTest : public ::testing::Test {
 protected:
  // Input, clipboard, notes and answer are process-wide, so they are reset first and nothing leaks
  // in from an earlier test. The class must be registered before the host window can be created.
  void SetUp() override {
    win32::ResetInputState();
    win32::ResetClipboard();
    Notes().clear();
    Answer() = nullptr;
    ASSERT_TRUE(win32::InitRichEdit());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RichHostProc;
    wc.lpszClassName = u"RichTestHost";
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, u"RichTestHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    oldFixed_ = SetFixedFontMetrics(true);
  }
  void TearDown() override {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(host_);
    UnregisterClassW(u"RichTestHost", nullptr);
    Answer() = nullptr;
    win32::PumpUntilIdle();
    win32::ResetInputState();
    win32::ResetClipboard();
    SetFixedFontMetrics(oldFixed_);
  }
  // A control whose default format is 12 pt (16 pixels): with fixed metrics every character is
  // 8 pixels wide and every line 16 high.
  HWND Make(DWORD style = ES_MULTILINE, RECT r = {0, 0, 200, 100}, const char16_t* cls = RICHEDIT_CLASSW) {
    HWND h = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, host_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(7)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_SIZE | CFM_FACE;
    // Heights are in twips, 20 to the point: 240 / 20 = 12.
    cf.yHeight = 240;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), cf.szFaceName);
    SendMessageW(h, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    return h;
  }
  // Reads the whole text as UTF-16 (code page 1200). The buffer has one extra unit for the
  // terminator, and the range {0, -1} means up to the end; the returned count then trims the
  // string. Paragraph breaks come back as a single \r.
  static std::u16string Text(HWND h) {
    GETTEXTLENGTHEX gl{GTL_DEFAULT, 1200};
    const auto n = SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    TEXTRANGEW tr{{0, -1}, s.data()};
    s.resize(static_cast<size_t>(SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr))));
    return s;
  }
  // cpMin is the lower end whichever way the selection was made, so this does not tell on which
  // side the caret is.
  static CHARRANGE Sel(HWND h) {
    CHARRANGE r{};
    SendMessageW(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // Equal a and b leave an empty selection, that is, a caret at a.
  static void Select(HWND h, LONG a, LONG b) {
    CHARRANGE r{a, b};
    SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  }
  static void Replace(HWND h, const char16_t* s, bool undo = true) {
    SendMessageW(h, EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(s));
  }
  // The format is read through the selection, so the call leaves [a, b) selected. A test that
  // needs another selection afterwards must set it again.
  static CHARFORMAT2W FormatOf(HWND h, LONG a, LONG b) {
    Select(h, a, b);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return cf;
  }
  // The members cf's mask names applied to [a, b).
  static void ApplyFormat(HWND h, LONG a, LONG b, CHARFORMAT2W cf) {
    Select(h, a, b);
    cf.cbSize = sizeof cf;
    SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  }
  // The mask names the bits to change and effects their new values, so a bit in mask but not in
  // effects is switched off; bits outside the mask stay as they are.
  static void SetEffects(HWND h, LONG a, LONG b, DWORD mask, DWORD effects) {
    CHARFORMAT2W cf{};
    cf.dwMask = mask;
    cf.dwEffects = effects;
    ApplyFormat(h, a, b, cf);
  }

 public:
  // Client coordinates of the character's top left corner. Public because free helper functions
  // outside the fixture call it too.
  static POINTL Pos(HWND h, LONG cp) {
    POINTL p{};
    SendMessageW(h, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), cp);
    return p;
  }
 protected:
  static std::vector<UINT> Codes() {
    std::vector<UINT> c;
    for (const Note& n : Notes()) c.push_back(n.code);
    return c;
  }
  HWND host_ = nullptr;
  bool oldFixed_ = false;
};

// Streams: a byte string read by EM_STREAMIN and one filled by EM_STREAMOUT, in small chunks so
// that the chunking is exercised.
struct StreamBuffer {
  std::string data;
  size_t pos = 0;
  // When not 0, ReadChunk returns it at once, so the stream fails before any byte is delivered.
  DWORD failWith = 0;
};
inline DWORD CALLBACK ReadChunk(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* got) {
  auto* s = reinterpret_cast<StreamBuffer*>(cookie);
  if (s->failWith) return s->failWith;
  // The smallest of the room offered, the bytes left and 7. A string of 16 bytes arrives as 7, 7
  // and 2; the next call yields 0, which ends the stream.
  const size_t n = std::min<size_t>({static_cast<size_t>(cb), s->data.size() - s->pos, 7});
  std::memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  *got = static_cast<LONG>(n);
  return 0;
}
inline DWORD CALLBACK WriteChunk(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* wrote) {
  auto* s = reinterpret_cast<StreamBuffer*>(cookie);
  s->data.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(cb));
  *wrote = cb;
  return 0;
}
// The standard output of a shell command of a judge; the command must succeed.
inline std::string RunTool(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  return out;
}

// The buffer and the EDITSTREAM can live on the stack because the control calls ReadChunk within
// SendMessageW. The control puts the callback's error in dwError, which is how failWith gets back
// to the caller.
inline LRESULT StreamIn(HWND h, WPARAM format, const std::string& bytes, DWORD* error = nullptr) {
  StreamBuffer b{bytes};
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&b), 0, ReadChunk};
  const LRESULT r = SendMessageW(h, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&es));
  if (error) *error = es.dwError;
  return r;
}
inline std::string StreamOut(HWND h, WPARAM format) {
  StreamBuffer b;
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&b), 0, WriteChunk};
  SendMessageW(h, EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&es));
  return b.data;
}

}  // namespace retest
