/*
 * Drives the configurator module purely through COM, so the caller sees names, result codes and
 * error text but no interface pointers. Each sheet function runs the same chain: HostLogin turns a
 * login profile into an IqelObjects, that object hands out one collection, and HostShowSheet asks
 * the collection for its sheet and shows it. A failing step fills `error` in the SheetRun and ends
 * the chain, leaving `result` at a failure code. The login class must be registered before a sheet
 * is asked for, which RegisterModule can do.
 */
#include "wizard_host/host.h"

#include <cstdio>

#include "atl/atlbase.h"
#include "configurator/interfaces.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace wizard_host {

namespace {

// The cast to unsigned prints the code in its usual hex form, so E_FAIL reads "failed
// (0x80004005)". The text is held to 159 characters.
std::string HostFailure(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, static_cast<unsigned>(hr));
  return text;
}

std::string HostText(BSTR text) { return text ? win32::Utf16ToUtf8(text) : std::string(); }

// The names of a collection's users, in its order.
std::vector<std::string> HostUserNames(IDynamicCollection* users) {
  // A failing count gives an empty list, and an item that yields no object or name is skipped, so
  // there can be fewer names than the count.
  std::vector<std::string> names;
  long count = 0;
  if (FAILED(users->get_Count(&count))) return names;
  // Positions start at 1: a count of 3 asks for items 1, 2 and 3.
  for (long i = 1; i <= count; ++i) {
    CComVariant position, item;
    position.vt = VT_I4;
    position.lVal = i;
    // IDispatch derives from IUnknown, so punkVal can be read for both accepted variant types.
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
  // A module without the export is reported as E_NOINTERFACE, the same way as a registration that
  // fails.
  const HRESULT hr = registerServer ? registerServer() : E_NOINTERFACE;
  if (FAILED(hr)) *error = HostFailure(("registering " + module).c_str(), hr);
  return SUCCEEDED(hr);  // the module stays loaded: its objects may be asked for next
}

namespace {

// Logs in with the login profile through the login object made by its class id.
HRESULT HostLogin(const std::string& profile, IqelObjects** objects, std::string* error) {
  CComPtr<ITpxLogin> login;
  HRESULT hr = CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_INPROC_SERVER, IID_ITpxLogin,
                                reinterpret_cast<void**>(&login));
  if (FAILED(hr)) {
    *error = hr == REGDB_E_CLASSNOTREG ? std::string("the configurator is not registered (--register <module>)")
                                       : HostFailure("creating the login object", hr);
    return hr;
  }
  const std::u16string name = win32::Utf8ToUtf16(profile);
  BSTR profileText = SysAllocString(name.c_str());
  hr = login->Login(profileText, objects);
  SysFreeString(profileText);
  // A login that succeeds but gives no object becomes E_FAIL, so callers need only test the
  // returned code.
  if (FAILED(hr) || !*objects) {
    *error = HostFailure(("logging in with the profile \"" + profile + "\"").c_str(), hr);
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

// Shows the configuration sheet of `collection` modally over `owner`; `what` names it in errors.
void HostShowSheet(IDynamicCollection* collection, HWND owner, const char* what, SheetRun& run) {
  CComPtr<IConfigSheetSupport> support;
  HRESULT hr = collection->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support));
  CComPtr<IConfigSheet> sheet;
  if (SUCCEEDED(hr)) hr = support->get_ConfigSheet(static_cast<long>(reinterpret_cast<intptr_t>(owner)), &sheet);
  if (FAILED(hr) || !sheet) {
    run.error = HostFailure((std::string("making the ") + what).c_str(), hr);
    return;
  }
  // S_FALSE is a success code, so a cancelled sheet leaves `error` empty; main tells Cancel from a
  // failure by that.
  run.result = sheet->Show();
  if (FAILED(run.result)) run.error = HostFailure((std::string("showing the ") + what).c_str(), run.result);
}

}  // namespace

SheetRun ShowUsersSheet(HWND owner, const std::string& profile) {
  SheetRun run;
  CComPtr<IqelObjects> objects;
  if (FAILED(HostLogin(profile, &objects, &run.error))) return run;
  CComPtr<IDynamicCollection> users;
  HRESULT hr = objects->GetUsers(&users);
  if (FAILED(hr) || !users) {
    run.error = HostFailure("getting the users", hr);
    return run;
  }
  // The names are read before the sheet opens, so they show the list as it was then, not after
  // edits made in the sheet.
  run.users = HostUserNames(users);
  HostShowSheet(users, owner, "users sheet", run);
  return run;
}

// `users` stays empty here, as only the users sheet lists names.
SheetRun ShowCalendarProfilesSheet(HWND owner, const std::string& profile) {
  SheetRun run;
  CComPtr<IqelObjects> objects;
  if (FAILED(HostLogin(profile, &objects, &run.error))) return run;
  CComPtr<IDynamicCollection> calendars;
  const HRESULT hr = objects->GetCalendarProfiles(&calendars);
  if (FAILED(hr) || !calendars) {
    run.error = HostFailure("getting the calendar profiles", hr);
    return run;
  }
  HostShowSheet(calendars, owner, "calendar profiles sheet", run);
  return run;
}

SheetRun ShowACDGroupsSheet(HWND owner, const std::string& profile) {
  SheetRun run;
  CComPtr<IqelObjects> objects;
  if (FAILED(HostLogin(profile, &objects, &run.error))) return run;
  CComPtr<IDynamicCollection> groups;
  const HRESULT hr = objects->GetACDGroups(&groups);
  if (FAILED(hr) || !groups) {
    run.error = HostFailure("getting the ACD groups", hr);
    return run;
  }
  HostShowSheet(groups, owner, "ACD groups sheet", run);
  return run;
}

}  // namespace wizard_host
