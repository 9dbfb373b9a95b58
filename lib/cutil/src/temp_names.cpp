/*
 * Builds names for temporary files and opens such files for exclusive use. BuildName puts the name
 * together; TempFileName copies it to the caller or returns it on the heap, and the other naming
 * functions are short forms of it. The counter shared by all threads keeps two names apart even
 * within one second of the same thread.
 */
#include "cutil/temp_names.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cheapcvl/text_format.h"
#include "cutil/support.h"

namespace {

std::int32_t nameCounter = 0;

// TMP wins over TEMP, and both win over the folder argument, which gets a slash in front: "tmp"
// becomes "/tmp".
std::string BuildName(const char* folder, const char* prefix) {
  std::string name;
  if (const char* tmp = std::getenv("TMP")) {
    name = tmp;
  } else if (const char* temp = std::getenv("TEMP")) {
    name = temp;
  } else if (folder) {
    name.reserve(std::strlen(folder) + 1);
    name.push_back('/');
    name.append(folder);
  }
  char tail[128 + 256];
  const std::string pre = prefix ? std::string(prefix, strnlen(prefix, 255)) : std::string();
  // With prefix "ab", second 1700000000, process 42, thread 43 and counter 7, the tail is
  // "/ab1700000000_42_43.7".
  StrFormatN(tail, sizeof tail - 1, "/%s%u_%u_%lu.%ld", pre.c_str(),
             static_cast<unsigned>(std::time(nullptr)), static_cast<unsigned>(getpid()),
             static_cast<unsigned long>(syscall(SYS_gettid)),
             static_cast<long>(AtomicIncrement(&nameCounter)));
  tail[sizeof tail - 1] = '\0';
  name += tail;
  return name;
}

}  // namespace

char* TempFileName(char* dest, std::size_t size, const char* folder, const char* prefix) {
  const std::string name = BuildName(folder, prefix);
  // Without a destination the caller gets a strdup copy and must free it; size is then ignored.
  if (!dest) return strdup(name.c_str());
  if (name.size() + 1 > size) {
    if (size > 0) dest[0] = '\0';
    return nullptr;
  }
  std::memcpy(dest, name.c_str(), name.size() + 1);
  return dest;
}

char* TempFileNameNew(const char* folder, const char* prefix) {
  return TempFileName(nullptr, 0, folder, prefix);
}

char* TempFileNameInto(char* dest, std::size_t size) {
  return TempFileName(dest, size, nullptr, nullptr);
}

std::FILE* TempFileOpenNew(char* dest, std::size_t size, const char* folder, const char* prefix) {
  // The counter makes every attempt a new name; a few attempts cover names taken by others.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!TempFileName(dest, size, folder, prefix)) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    // The "x" makes fopen fail with EEXIST when the file exists, so no existing file is
    // overwritten; only that error leads to another try.
    if (std::FILE* f = std::fopen(dest, "wbx")) return f;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

void CloseFileIfOpen(std::FILE* file) {
  if (file) std::fclose(file);
}

int RemoveFileNamed(const std::string& name) { return std::remove(name.c_str()); }
