// Reads arbitrary bytes as a voice file: the header reader, a handle reading in another format
// and the whole-file conversions must end with a status, never read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cheapcvl/format_codes.h"
#include "richcvl/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "cvl-fuzz-wave-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  const std::string path = dir + "/in.wav", out = dir + "/out.wav";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    WAV_FORMAT format;
    std::uint32_t length = 0;
    int detected = 0;
    bool bigEndian = false;
    WAV_ReadHeader(f, format, length, 0, &detected, &bigEndian);
    std::fclose(f);
  }
  for (std::uint32_t mask : {CVL_MSK_WAV_16, CVL_MSK_WAV_A}) {
    VoiceFilePtr v = WAV_Open(path.c_str(), "rbS", WAV_OPTIONS{mask});
    if (v) {
      char buffer[4096];
      while (WAV_Read(buffer, 1, sizeof buffer, *v) > 0) {
      }
      WAV_Close(v);
    }
  }
  for (int code : {CVL_FRM_WAV, CVL_FRM_WAV_A, CVL_FRM_PCM})
    cvl_ConvertVoice(path.c_str(), code, out.c_str(), CVL_FRM_WAV_MU);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path() != path) std::filesystem::remove(e.path());
  return 0;
}
