// Runs a Python script with Debian's /usr/bin/python3 so that tests can check an output against
// Python's standard library (codecs, base64, email). The script reads the given input bytes on
// stdin; its stdout is returned. A missing interpreter fails the test naming the package.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testing_support {

inline std::string RunPython(const std::string& script, const std::string& input = {}) {
  if (access("/usr/bin/python3", X_OK) != 0) {
    ADD_FAILURE() << "/usr/bin/python3 is missing: install the Debian package python3";
    return {};
  }
  const auto dir = std::filesystem::temp_directory_path();
  std::string base = (dir / "veldra-py-XXXXXX").string();
  const int fd = mkstemp(base.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return {};
  }
  close(fd);
  const std::string scriptPath = base + ".py", inputPath = base;
  std::ofstream(scriptPath, std::ios::binary) << script;
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string cmd = "/usr/bin/python3 " + scriptPath + " < " + inputPath;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (rc != 0) ADD_FAILURE() << "python script failed (" << rc << "):\n" << script;
  } else {
    ADD_FAILURE() << "popen failed";
  }
  std::filesystem::remove(scriptPath);
  std::filesystem::remove(inputPath);
  return out;
}

}  // namespace testing_support
