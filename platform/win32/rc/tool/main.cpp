// veldra_rc [-I dir]... [-m module | -s] -o out.cpp script.rc — compiles a resource script into a C++ source.
// On an error prints "file:line: what" and writes no output file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "rc/compiler.h"

int main(int argc, char** argv) {
  rc::Options options;
  std::string out, in;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-I") == 0 && i + 1 < argc) options.includeDirs.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) options.module = argv[++i];
    else if (std::strcmp(argv[i], "-s") == 0) options.sharedObject = true;
    else if (in.empty() && argv[i][0] != '-') in = argv[i];
    else {
      std::fprintf(stderr, "usage: veldra_rc [-I dir]... [-m module | -s] -o out.cpp script.rc\n");
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: veldra_rc [-I dir]... [-m module | -s] -o out.cpp script.rc\n");
    return 2;
  }
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "%s: cannot open the script\n", in.c_str());
    return 1;
  }
  std::ostringstream text;
  text << f.rdbuf();
  std::string cpp, error;
  std::error_code ec;
  std::filesystem::remove(out, ec);  // a failed compile leaves no stale output behind
  if (!rc::Compile(in, text.str(), options, &cpp, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string part = out + ".part";
  {
    std::ofstream o(part, std::ios::binary | std::ios::trunc);
    o << cpp;
    if (!o.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", out.c_str());
      std::filesystem::remove(part, ec);
      return 1;
    }
  }
  std::filesystem::rename(part, out, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot write: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
