// Module state and resource handles. One process holds every module of the client, so the state
// switch of the class library (AFX_MANAGE_STATE) has nothing to switch; the resource handle is
// the platform's current resource module. Included by afx.h.
#pragma once

#include "win32/types.h"

struct AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle;
  HINSTANCE m_hCurrentResourceHandle;
};

AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetAppModuleState();

// Holds the module state for a scope; a no-op here.
struct AFX_MAINTAIN_STATE2 {
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE*) {}
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

// The program's module handle.
HINSTANCE AfxGetInstanceHandle();
// The module that LoadString, dialogs and the other resource loads use (the program's until
// changed); AfxSetResourceHandle switches it for the whole process.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
