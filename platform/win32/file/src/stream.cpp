/*
 * Handle-based reading, writing and flushing for any kernel object that offers a Stream. Each call
 * resolves the handle through LookupStream, keeps the object referenced while it works, and
 * forwards to the Stream.
 */
#include "win32/stream.h"

#include "win32/errors.h"
#include "win32/handles.h"

namespace {

// `s` points into the returned object, so the caller must hold the result while using it.
std::shared_ptr<win32::KernelObject> LookupStream(HANDLE h, win32::Stream*& s) {
  auto obj = win32::LookupHandle(h);
  s = obj ? obj->AsStream() : nullptr;
  if (obj && !s) SetLastError(ERROR_INVALID_HANDLE);
  return s ? obj : nullptr;
}

}  // namespace

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  win32::Stream* s;
  auto keep = LookupStream(h, s);
  // Cleared before the handle check, so a failed lookup reports zero bytes.
  if (read) *read = 0;
  if (!keep) return FALSE;
  if (!buffer && toRead) return win32::Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  BOOL ok = s->Read(buffer, toRead, &done, ov);
  // Copied out even on failure, so a partial count reaches the caller.
  if (read) *read = done;
  return ok;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  win32::Stream* s;
  auto keep = LookupStream(h, s);
  if (written) *written = 0;
  if (!keep) return FALSE;
  if (!buffer && toWrite) return win32::Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  BOOL ok = s->Write(buffer, toWrite, &done, ov);
  if (written) *written = done;
  return ok;
}

BOOL FlushFileBuffers(HANDLE h) {
  win32::Stream* s;
  auto keep = LookupStream(h, s);
  if (!keep) return FALSE;
  return s->Flush();
}
