#include "wizard_host/host.h"

#include <cstdio>

#include "atl/atlbase.h"
#include "configurator/interfaces.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace wizard_host {

namespace {

std::string HostFailure(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, static_cast<unsigned>(hr));
  return text;
}

std::string HostText(BSTR text) { return text ? win32::Utf16ToUtf8(text) : std::string(); }

// The names of a collection's users, in its order.
std::vector<std::string> HostUserNames(IDynamicCollection* users) {
  std::vector<std::string> names;
  long count = 0;
  if (FAILED(users->get_Count(&count))) return names;
  for (long i = 1; i <= count; ++i) {
    CComVariant position, item;
    position.vt = VT_I4;
    position.lVal = i;
    if (FAILED(users->Item(position, &item)) || (item.vt != VT_DISPATCH && item.vt != VT_UNKNOWN) || !item.punkVal)
      continue;
    CComPtr<IqelObject> object;
    if (FAILED(item.punkVal->QueryInterface(IID_IqelObject, reinterpret_cast<void**>(&object))) || !object) continue;
    BSTR name = nullptr;
    if (SUCCEEDED(object->get_Name(&name))) names.push_back(HostText(name));
    SysFreeString(name);
  }
  return names;
}

}  // namespace

bool RegisterModule(const std::string& module, std::string* error) {
  using Entry = HRESULT (*)();
  const HMODULE loaded = LoadLibraryA(module.c_str());
  if (!loaded) {
    *error = "cannot load the module " + module;
    return false;
  }
  const auto registerServer = reinterpret_cast<Entry>(GetProcAddress(loaded, "DllRegisterServer"));
  const HRESULT hr = registerServer ? registerServer() : E_NOINTERFACE;
  if (FAILED(hr)) *error = HostFailure(("registering " + module).c_str(), hr);
  return SUCCEEDED(hr);  // the module stays loaded: its objects may be asked for next
}

SheetRun ShowUsersSheet(HWND owner, const std::string& profile) {
  SheetRun run;
  CComPtr<ITpxLogin> login;
  HRESULT hr = CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_INPROC_SERVER, IID_ITpxLogin,
                                reinterpret_cast<void**>(&login));
  if (FAILED(hr)) {
    run.error = hr == REGDB_E_CLASSNOTREG ? std::string("the configurator is not registered (--register <module>)")
                                          : HostFailure("creating the login object", hr);
    return run;
  }
  CComPtr<IqelObjects> objects;
  const std::u16string name = win32::Utf8ToUtf16(profile);
  BSTR profileText = SysAllocString(name.c_str());
  hr = login->Login(profileText, &objects);
  SysFreeString(profileText);
  login.Release();
  if (FAILED(hr) || !objects) {
    run.error = HostFailure(("logging in with the profile \"" + profile + "\"").c_str(), hr);
    return run;
  }
  CComPtr<IDynamicCollection> users;
  CComPtr<IConfigSheetSupport> support;
  if (FAILED(hr = objects->GetUsers(&users)) || !users ||
      FAILED(hr = users->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)))) {
    run.error = HostFailure("getting the users", hr);
    return run;
  }
  run.users = HostUserNames(users);
  CComPtr<IConfigSheet> sheet;
  hr = support->get_ConfigSheet(static_cast<long>(reinterpret_cast<intptr_t>(owner)), &sheet);
  if (FAILED(hr) || !sheet) {
    run.error = HostFailure("making the users sheet", hr);
    return run;
  }
  run.result = sheet->Show();
  if (FAILED(run.result)) run.error = HostFailure("showing the users sheet", run.result);
  return run;
}

}  // namespace wizard_host
