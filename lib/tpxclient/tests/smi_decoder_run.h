// Runs the independent SMI decoder (smi_decode.py) on bytes written to a folder, with an
// expectation in JSON; the decoder's exit status and output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tpx_test {

struct DecoderResult {
  int status = -1;
  std::string output;
};

// `option` is "", "--frame " or "--list ". An empty status -1 means python3 is missing.
inline DecoderResult RunSmiDecoder(const std::string& option, const std::filesystem::path& folder,
                                   const void* bytes, std::size_t size, const std::string& expected) {
  DecoderResult result;
  const char* python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) {
    result.output = "install the Debian package python3";
    return result;
  }
  const auto bin = folder / "message.bin";
  const auto json = folder / "expected.json";
  std::ofstream(bin, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  std::ofstream(json, std::ios::binary) << expected;
  const std::string command = std::string(python) + " " VELDRA_SOURCE_DIR "/lib/tpxclient/tests/smi_decode.py " +
                              option + bin.string() + " " + json.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

}  // namespace tpx_test
