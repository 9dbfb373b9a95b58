// The kernel object behind a file handle from CreateFile.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "share_lock.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace win32::detail {

// Owns the descriptor, the share lock and, for delete-on-close, the duty to remove native_ when
// destroyed. AsStream hands out this same object, so reads and writes through a Stream use the one
// file pointer.
class FileObject : public KernelObject, public Stream {
 public:
  Stream* AsStream() override { return this; }
  FileObject(int fd, std::unique_ptr<ShareLock> lock, std::string native, bool directory,
             bool deleteOnClose, bool appendOnly);
  ~FileObject() override;
  const char* TypeName() const override { return "File"; }

  BOOL Read(void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, LPOVERLAPPED ov) override;
  BOOL Flush() override;

  int fd() const { return fd_; }
  bool directory() const { return directory_; }
  const std::string& native() const { return native_; }

 private:
  int fd_;
  // Null when the open claimed no read, write or delete rights.
  std::unique_ptr<ShareLock> lock_;
  std::string native_;
  bool directory_;
  bool deleteOnClose_;
  bool appendOnly_;
  // Makes Write call MarkArchive at most once per object.
  std::once_flag archived_;
};

}  // namespace win32::detail
