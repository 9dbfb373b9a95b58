// Module state and resource handles over the platform's module table.
#include "afx.h"
#include "win32/module.h"
#include "win32/resources.h"

// Publishes the platform layer's instance and resource modules through one shared static object
// that is refreshed on each call, so a stored pointer shows a changed resource module only after
// another call.
AFX_MODULE_STATE* AfxGetModuleState() {
  static AFX_MODULE_STATE state{};
  state.m_hCurrentInstanceHandle = win32::MainModule();
  state.m_hCurrentResourceHandle = win32::ResourceModule();
  return &state;
}

AFX_MODULE_STATE* AfxGetStaticModuleState() { return AfxGetModuleState(); }
AFX_MODULE_STATE* AfxGetAppModuleState() { return AfxGetModuleState(); }

HINSTANCE AfxGetInstanceHandle() { return win32::MainModule(); }
HINSTANCE AfxGetResourceHandle() { return win32::ResourceModule(); }
void AfxSetResourceHandle(HINSTANCE hInstResource) {
  // Null is refused before the current resource module is replaced.
  if (!hInstResource) AfxThrowInvalidArgException();
  win32::SetResourceModule(hInstResource);
}
