// The configurator's application object. Its start-up sets up the module's objects (once per
// process), lets the configuration dialogs hold ActiveX controls, keeps the per-user profile under
// HKEY_CURRENT_USER\Software\Vantorel AG\<application>, where "logging" (section "Settings")
// switches the debugger output on, and starts the module's trace "AcdConfigurator.log" in the
// unified log folder; its shut-down ends the module.
//
// The one process holds a single module state: the object takes the place AfxGetApp answers only
// in a host without an application object of its own, and the host's trace file, when it keeps
// one, stays the trace file (the start line then goes there).
#pragma once

#include <string>

#include "afxwin.h"

namespace configurator {

class AcdConfiguratorApp : public CWinApp {
 public:
  // `instance`: the shared object; the application name is its file name without extension.
  explicit AcdConfiguratorApp(HINSTANCE instance);
  BOOL InitInstance() override;
  int ExitInstance() override;
  // The result of the module's set-up (E_UNEXPECTED before InitInstance).
  HRESULT ModuleResult() const { return moduleResult_; }

 private:
  void StartLog();

  std::u16string name_;
  HRESULT moduleResult_ = E_UNEXPECTED;
};

// The module's application object, made by ModuleInit; null before.
AcdConfiguratorApp* ConfiguratorApp();

}  // namespace configurator
