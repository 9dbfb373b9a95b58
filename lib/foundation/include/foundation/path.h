// Vo::Path: a Windows file path held as drive (or UNC server), directory, name and extension,
// with parsing and rebuilding, and the file-system operations the configuration and history
// folders need: existence, creating a folder chain, listing files by pattern (optionally
// recursive), ordering files by creation time, absolute and current-directory-relative forms.
// Only the backslash separates directories. A Path is a value without locks; the operations on
// the current directory act on the whole process.
#pragma once

#include "foundation/object.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo {

class Path : public Object {
 public:
  enum Type { Local = 0, Unc = 1, Undetermined = 2 };
  // Parse flags: which parts a text sets.
  enum Part { RootPart = 1, DirectoryPart = 2, NamePart = 4, ExtensionPart = 8, AllParts = 15 };

  Path();
  Path(const Path& other);
  Path(const String& text, int type = Undetermined);
  ~Path() override;
  Path& operator=(const Path& other);
  Path& operator=(const String& text);  // Set with type 2

  String GetTypeName() const override;

  // Each answers false (and leaves the path empty) when the full path would pass 260
  // characters.
  bool Parse(const String& text, int flags, int type);
  bool Set(const String& text, int type = Undetermined);
  bool SetDirectoryPath(const String& text, int type = Undetermined);
  bool SetDirectory(const String& text);
  bool SetFileName(const String& text);
  void SetDrive(const String& text);
  void SetName(const String& text) { name_ = text; }
  void SetExtension(const String& text) { extension_ = text; }
  void SetType(int type) { type_ = type; }
  void Clear();
  bool AppendDirectory(const String& text);

  int GetType() const { return type_; }
  String GetDrive() const;
  String GetServer() const;
  String GetShare() const;
  const String& GetDirectory() const { return directory_; }
  const String& GetName() const { return name_; }
  const String& GetExtension() const { return extension_; }
  String GetDrivePrefix() const;
  String GetServerPrefix() const;
  String GetRoot() const;
  String GetFileName() const;
  String GetDirectoryPath() const;
  String GetFullPath() const;
  ANSIString GetFullPathANSI() const;
  String GetParentDirectoryPath() const;

  bool IsUnc() const { return type_ == Unc; }
  bool IsLocal() const { return type_ == Local; }
  bool HasRoot() const { return !first_.IsEmpty(); }
  bool IsRelative() const { return first_.IsEmpty(); }
  bool IsEmpty() const;
  bool IsDirectoryPath() const;
  // Full paths compared without regard to case.
  bool operator==(const Path& other) const;
  bool operator!=(const Path& other) const { return !(*this == other); }

  bool Exists() const;
  bool IsDirectory() const;
  bool CreateDirectories() const;
  bool SetAsCurrentDirectory() const;
  void MakeAbsolute();
  bool MakeRelative();

  // Adds the full paths of the files (never folders) matching `pattern` in the path's folder,
  // and with `recursive` in every folder below it, to `list`; answers the list's count.
  static unsigned FindFiles(const Path& path, const String& pattern, StringList& list, bool recursive);
  // Appends the files that can be opened, ordered by creation time (files with equal times
  // keep their input order).
  static void SortByCreationTime(const StringList& input, StringList& output, bool descending);

  static String GetCurrentDirectory();
  static bool SetCurrentDirectory(const String& text);
  static int GetMaxLength() { return 260; }
  static String& AppendBackslash(String& text);
  // Creates the folder and its missing parents; never changes the current directory.
  static bool CreateDirectoryRecursive(const char* directory);

 private:
  String first_;  // drive letter (type 0) or server (type 1)
  String directory_;
  String name_;
  String extension_;
  int type_ = Undetermined;
};

}  // namespace Vo
