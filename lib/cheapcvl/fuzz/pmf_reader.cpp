// Reads arbitrary bytes as a PMF container: every inspection, the properties and an extraction
// into a scratch folder must end with a status, never hang or touch memory out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "cvl-fuzz-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  const std::string path = dir + "/in.pmf";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  PMF_HANDLE_PTR h;
  if (PMF_OpenRead(path.c_str(), h) == 0) {
    int sets = 0;
    PMF_GetSetCount(*h, sets);
    std::vector<std::vector<PMF_RECORD>> all;
    PMF_ListRecords(*h, all);
    PMF_PROPERTIES props;
    if (PMF_ReadProperties(*h, props) == 0) {
      std::uint32_t index = 0, type = 0;
      std::string name;
      std::vector<std::uint8_t> value;
      while (PMF_EnumProperty(props, index, name, type, value)) {
      }
      char buf[64];
      std::uint32_t len = sizeof buf;
      PMF_GetProperty(props, "JRNREC", buf, len);
    }
    const std::string tmpl = dir + "/x%d.tmp";
    for (int set = 0; set < 3; ++set) {
      CVL_FILELIST files;
      std::vector<std::uint16_t> errors;
      PMF_ExtractSet(*h, files, tmpl.c_str(), set, &errors, nullptr, false, true);
    }
    PMF_Close(h);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path() != path) std::filesystem::remove(e.path());
  return 0;
}
