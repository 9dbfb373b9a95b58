// Request code 7: the main client's automation object takes the fax file.
#include "atl/atlbase.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "launcher/launcher.h"
#include "launcher/send.h"
#include "win32/eventlog.h"
#include "win32/utf.h"

namespace launcher {
namespace {

constexpr CLSID kMainClientClass = {0xF16F2E88, 0xEF88, 0x11D3, {0xBB, 0x37, 0x00, 0x80, 0xC8, 0x7D, 0xF1, 0x43}};

// Asks the object for IDispatch and looks the method up by name, returning the first failure. Its
// COM pointers are released when it returns, which has to happen before the caller's
// CoUninitialize.
HRESULT CallSendDocument(const std::string& path) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(kMainClientClass, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  CComPtr<IDispatch> dispatch;
  hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  // The dispatch pointer holds its own reference, so the object stays alive without this one.
  unknown.Release();
  if (FAILED(hr)) return hr;
  DISPID id = 0;
  hr = com::DispatchGetIdOfName(dispatch, u"SendDocument", &id);
  if (SUCCEEDED(hr)) {
    CComVariant arg(win32::Utf8ToUtf16(path).c_str());
    hr = com::DispatchInvoke(dispatch, id, DISPATCH_METHOD, &arg, 1, nullptr);
  }
  return hr;
}

}  // namespace

void SendToMainClient(const LauncherRecord& record) {
  const std::string path = RecordPath(record);
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(CallSendDocument(path))) ReportLauncherEvent(EVENTLOG_ERROR_TYPE, kEvDdeCommand);
  // Only a successful CoInitializeEx, S_FALSE included, may be balanced; after a failure this
  // would undo an initialisation made elsewhere on the thread.
  if (SUCCEEDED(init)) CoUninitialize();
  DeleteFaxFile(path);
}

}  // namespace launcher
