// Writes trace lines from several threads into one trace file, for the test that runs two of
// these at once against the same file.
//   zyq_trace_writer FILE THREADS LINES
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zyq_client.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int threads = std::atoi(argv[2]), lines = std::atoi(argv[3]);
  CZyqClient::SetLogFileName(argv[1]);
  CZyqClient::SetLevelMask(0xFFF);
  if (!CZyqClient::OpenLogFile(true, false)) return 1;
  const std::string longText(1000, 'x');
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      CZyqClient log("writer");
      log.SetPrefix(t);
      for (int i = 0; i < lines; ++i) {
        switch (i % 3) {
          case 0: log.error("line %d of thread %d", i, t); break;
          case 1: log.info("long %s", longText.c_str()); break;
          default: log.dbg(2, "detail %d", i); break;
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  CZyqClient::OpenLogFile(false, false);
  return 0;
}
