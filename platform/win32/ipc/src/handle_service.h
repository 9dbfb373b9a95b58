// The per-process handle service behind DuplicateHandle between processes: the listening
// thread, and the kinds of objects whose descriptors can travel.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "win32/handles.h"

namespace win32::ipc {

// Starts the listening thread once; later calls do nothing. False with the last error set if
// the service cannot run.
bool StartHandleService();

enum class TransferKind : std::uint32_t { kPipeRead = 1, kPipeWrite = 2, kMailslotClient = 3 };

// The descriptor and kind of an object that can go to another process; fd -1 if none.
int TransferableFd(const std::shared_ptr<KernelObject>& obj, TransferKind& kind);

// Builds the object for a descriptor received from another process (takes fd).
std::shared_ptr<KernelObject> MakeTransferred(TransferKind kind, int fd, const ucred& from);

}  // namespace win32::ipc
