// Reading a whole native file into memory, without exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

// The bytes of the regular file at `path` into `out`. False, with `out` empty, when the path
// cannot be opened, is no regular file (a folder, a device, a pipe: checked on what was opened),
// a read fails, or the file holds more than `limit` bytes. Never throws for a bad file.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out,
                   std::size_t limit = std::numeric_limits<std::size_t>::max());
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::size_t limit = std::numeric_limits<std::size_t>::max());

// The same, as a value: nullopt when the file cannot be read whole.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace win32
