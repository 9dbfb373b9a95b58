#include "win32/debug_output.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ansi_codec.h"
#include "win32/utf.h"

namespace {

struct Sink {
  std::mutex lock;
  win32::DebugOutputSink sink;
};

Sink& state() {
  static Sink* s = new Sink;
  return *s;
}

void Emit(const std::string& text) {
  Sink& s = state();
  std::lock_guard g(s.lock);
  if (s.sink) {
    s.sink(text);
    return;
  }
  const char* mode = std::getenv("VELDRA_DEBUG_OUTPUT");
  if (mode && std::strcmp(mode, "stderr") == 0) {
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
  }
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text) Emit(win32::Utf16ToUtf8(win32::mod::AnsiToWide(text)));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) Emit(win32::Utf16ToUtf8(text));
}

namespace win32 {
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  Sink& s = state();
  std::lock_guard g(s.lock);
  std::swap(s.sink, sink);
  return sink;
}
}  // namespace win32
