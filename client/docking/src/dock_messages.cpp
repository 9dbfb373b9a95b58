// The registered window messages of the docking framework.
#include "docking/dock_messages.h"

#include "win32/message.h"

// Holds the ids of four registered window messages, which stay 0 until Register has run; every
// window that registers the same string in the session gets the same id.
UINT DockMessages::s_nFloatMove = 0;
UINT DockMessages::s_nSqueeze = 0;
UINT DockMessages::s_nReBared = 0;
UINT DockMessages::s_nReactivate = 0;

void DockMessages::Register() {
  s_nFloatMove = ::RegisterWindowMessageW(u"ComFloatMove");
  s_nSqueeze = ::RegisterWindowMessageW(u"ComSqueeze");
  s_nReBared = ::RegisterWindowMessageW(u"ComReBared");
  s_nReactivate = ::RegisterWindowMessageW(u"ComReactivateView");
}
