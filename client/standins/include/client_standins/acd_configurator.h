// The configuration wizard's objects as the client uses them: the login object (created by class
// id with CLSCTX_ALL), the object set, the collections and the configuration sheets. The
// interfaces are the wizard's own (configurator/interfaces.h); AcdConfiguratorStandIn registers a
// stand-in of the login class in this process for as long as it lives, answering as its script
// says and recording the calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client_standins/call_log.h"
#include "configurator/interfaces.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/oleauto.h"

namespace standins {

// How the stand-in answers. A failure comes with error information (the description given).
struct AcdConfiguratorScript {
  HRESULT loginResult = S_OK;
  std::u16string loginError;
  // What the next configuration sheets' Show answer: S_OK confirmed, S_FALSE cancelled, or a
  // failure with `showError` as its description.
  HRESULT showResult = S_OK;
  std::u16string showError;
  // The items of every collection: id to name.
  std::map<std::u16string, std::u16string> items;
};

// Made on a thread that has initialised COM; the objects it hands out are released before it goes.
class AcdConfiguratorStandIn {
 public:
  AcdConfiguratorStandIn();
  ~AcdConfiguratorStandIn();
  AcdConfiguratorStandIn(const AcdConfiguratorStandIn&) = delete;
  AcdConfiguratorStandIn& operator=(const AcdConfiguratorStandIn&) = delete;

  AcdConfiguratorScript script;
  CallLog log;
  // Objects of the stand-in still referenced (0 once the caller released everything).
  int LiveObjects() const;

 private:
  DWORD cookie_ = 0;
  IUnknown* factory_ = nullptr;
};

}  // namespace standins
