// Reads arbitrary bytes as a request on the launcher's pipe and as a port configuration file: the
// answer is always a whole record with a status of 0, 1 or 2, the request's command and path come
// back unchanged, and a configuration read gives directories within their 259 characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/launcher.h"
#include "launcher/record.h"
#include "testing/scoped_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::ScopedRoot root;
  static const std::string file = (root.path() / "FX_00001.CFG").string();
  // A send or dialog request finds no routine here and is answered as unknown: no thread, no window.
  bool stop = false;
  launcher::LauncherRecord buffer;
  const std::size_t taken = std::min(size, sizeof buffer);
  std::memcpy(&buffer, data, taken);
  const launcher::LauncherRecord answer = launcher::AnswerRequest(&buffer, size, stop);
  if (answer.status < 0 || answer.status > 2) __builtin_trap();
  if (size != sizeof buffer && answer.status != launcher::kWrongSize) __builtin_trap();
  if (std::memcmp(&answer, data, std::min<std::size_t>(taken, 264)) != 0) __builtin_trap();
  if (stop && (size != sizeof buffer || buffer.command != launcher::kStop)) __builtin_trap();
  if (launcher::RecordPath(buffer).size() >= sizeof buffer.path) __builtin_trap();

  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  launcher::PortConfig config;
  if (launcher::ReadPortConfig(file, config) && (config.defaultDir.size() > 259 || config.lotusDir.size() > 259))
    __builtin_trap();
  return 0;
}
