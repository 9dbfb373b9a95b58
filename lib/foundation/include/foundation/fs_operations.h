// Single calls for the common questions and changes on files and folders (exists, size, age,
// attributes, create, copy, move, remove, free space). None raises (except FsIsFile) and none
// logs: each answers a plain value that tells failure apart. Paths are Windows paths (either
// separator) or native paths, mapped as the platform layer maps them; a boost path holds UTF-8
// text, a narrow text is in the ANSI code page.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string_view>

namespace Vo {

// Simplified attribute bits of FsGetAttributes / FsSetAttributes.
inline constexpr std::int32_t kFsReadOnly = 1;
inline constexpr std::int32_t kFsHidden = 2;
inline constexpr std::int32_t kFsSystem = 4;
inline constexpr std::int32_t kFsNormal = 8;
inline constexpr std::int32_t kFsDirectory = 16;
inline constexpr std::int32_t kFsArchive = 32;

using FsPath = boost::filesystem::path;

// The path's text as a boost path: ANSI code page -> UTF-8; null gives an empty path.
FsPath FsPathFromText(const char* text);
// The path's UTF-16 text as a boost path.
FsPath FsPathFromWide(std::u16string_view text);

// A file or a folder. An empty path answers false (it names no place).
bool FsExists(const FsPath& path);
bool FsExists(const char* path);
bool FsFileExists(const FsPath& path);
bool FsFileExists(const char* path);
bool FsDirectoryExists(const FsPath& path);
bool FsDirectoryExists(const char* path);
// True when the folder and any missing parents were made; false when it already existed.
bool FsCreateDirectories(const FsPath& path);
bool FsCreateDirectories(const char* path);
// True when the one folder was made; false when it existed or its parent is missing.
bool FsCreateDirectory(const FsPath& path);
bool FsCreateDirectory(const char* path);
// True also when nothing existed; false for a folder that is not empty.
bool FsRemove(const FsPath& path);
bool FsRemove(const char* path);
// The second pair of names for FsRemove, with its behaviour.
bool FsDeleteFile(const FsPath& path);
bool FsDeleteFile(const char* path);
// True when at least one file or folder was removed.
bool FsRemoveAll(const FsPath& path);
bool FsRemoveAll(const char* path);
// Without failIfExists an existing target file is removed first.
bool FsCopyFile(const FsPath& from, const FsPath& to, bool failIfExists);
bool FsCopyFile(const char* from, const FsPath& to, bool failIfExists);
bool FsCopyFile(const FsPath& from, const char* to, bool failIfExists);
bool FsCopyFile(const char* from, const char* to, bool failIfExists);
// An existing target file is removed first; a target folder answers false.
bool FsMoveFile(const FsPath& from, const FsPath& to);
bool FsMoveFile(const char* from, const FsPath& to);
bool FsMoveFile(const FsPath& from, const char* to);
bool FsMoveFile(const char* from, const char* to);
// The low 32 bits of the size; -1 for a folder or on error.
std::int32_t FsGetFileSize(const FsPath& path);
std::int32_t FsGetFileSize(const char* path);
bool FsGetFileSize64(const FsPath& path, std::uint64_t& size);
bool FsGetFileSize64(const char* path, std::uint64_t& size);
// Seconds since 1970 UTC of the last write; 0 on error.
std::int32_t FsGetLastWriteTime(const FsPath& path);
std::int32_t FsGetLastWriteTime(const char* path);
bool FsTouch(const FsPath& path);
bool FsTouch(const char* path);
// The simplified bits, or -1 when the attributes cannot be read (0 from the path form on an
// unexpected error, -1 from the text form).
std::int32_t FsGetAttributes(const FsPath& path);
std::int32_t FsGetAttributes(const char* path);
// -1 answers false at once.
bool FsSetAttributes(const FsPath& path, std::int32_t attributes);
bool FsSetAttributes(const char* path, std::int32_t attributes);
// Exists with read and write permission.
bool FsHasReadWriteAccess(const FsPath& path);
bool FsHasReadWriteAccess(const char* path);
// Exists and can be opened for appending; never creates the file.
bool FsIsWritable(const FsPath& path);
bool FsIsWritable(const char* path);
// Free bytes of the volume of a drive ("X:...") or UNC path ("\\server\share\..."); any other
// form answers false.
bool FsGetDiskFreeSpace(const FsPath& path, std::uint64_t& freeBytes);
bool FsGetDiskFreeSpace(const char* path, std::uint64_t& freeBytes);
// As FsFileExists, but a file-system error passes out (boost::filesystem::filesystem_error).
bool FsIsFile(const FsPath& path);

}  // namespace Vo
