// Runs one fuzz target of this program (named first on the command line) over every file of the
// corpus folders (or single files) named after it, so that the normal test run replays each corpus
// without libFuzzer.
// A crash or sanitizer report fails the test; an empty or missing corpus fails it too, since a
// replay that ran nothing would hide a lost corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_replay_targets.h"

namespace fs = std::filesystem;

static bool RunOne(const VeldraFuzzTarget& target, const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target.one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

int main(int argc, char** argv) {
  const VeldraFuzzTarget* target = nullptr;
  for (std::size_t i = 0; argc > 1 && i < kVeldraFuzzTargetCount; ++i)
    if (std::string_view(argv[1]) == kVeldraFuzzTargets[i].name) target = &kVeldraFuzzTargets[i];
  if (!target) {
    std::fprintf(stderr, "usage: %s <target> <corpus folder or file>...; targets:", argv[0]);
    for (std::size_t i = 0; i < kVeldraFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kVeldraFuzzTargets[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The target's initialiser sees the program name and the corpus arguments, as under libFuzzer.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->initialize) target->initialize(&argc, &argv);
  std::size_t ran = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        ok = RunOne(*target, f) && ok;
        ++ran;
      }
    } else {
      ok = RunOne(*target, arg) && ok;
      ++ran;
    }
  }
  // Also feed the empty input, which every parser must survive.
  target->one(reinterpret_cast<const std::uint8_t*>(""), 0);
  std::printf("replayed %zu inputs\n", ran);
  if (ran == 0) {
    std::fprintf(stderr, "no corpus inputs found\n");
    return 1;
  }
  return ok ? 0 : 1;
}
