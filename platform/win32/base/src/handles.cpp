#include "win32/handles.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win32 {
namespace {

// Values below this are never handed out: user32 takes (COLOR_xxx + 1) in place of a brush
// handle, so small values must not name real objects.
constexpr DWORD kFirstValue = 0x100;

struct Table {
  std::shared_mutex lock;  // lookups (every read and write of a handle) share it
  std::unordered_map<DWORD, std::shared_ptr<KernelObject>> objects;
  DWORD next = kFirstValue;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: handles may be closed during static teardown
  return *t;
}

// Values are multiples of 4 from kFirstValue below 2^30, like the system's; pseudo-handles
// (-1, -2, ...) and INVALID_HANDLE_VALUE are never produced.
DWORD NextValue(Table& t) {
  for (;;) {
    DWORD v = t.next;
    t.next = (t.next + 4) & 0x3FFFFFFCu;
    if (t.next < kFirstValue) t.next = kFirstValue;
    if (!t.objects.count(v)) return v;
  }
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj, bool /*inheritable*/) {
  Table& t = table();
  std::lock_guard g(t.lock);
  DWORD v = NextValue(t);
  t.objects.emplace(v, std::move(obj));
  return ULongToHandle(v);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  Table& t = table();
  std::shared_lock g(t.lock);
  auto it = t.objects.find(HandleToULong(h));
  if (it == t.objects.end() || reinterpret_cast<ULONG_PTR>(h) > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE h) {
  Table& t = table();
  std::shared_ptr<KernelObject> obj;
  {
    std::lock_guard g(t.lock);
    auto it = t.objects.find(HandleToULong(h));
    if (it == t.objects.end() || reinterpret_cast<ULONG_PTR>(h) > 0xFFFFFFFFu) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    obj = std::move(it->second);
    t.objects.erase(it);
  }
  return obj;
}

std::size_t HandleCount() {
  Table& t = table();
  std::shared_lock g(t.lock);
  return t.objects.size();
}

}  // namespace win32

BOOL CloseHandle(HANDLE h) {
  auto obj = win32::RemoveHandle(h);
  if (!obj) return FALSE;
  obj->OnHandleClosed();  // outside the table lock: it may wake waiters or close descriptors
  return TRUE;
}
