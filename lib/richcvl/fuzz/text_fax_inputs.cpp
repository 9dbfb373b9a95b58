// Reads arbitrary bytes as the renderer's outside files: a bitmap font, an old-format fax logo
// (with every font it may ask for loaded) and a field list; each must end with a status, never
// touch memory outside the input or run without bound. The first byte picks the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "richcvl/text_fax.h"
#include "richcvl/text_pages.h"
#include "text_fax_internal.h"

namespace {

// Blank fonts of every width the logo records and areas can name, and the other data files.
std::string FuzzTextFaxDataDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "textfaxfuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) return std::string();
    auto font = [&](const std::string& name, int width, int height) {
      std::vector<std::uint8_t> f(1690 + 256 * static_cast<std::size_t>((width + 7) / 8 + 1) * height, 0);
      f[86] = static_cast<std::uint8_t>(width);
      f[88] = static_cast<std::uint8_t>(height);
      std::FILE* out = std::fopen((t + "/" + name).c_str(), "wb");
      if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
      }
    };
    for (int w : {16, 18, 20})
      for (const char* s : {"", "f", "a", "fa"}) font("kvlu" + std::to_string(w) + s + ".fnt", w, 20);
    for (int w : {24, 27, 30, 32, 48})
      for (const char* s : {"a", "fa"}) font("kvlu" + std::to_string(w) + s + ".fnt", w, 20);
    for (int w : {16, 18, 20}) font("kvtlx" + std::to_string(w) + ".fnt", w, 20);
    for (const char* name : {"kvttx.fnt", "kvtelex.bmp", "ph_germ.inf", "ph_germ.dat"}) {
      std::FILE* out = std::fopen((t + "/" + name).c_str(), "wb");
      if (out) {
        std::fwrite(std::string(5100, '\xff').data(), 1, 5100, out);
        std::fclose(out);
      }
    }
    cvl_SetTextToFaxDataDir(t.c_str());
    CVL_FILELIST missing;
    if (cvl_CheckTextToFaxFiles(missing) != 0 || cvl_LoadAnsiFonts() != 0 || cvl_LoadLargeFonts() != 0)
      return std::string();
    return t;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || FuzzTextFaxDataDir().empty()) return 0;
  const std::string path = FuzzTextFaxDataDir() + "/input" + std::to_string(::getpid());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);
  switch (data[0] % 3) {
    case 0: {
      FaxFont font;
      cvl_LoadFaxFontFile(path, font);
      break;
    }
    case 1: {
      TextFaxJob job;
      const FaxLogoPair pairs[] = {{"NAME", "a value long enough to be broken over lines"}};
      cvl_LoadFaxLogo(path.c_str(), pairs, 1, job);
      break;
    }
    default: {
      std::vector<CvlFieldRecord> records;
      cvl_ReadFieldList(path.c_str(), records);
      break;
    }
  }
  std::remove(path.c_str());
  return 0;
}
