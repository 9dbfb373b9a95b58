/*
 * Passes debugger text as UTF-8 to one process-wide sink, or to standard error when no sink is set
 * and the environment asks for it. The public calls first check for a listener, then Emit picks
 * the target under the lock. A sink runs with that lock held, so it must not send debug text or
 * swap sinks itself.
 */
#include "win32/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ansi_codec.h"
#include "win32/utf.h"

namespace {

struct Sink {
  std::mutex lock;
  win32::DebugOutputSink sink;
  std::atomic<bool> installed{false};
};

// Never freed, so static destructors can still send text.
Sink& state() {
  static Sink* s = new Sink;
  return *s;
}

bool StderrWanted() {
  const char* mode = std::getenv("VELDRA_DEBUG_OUTPUT");
  return mode && std::strcmp(mode, "stderr") == 0;
}

void Emit(const std::string& text) {
  Sink& s = state();
  std::lock_guard g(s.lock);
  if (s.sink) {
    s.sink(text);
    return;
  }
  if (StderrWanted()) {
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
  }
}

// Whether anybody takes the text: the conversions are skipped when nobody does.
bool Listened() { return state().installed.load(std::memory_order_relaxed) || StderrWanted(); }

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text && Listened()) Emit(win32::Utf16ToUtf8(win32::mod::AnsiToWide(text)));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text && Listened()) Emit(win32::Utf16ToUtf8(text));
}

namespace win32 {
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  Sink& s = state();
  // Waits for a running sink call to end, so the returned sink is idle.
  std::lock_guard g(s.lock);
  std::swap(s.sink, sink);
  s.installed = static_cast<bool>(s.sink);
  return sink;
}
}  // namespace win32
