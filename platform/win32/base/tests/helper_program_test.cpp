/*
 * Starts a real script through StartHelperProgram and inspects its open descriptors, to prove that
 * the caller's pipes do not reach it.
 */
#include "win32/helper_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A helper that lists its open descriptors, then reports that it serves.
TEST(HelperProgram, KeepsNoneOfItsStartersDescriptors) {
  const fs::path dir = fs::temp_directory_path() / ("veldra-helper-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "helper", listing = dir / "fds";
  // The script sees --ready-fd as $1 and the descriptor number as $2. The temporary stream closes
  // at the end of the statement, before the script is run.
  std::ofstream(script) << "#!/bin/bash\n"
                           "ls -l /proc/$$/fd > '" << listing.string() << "'\n"
                           "echo -n 1 >&\"$2\"\n";
  fs::permissions(script, fs::perms::owner_all);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);  // inheritable, as a parent's output pipe may be
  // The inode number identifies this pipe in the listing, which shows pipes as pipe:[inode].
  struct stat st{};
  ASSERT_EQ(::fstat(pipeFds[1], &st), 0);

  // Returns after the ready byte, which the script writes after the listing, so the file is
  // complete.
  ASSERT_TRUE(win32::StartHelperProgram(script.string(), "helper"));
  std::stringstream fds;
  fds << std::ifstream(listing).rdbuf();
  EXPECT_EQ(fds.str().find("pipe:[" + std::to_string(st.st_ino) + "]"), std::string::npos) << fds.str();
  EXPECT_NE(fds.str().find("pipe:["), std::string::npos) << "its ready descriptor stays open";

  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  fs::remove_all(dir);
}

}  // namespace
