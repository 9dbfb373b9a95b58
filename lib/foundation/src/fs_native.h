// Where the file-system operations meet the platform layer: the native path of a Windows or
// native path text, and the wide form of a path for the Win32 calls.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace Vo::detail {

// The caller's path as UTF-16 (for the Win32 calls).
std::u16string WidePath(const boost::filesystem::path& path);
// The native path; raises boost::filesystem::filesystem_error for a path the layer refuses.
boost::filesystem::path NativePath(const boost::filesystem::path& path);

}  // namespace Vo::detail
