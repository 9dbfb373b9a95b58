// Splits arbitrary bytes as a MIME mail and as a plain mail with uuencoded attachments: every
// split must end with a status and write its parts only into the scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "richcvl/mime_mail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "cvl-fuzz-mime-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  const std::string path = dir + "/in.eml";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::string tmpl = dir + "/p%d.tmp";
  CVL_FILELIST files;
  std::uint32_t formats = 0;
  cvl_MimeStrip(path.c_str(), files, tmpl.c_str(), &formats, nullptr);
  files.clear();
  cvl_MailAsciiToPMF(path.c_str(), files, tmpl.c_str());
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path() != path) std::filesystem::remove(e.path());
  return 0;
}
