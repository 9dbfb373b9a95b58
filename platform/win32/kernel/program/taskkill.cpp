// taskkill: ends processes by image name, but only those whose program file lies in a given
// folder (or below it), never every process of a name:
//   taskkill [/f] /im <image> /fi "FOLDER eq <Windows folder>"
// /f ends them at once (SIGKILL), else they are asked to end (SIGTERM). The program of a process
// is read from /proc/<pid>/exe; the image name matches its file name with or without ".exe",
// ignoring case. Exit code 0 when processes were ended, 128 when none matched, 1 on a bad command
// line (also when the folder filter is missing).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  std::string image, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = Lower(argv[i]);
    if (a == "/f") force = true;
    else if (a == "/im" && i + 1 < argc) image = argv[++i];
    else if (a == "/fi" && i + 1 < argc) {
      const std::string filter = argv[++i];
      if (Lower(filter.substr(0, 10)) != "folder eq ") {
        std::fprintf(stderr, "ERROR: unsupported filter: %s\n", filter.c_str());
        return 1;
      }
      folder = filter.substr(10);
    } else {
      std::fprintf(stderr, "ERROR: invalid argument: %s\n", argv[i]);
      return 1;
    }
  }
  std::string nativeFolder;
  if (image.empty() || folder.empty() || !win32::MapPath(win32::Utf8ToUtf16(folder), nativeFolder)) {
    std::fprintf(stderr, "ERROR: an image name and a FOLDER filter are required\n");
    return 1;
  }
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(nativeFolder, ec);
  const std::string wanted = Lower(image);
  int ended = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    std::error_code readError;
    const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", readError);
    if (readError) continue;
    const std::string file = Lower(exe.filename().string());
    if (file != wanted && file + ".exe" != wanted) continue;
    if (exe.string().rfind(root.string() + "/", 0) != 0) continue;
    if (::kill(pid, force ? SIGKILL : SIGTERM) == 0) {
      std::printf("SUCCESS: The process \"%s\" with PID %d has been terminated.\n", image.c_str(), int(pid));
      ++ended;
    }
  }
  if (ended == 0) {
    std::fprintf(stderr, "ERROR: The process \"%s\" not found.\n", image.c_str());
    return 128;
  }
  return 0;
}
