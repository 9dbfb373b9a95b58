// Feeds arbitrary bytes to the local store as a server's transfer file and as a client's read and
// delete requests. The first byte picks the use; the rest is the file or the request body. The
// store must apply or refuse without failing, and remove the transfer file in either case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "serviceprovider/local_store.h"
#include "testing/scoped_root.h"
#include "tpxclient/smi.h"

namespace {

sp::LocalStore& FuzzStore() {
  static testing_support::ScopedRoot root;
  static sp::LocalStore store;
  static const bool opened = [] {
    std::filesystem::create_directories(root.path() / "db");
    store.storage().Init((root.path() / "db").string());
    return store.open_database();
  }();
  if (!opened) __builtin_trap();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  sp::LocalStore& store = FuzzStore();
  const std::uint8_t use = data[0] % 3;
  ++data;
  --size;
  if (use == 0) {
    const std::string path = std::filesystem::temp_directory_path() / ("fuzz-transfer-" + std::to_string(::getpid()));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sp::CSmiHdr answer;
    answer.AddObject(std::make_unique<sp::CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_FILE, path.c_str(),
                                                   static_cast<std::uint32_t>(size)));
    std::uint32_t count = 0;
    store.read_in(3, answer, count);
    if (std::filesystem::exists(path)) __builtin_trap();  // applied or not, the file is gone
    return 0;
  }
  if (size > SMI_MAX_SIZE) return 0;
  sp::CSmiHdr request;
  request.AddObject(std::make_unique<sp::CSmiObj>(use == 1 ? SMI_OBJTAG_DBAREAD : SMI_OBJTAG_DBADEL,
                                                  SMI_OBJTYPE_DATA, data, static_cast<std::uint32_t>(size)));
  if (use == 1) {
    if (auto answer = store.read_out(3, request)) answer->DeleteFiles();
  } else {
    store.delete_out(3, request);
  }
  return 0;
}
