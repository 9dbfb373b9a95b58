// Test peer for running objects.
//   com_rot_peer serve        registers the test object, pumps messages; stdin "revoke" ends the
//                             registration, "exit" (or end of input) ends the program
//   com_rot_peer call <path>  connects to the socket at <path> and calls SendDocument
// Each step prints one line, so that the test awaits it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "com/objbase.h"
#include "com/rot.h"
#include "rot_object.h"
#include "rot_wire.h"
#include "win32/utf.h"

namespace {

constexpr UINT kPeerRevoke = WM_APP + 1;
constexpr UINT kPeerExit = WM_APP + 2;

void PeerSay(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string PeerHr(const char* what, HRESULT hr) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s 0x%08X", what, static_cast<unsigned>(hr));
  return buf;
}

int PeerServe() {
  CoInitialize(nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
  CComObject<CRotPeerObject>* obj = nullptr;
  CComObject<CRotPeerObject>::CreateInstance(&obj);
  obj->AddRef();
  HRESULT hr = RegisterActiveObject(static_cast<IRotPeerObject*>(obj), CLSID_RotPeerObject,
                                    ACTIVEOBJECT_STRONG, &obj->cookie);
  PeerSay(PeerHr("registered", hr));
  const DWORD self = GetCurrentThreadId();
  std::thread input([self] {
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
      if (std::string(line).rfind("revoke", 0) == 0) PostThreadMessageW(self, kPeerRevoke, 0, 0);
      if (std::string(line).rfind("exit", 0) == 0) break;
    }
    PostThreadMessageW(self, kPeerExit, 0, 0);
  });
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kPeerExit) break;
    if (msg.message == kPeerRevoke) {
      PeerSay(PeerHr("revoked", obj->cookie ? RevokeActiveObject(obj->cookie, nullptr) : CO_E_OBJNOTREG));
      obj->cookie = 0;
      continue;
    }
    DispatchMessageW(&msg);
  }
  PeerSay("quitting");
  if (obj->cookie) RevokeActiveObject(obj->cookie, nullptr);
  obj->Release();
  CoUninitialize();
  input.detach();  // it may still wait for input; the process ends here
  std::fflush(stdout);
  std::_Exit(0);
}

// Whether a plain connect reaches the socket (file modes allow it).
bool PeerReachable(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

int PeerCall(const std::string& path) {
  CoInitialize(nullptr);
  if (PeerReachable(path)) PeerSay("reachable");
  IUnknown* unk = nullptr;
  HRESULT hr = com::rot::RotConnect(path, &unk);
  PeerSay(PeerHr("connect", hr));
  if (FAILED(hr)) return 1;
  IDispatch* disp = nullptr;
  unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  unk->Release();
  VARIANT args[2], result;
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(u"/tmp/fax.tif");
  args[1].vt = VT_I4;
  args[1].lVal = 2;
  VariantInit(&result);
  hr = com::DispatchInvoke(disp, 1, DISPATCH_METHOD, args, 2, &result);
  PeerSay(PeerHr("call", hr) + (result.vt == VT_BSTR ? " " + win32::Utf16ToUtf8(result.bstrVal) : ""));
  VariantClear(&args[0]);
  VariantClear(&result);
  disp->Release();
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return PeerServe();
  if (mode == "call" && argc > 2) return PeerCall(argv[2]);
  std::fprintf(stderr, "usage: com_rot_peer serve | call <socket>\n");
  return 2;
}
