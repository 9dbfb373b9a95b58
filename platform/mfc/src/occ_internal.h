// What the window code asks of the control container: binding a wrapper object to a control
// site, destroying a wrapped control and tearing a container down with its window.
#pragma once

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
