// What the window code asks of the control container (binding a wrapper object to a control
// site, destroying a wrapped control, tearing a container down with its window), and the
// IDispatch base of the framework's dispatch objects, which have no type information.
#pragma once

#include "com/dispatch.h"

class CWnd;

// Binds pWnd to the site of control nID in pParent's container; FALSE when there is none.
bool AfxBindControlSite(CWnd* pWnd, unsigned nID, CWnd* pParent);
// The wrapper object goes away: the site forgets it (the control stays).
void AfxUnbindControlSite(CWnd* pWnd);
// Destroys the control pWnd wraps (deactivation, event connection, release).
bool AfxDestroyWrappedControl(CWnd* pWnd);
// The container window is gone (or its object goes first): every control it holds goes, in
// creation order.
void AfxDestroyControlContainer(CWnd* pWnd);

// Members are found by name through maps, not through a type library.
struct AfxDispatchWithoutTypeInfo : IDispatch {
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return DISP_E_BADINDEX;
  }

 protected:
  ~AfxDispatchWithoutTypeInfo() = default;
};
