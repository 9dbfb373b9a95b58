// The Tpx program: runs one command word (start, stop, install, remove and their quiet forms)
// and returns the exit code. Start runs the provider with its hidden window until it is stopped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tpxprogram/provider_parts.h"
#include "tpxprogram/provider_settings.h"

namespace tpxprog {

// What the parts get from the program: the instance event (the stop signal of the accept
// thread) and the way to tell the window that the accept thread ended (with its final code).
struct PartsContext {
  HANDLE instanceEvent = nullptr;
  std::function<void(DWORD code)> acceptFinished;
  // How long a client asking while the database is busy waits before it is told 21.
  DWORD busyWaitMs = 5000;
};

using PartsFactory =
    std::function<std::unique_ptr<ProviderParts>(const ProviderSettings&, const PartsContext&)>;

// The parts of this build (accept thread, server list, transport).
std::unique_ptr<ProviderParts> MakeProviderParts(const ProviderSettings& settings,
                                                 const PartsContext& context);

int RunTpx(const std::string& commandLine, const PartsFactory& factory = MakeProviderParts);

// True when the service variant of the provider is installed (HKLM value "Service").
bool ServiceVariantInstalled();

}  // namespace tpxprog
