// The serving side of running objects: the table of registrations, one listening socket per
// registration with a thread accepting on it, one thread per connection reading calls, and the
// hand-over of each call to the object's apartment.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/rot.h"
#include "rot_wire.h"
#include "win32/message.h"
#include "win32/thread.h"
#include "win32/window.h"

namespace com::rot {

namespace {

struct RotConnection {
  int fd = -1;
  bool executing = false;  // a call of this connection is running in the apartment
  int answered = -1;       // the apartment sent the current call's answer: 1, or failed to: 0
  std::thread thread;
};

struct RotEntry {
  DWORD cookie = 0;
  CLSID clsid{};
  IUnknown* unk = nullptr;
  IDispatch* disp = nullptr;
  bool strong = true;
  HWND window = nullptr;  // the apartment's call window; null for a multithreaded apartment
  DWORD thread = 0;
  std::string socketPath;
  int listenFd = -1;
  int lockFd = -1;
  std::thread listener;

  std::mutex lock;
  std::condition_variable cv;
  bool active = true;
  std::list<std::shared_ptr<RotConnection>> connections;
};

// One call handed to a single-threaded apartment; guarded by its entry's lock.
struct RotCall {
  std::shared_ptr<RotEntry> entry;
  std::shared_ptr<RotConnection> connection;
  std::function<void(RotEntry&)> work;
  bool started = false;
  bool done = false;
};

struct RotTable {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<RotEntry>> entries;
  DWORD nextCookie = 1;
};

// Never destroyed: threads of registrations that were never revoked may run until the end.
RotTable& Rot() {
  static RotTable* t = new RotTable;
  return *t;
}

constexpr UINT kRotCallMessage = WM_USER + 0x152;
constexpr const char16_t* kRotWindowClass = u"VeldraRunningObjectCalls";

void RotRunCall(const std::shared_ptr<RotCall>& call) {
  RotEntry& e = *call->entry;
  {
    std::lock_guard g(e.lock);
    if (!e.active) {
      call->done = true;
      e.cv.notify_all();
      return;
    }
    call->started = true;
    call->connection->executing = true;
  }
  call->work(e);
  std::lock_guard g(e.lock);
  call->connection->executing = false;
  call->done = true;
  e.cv.notify_all();
}

LRESULT CALLBACK RotWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRotCallMessage) {
    std::unique_ptr<std::shared_ptr<RotCall>> call(reinterpret_cast<std::shared_ptr<RotCall>*>(lParam));
    RotRunCall(*call);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND RotMakeWindow() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RotWindowProc;
    wc.lpszClassName = kRotWindowClass;
    RegisterClassW(&wc);
  });
  return CreateWindowExW(0, kRotWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         nullptr);
}

// Runs `work` in the object's apartment and waits for it. False when the registration was
// revoked before the call could start.
bool RotInApartment(const std::shared_ptr<RotEntry>& e, const std::shared_ptr<RotConnection>& c,
                    std::function<void(RotEntry&)> work) {
  auto call = std::make_shared<RotCall>();
  call->entry = e;
  call->connection = c;
  call->work = std::move(work);
  if (!e->window) {
    RotRunCall(call);  // multithreaded apartment: right here
    return call->started;
  }
  auto* posted = new std::shared_ptr<RotCall>(call);
  if (!PostMessageW(e->window, kRotCallMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
    return false;
  }
  std::unique_lock g(e->lock);
  e->cv.wait(g, [&] { return call->done || (!e->active && !call->started); });
  return call->started;
}

// --- one request ----------------------------------------------------------------------------

struct RotArg {
  VARIANT value;
  VARTYPE refType = VT_EMPTY;  // by reference: the type pointed at
  RotArg() { VariantInit(&value); }
  ~RotArg() { VariantClear(&value); }
  RotArg(const RotArg&) = delete;
  RotArg& operator=(const RotArg&) = delete;
};

// The answer leaves from the apartment, before the call's thread goes on: an object that ends
// its program in a call (revoke, quit) still answers it.
void RotAnswerInApartment(RotConnection& c, const std::string& reply) {
  c.answered = RotWriteFrame(c.fd, reply) ? 1 : 0;
}

// GetIDsOfNames: the reply, or empty for bytes that do not parse.
std::string RotServeNames(const std::shared_ptr<RotEntry>& e, const std::shared_ptr<RotConnection>& c,
                          RotReader& r) {
  std::uint32_t lcid, count;
  if (!r.U32(lcid) || !r.U32(count) || count == 0 || count > kRotMaxNames) return {};
  std::vector<BSTR> names(count, nullptr);
  bool ok = true;
  for (auto& n : names) ok = ok && r.Bstr(n);
  for (auto& n : names)
    if (ok && !n) n = SysAllocString(u"");
  std::string reply;
  if (ok && r.AtEnd()) {
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    auto answer = [&](HRESULT hr) {
      RotWriter w;
      w.U8(kRotNamesReply);
      w.I32(hr);
      w.U32(count);
      for (DISPID id : ids) w.I32(id);
      reply = w.bytes();
    };
    RotInApartment(e, c, [&](RotEntry& en) {
      answer(en.disp->GetIDsOfNames(IID_NULL, names.data(), count, lcid, ids.data()));
      RotAnswerInApartment(*c, reply);
    });
    if (reply.empty()) answer(RPC_E_DISCONNECTED);
  }
  for (BSTR n : names) SysFreeString(n);
  return reply;
}

std::string RotInvokeReply(HRESULT hr, UINT argErr, EXCEPINFO* excep, const VARIANT* result,
                           std::vector<RotArg>* args) {
  RotWriter w;
  w.U8(kRotInvokeReply);
  const std::size_t hrAt = w.bytes().size();
  w.I32(hr);
  w.U32(argErr);
  if (excep && hr == DISP_E_EXCEPTION) {
    w.U8(1);
    RotWriteExcepInfo(w, excep);
  } else {
    w.U8(0);
  }
  HRESULT marshal = S_OK;
  if (result && SUCCEEDED(hr)) {
    w.U8(1);
    marshal = w.Variant(*result);
    if (FAILED(marshal)) w.U16(VT_EMPTY);
  } else {
    w.U8(0);
  }
  std::uint32_t outs = 0;
  if (args && SUCCEEDED(hr))
    for (auto& a : *args) outs += a.refType != VT_EMPTY;
  w.U32(outs);
  if (outs)
    for (std::uint32_t i = 0; i < args->size(); ++i) {
      if ((*args)[i].refType == VT_EMPTY) continue;
      w.U32(i);
      HRESULT h = w.Variant((*args)[i].value);
      if (FAILED(h)) {
        w.U16(VT_EMPTY);
        marshal = h;
      }
    }
  if (FAILED(marshal)) {
    // The callee handed back something that cannot travel: the call fails as a whole.
    std::string bytes = w.bytes();
    RotWriter code;
    code.I32(marshal);
    bytes.replace(hrAt, 4, code.bytes());
    return bytes;
  }
  return w.bytes();
}

// Invoke: the reply, or empty for bytes that do not parse.
std::string RotServeInvoke(const std::shared_ptr<RotEntry>& e, const std::shared_ptr<RotConnection>& c,
                           RotReader& r) {
  std::int32_t dispid;
  std::uint32_t lcid, cArgs, cNamed;
  std::uint16_t flags;
  std::uint8_t wantResult;
  if (!r.I32(dispid) || !r.U32(lcid) || !r.U16(flags) || !r.U8(wantResult) || wantResult > 1 ||
      !r.U32(cArgs) || cArgs > kRotMaxArgs)
    return {};
  std::vector<RotArg> args(cArgs);
  HRESULT typeHr = S_OK;
  for (auto& a : args) {
    HRESULT hr = r.Variant(&a.value, &a.refType);
    if (hr == DISP_E_BADVARTYPE) {
      typeHr = hr;  // a type this end does not take: answer, rather than drop the caller
      break;
    }
    if (FAILED(hr)) return {};
  }
  if (FAILED(typeHr)) return RotInvokeReply(typeHr, 0, nullptr, nullptr, nullptr);
  if (!r.U32(cNamed) || cNamed > cArgs) return {};
  std::vector<DISPID> named(cNamed);
  for (auto& n : named)
    if (!r.I32(n)) return {};
  if (!r.AtEnd()) return {};

  // The call's arguments point into `args`, which keeps ownership (also of what the callee puts
  // into by-reference arguments).
  std::vector<VARIANT> params(cArgs);
  for (std::uint32_t i = 0; i < cArgs; ++i) {
    RotArg& a = args[i];
    if (a.refType == VT_VARIANT) {
      params[i].vt = VT_BYREF | VT_VARIANT;
      params[i].pvarVal = &a.value;
    } else if (a.refType != VT_EMPTY) {
      params[i].vt = VT_BYREF | a.refType;
      params[i].byref = &a.value.llVal;
    } else {
      params[i] = a.value;
    }
  }
  DISPPARAMS dp{params.data(), named.data(), cArgs, cNamed};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = 0;
  std::string reply;
  RotInApartment(e, c, [&](RotEntry& en) {
    HRESULT hr = en.disp->Invoke(dispid, IID_NULL, lcid, flags, &dp, wantResult ? &result : nullptr,
                                 &excep, &argErr);
    reply = RotInvokeReply(hr, argErr, &excep, wantResult ? &result : nullptr, &args);
    RotAnswerInApartment(*c, reply);
  });
  if (reply.empty()) reply = RotInvokeReply(RPC_E_DISCONNECTED, 0, nullptr, nullptr, nullptr);
  VariantClear(&result);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return reply;
}

void RotCloseConnection(RotEntry& e, RotConnection& c) {
  std::lock_guard g(e.lock);
  ::close(c.fd);
  c.fd = -1;
}

void RotServe(std::shared_ptr<RotEntry> e, std::shared_ptr<RotConnection> c) {
  const int fd = c->fd;
  RotWriter hello;
  hello.U8(kRotHelloReply);
  if (!RotPeerAllowed(RotPeerUid(fd))) {
    hello.I32(E_ACCESSDENIED);
    RotWriteFrame(fd, hello.bytes());
    RotCloseConnection(*e, *c);
    return;
  }
  std::string frame;
  std::uint8_t kind = 0;
  std::uint32_t version = 0;
  if (!RotReadFrame(fd, frame)) {
    RotCloseConnection(*e, *c);
    return;
  }
  RotReader first(frame.data(), frame.size());
  if (!first.U8(kind) || kind != kRotHello || !first.U32(version) || version != kRotProtocol) {
    RotCloseConnection(*e, *c);
    return;
  }
  hello.I32(e->disp ? S_OK : E_NOINTERFACE);  // only IDispatch crosses processes
  if (!RotWriteFrame(fd, hello.bytes()) || !e->disp) {
    RotCloseConnection(*e, *c);
    return;
  }
  while (RotReadFrame(fd, frame)) {
    RotReader r(frame.data(), frame.size());
    r.U8(kind);
    std::string reply;
    c->answered = -1;
    if (kind == kRotNames)
      reply = RotServeNames(e, c, r);
    else if (kind == kRotInvoke)
      reply = RotServeInvoke(e, c, r);
    if (reply.empty()) break;  // bytes that make no sense end the connection
    if (c->answered < 0 ? !RotWriteFrame(fd, reply) : c->answered == 0) break;
    std::lock_guard g(e->lock);
    if (!e->active) break;  // revoked during this call
  }
  RotCloseConnection(*e, *c);
}

void RotListen(std::shared_ptr<RotEntry> e) {
  for (;;) {
    int fd = ::accept4(e->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EINTR || err == ECONNABORTED) continue;
      std::lock_guard g(e->lock);
      if (!e->active || (err != EMFILE && err != ENFILE && err != ENOMEM && err != ENOBUFS)) return;
      continue;
    }
    std::lock_guard g(e->lock);
    if (!e->active) {
      ::close(fd);
      return;
    }
    // Finished connections are dropped here, so the list stays as long as the live ones.
    for (auto it = e->connections.begin(); it != e->connections.end();) {
      if ((*it)->fd < 0 && (*it)->thread.joinable()) {
        (*it)->thread.join();
        it = e->connections.erase(it);
      } else {
        ++it;
      }
    }
    auto c = std::make_shared<RotConnection>();
    c->fd = fd;
    c->thread = std::thread(RotServe, e, c);
    e->connections.push_back(c);
  }
}

HRESULT RotFindLocal(REFCLSID clsid, IUnknown** out) {
  RotTable& t = Rot();
  std::lock_guard g(t.lock);
  for (auto& [cookie, e] : t.entries)
    if (e->clsid == clsid) {
      *out = e->unk;
      e->unk->AddRef();
      return S_OK;
    }
  return MK_E_UNAVAILABLE;
}

}  // namespace

}  // namespace com::rot

HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister) {
  using namespace com::rot;
  if (!punk || !pdwRegister) return E_INVALIDARG;
  *pdwRegister = 0;
  const int model = com::detail::ApartmentModel();
  if (model < 0) return CO_E_NOTINITIALIZED;
  const std::string folder = RotFolder();
  if (folder.empty()) return E_ACCESSDENIED;

  auto e = std::make_shared<RotEntry>();
  e->clsid = rclsid;
  e->strong = !(dwFlags & ACTIVEOBJECT_WEAK);
  e->socketPath = RotSocketName(folder, rclsid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (e->socketPath.size() >= sizeof addr.sun_path) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(addr.sun_path, e->socketPath.c_str(), e->socketPath.size() + 1);

  // The lock is held for as long as the registration lives: a socket whose lock is free belongs
  // to a process that died, and is replaced; one whose lock is held is live and stays.
  const std::string lockPath = e->socketPath.substr(0, e->socketPath.size() - 5) + ".lock";
  e->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (e->lockFd < 0) return E_ACCESSDENIED;
  if (::flock(e->lockFd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(e->lockFd);
    return err == EWOULDBLOCK ? CO_E_OBJISREG : E_FAIL;
  }
  ::unlink(e->socketPath.c_str());
  e->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (e->listenFd < 0 || ::bind(e->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(e->socketPath.c_str(), 0600) != 0 || ::listen(e->listenFd, 16) != 0) {
    if (e->listenFd >= 0) ::close(e->listenFd);
    ::unlink(e->socketPath.c_str());
    ::close(e->lockFd);
    return E_FAIL;
  }

  if (model == COINIT_APARTMENTTHREADED) {
    e->window = RotMakeWindow();
    e->thread = GetCurrentThreadId();
    if (!e->window) {
      ::close(e->listenFd);
      ::unlink(e->socketPath.c_str());
      ::close(e->lockFd);
      return E_OUTOFMEMORY;
    }
  }
  if (FAILED(punk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&e->disp)))) e->disp = nullptr;
  // A strong registration holds one reference (through IDispatch when the object has it), a
  // weak one none.
  e->unk = punk;
  if (e->strong && !e->disp)
    punk->AddRef();
  else if (!e->strong && e->disp)
    e->disp->Release();

  RotTable& t = Rot();
  {
    std::lock_guard g(t.lock);
    e->cookie = t.nextCookie++;
    if (t.nextCookie == 0) t.nextCookie = 1;
    t.entries[e->cookie] = e;
  }
  e->listener = std::thread(RotListen, e);
  *pdwRegister = e->cookie;
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD dwRegister, void*) {
  using namespace com::rot;
  std::shared_ptr<RotEntry> e;
  {
    RotTable& t = Rot();
    std::lock_guard g(t.lock);
    auto it = t.entries.find(dwRegister);
    if (it == t.entries.end()) return CO_E_OBJNOTREG;
    e = it->second;
    t.entries.erase(it);
  }
  // A call running on this very thread (the object revokes itself) finishes after we return:
  // its connection answers it and then closes; every other connection is closed now.
  const bool onApartment = e->window && e->thread == GetCurrentThreadId();
  std::list<std::shared_ptr<RotConnection>> connections, finishing;
  {
    std::lock_guard g(e->lock);
    e->active = false;
    e->cv.notify_all();
    ::shutdown(e->listenFd, SHUT_RDWR);
    for (auto& c : e->connections) {
      if (c->executing && onApartment)
        finishing.push_back(c);
      else if (c->fd >= 0)
        ::shutdown(c->fd, SHUT_RDWR);
    }
    connections.swap(e->connections);
  }
  e->listener.join();
  for (auto& c : connections) {
    if (std::find(finishing.begin(), finishing.end(), c) != finishing.end())
      c->thread.detach();
    else if (c->thread.joinable())
      c->thread.join();
  }
  ::unlink(e->socketPath.c_str());
  ::close(e->listenFd);
  ::close(e->lockFd);  // the lock file stays: removing it could let two registrations in
  if (e->window) {
    if (onApartment)
      DestroyWindow(e->window);
    else
      PostMessageW(e->window, WM_CLOSE, 0, 0);
  }
  if (e->strong) {
    if (e->disp)
      e->disp->Release();
    else
      e->unk->Release();
  }
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID rclsid, void*, IUnknown** ppunk) {
  using namespace com::rot;
  if (!ppunk) return E_INVALIDARG;
  *ppunk = nullptr;
  if (SUCCEEDED(RotFindLocal(rclsid, ppunk))) return S_OK;
  const std::string folder = RotFolder();
  if (folder.empty()) return MK_E_UNAVAILABLE;
  return RotConnect(RotSocketName(folder, rclsid), ppunk);
}
