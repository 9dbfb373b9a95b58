// Test program standing for a configured mail program: appends its arguments (after argv[0]) as
// one line, each argument between brackets, to the file named by $ARGV_RECORD.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGV_RECORD");
  if (!out) return 2;
  std::FILE* f = std::fopen(out, "a");
  if (!f) return 2;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "[%s]", argv[i]);
  std::fprintf(f, "\n");
  return std::fclose(f) == 0 ? 0 : 2;
}
