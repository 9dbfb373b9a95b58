// Test automation server standing for the main client: registers its object as running, says
// "registered 0x<hr>" on stdout and ends after one SendDocument call, which appends the path and
// whether the file was there during the call ("present"/"absent") to the file $CLIENT_RECORD.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/rot.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/utf.h"

inline constexpr CLSID CLSID_MainClient = {0xF16F2E88, 0xEF88, 0x11D3, {0xBB, 0x37, 0x00, 0x80, 0xC8, 0x7D, 0xF1, 0x43}};
inline constexpr IID IID_IMainClient = {0x17BF4770, 0xEFA0, 0x11D3, {0xBB, 0x37, 0x00, 0x80, 0xC8, 0x7D, 0xF1, 0x43}};

struct IMainClient : IDispatch {
  virtual HRESULT SendDocument(BSTR path) = 0;
};

DECLARE_INTERFACE_IID(IMainClient);
BEGIN_DISP_TABLE(IMainClient)
DISP_METHOD(2, u"SendDocument", SendDocument)
END_DISP_TABLE();

class ATL_NO_VTABLE CMainClient : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IMainClient> {
 public:
  BEGIN_COM_MAP(CMainClient)
  COM_INTERFACE_ENTRY(IMainClient)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT SendDocument(BSTR path) override {
    const std::string text = win32::Utf16ToUtf8(path ? path : u"");
    struct stat st;
    const bool present = ::stat(text.c_str(), &st) == 0;
    if (std::FILE* f = std::fopen(std::getenv("CLIENT_RECORD"), "a")) {
      std::fprintf(f, "%s %s\n", text.c_str(), present ? "present" : "absent");
      std::fclose(f);
    }
    PostQuitMessage(0);
    return S_OK;
  }
};

int main() {
  if (!std::getenv("CLIENT_RECORD")) return 2;
  CoInitialize(nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  CComObject<CMainClient>* made = nullptr;
  CComObject<CMainClient>::CreateInstance(&made);
  CComPtr<CComObject<CMainClient>> obj(made);
  DWORD cookie = 0;
  const HRESULT hr = RegisterActiveObject(static_cast<IMainClient*>(obj.p), CLSID_MainClient, ACTIVEOBJECT_STRONG, &cookie);
  std::printf("registered 0x%08X\n", static_cast<unsigned>(hr));
  std::fflush(stdout);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  RevokeActiveObject(cookie, nullptr);
  obj.Release();
  CoUninitialize();
  return 0;
}
