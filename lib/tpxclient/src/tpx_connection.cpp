/*
 * Reads the client's settings from the registry, starts the provider process and keeps the pair of
 * pipes over which the client talks to it. The settings prefer the user's key to the machine's and
 * decide, among other things, how long a start may wait and whether the provider may be launched
 * from here. A named semaphore tells whether a provider exists and passes the token that ends a
 * start. Connecting then sends a request through a mailslot and takes the handle of the second
 * pipe from the reply. After that, frames are read through one read-ahead buffer and each write
 * goes out in a single call. Failures are kept as error codes, or thrown as exceptions on the
 * reading side.
 */
#include "tpxclient/tpx_connection.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

#include "tpx_log.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/shared_access.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/system_info.h"
#include "tpxclient/wire.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/named_objects.h"
#include "win32/pipe.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace tpx {
namespace {

using detail::Log;

// One code for the whole process, kept until the next start or ReadModule call stores another.
std::atomic<std::uint32_t> g_start_error{0};

// Handles travel as 32-bit numbers in the accept request and reply. HandleValue keeps the low 32
// bits and FromValue widens them again with zeros.
std::uint32_t HandleValue(HANDLE h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}
HANDLE FromValue(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

using win32::ScopedHandle;

// Reads a string value from the first of the keys that holds it; the registry error otherwise.
// (A user key that exists for other values must not hide the machine's value.)
std::uint32_t ReadFirstString(const char* const* keys, const HKEY* roots, int count,
                              const char* name, std::string& out) {
  for (int i = 0; i < count; ++i) {
    win32::ScopedHKey key;
    // A key that cannot be opened, for whatever reason, is passed over. If no key yields the
    // value, the caller gets ERROR_FILE_NOT_FOUND rather than the reason for the failed open.
    if (RegOpenKeyExA(roots[i], keys[i], 0, KEY_READ, key.receive()) != ERROR_SUCCESS) continue;
    char buffer[261] = {};
    // One byte of the buffer is held back, so a value may take up to 260 bytes. A longer one makes
    // the query fail and is reported as an error, not cut short.
    DWORD type = 0, size = sizeof buffer - 1;
    const LONG rc = RegQueryValueExA(key.get(), name, nullptr, &type,
                                     reinterpret_cast<LPBYTE>(buffer), &size);
    // Only a missing value moves the search on to the next key. Any other failure, or a value that
    // is not a string, ends it at once, even if a later key holds a good value.
    if (rc == ERROR_FILE_NOT_FOUND) continue;
    if (rc != ERROR_SUCCESS) return static_cast<std::uint32_t>(rc);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // The stored data may or may not include its terminator. strnlen stops at the first zero byte
    // or at the stored size, whichever comes first.
    out.assign(buffer, strnlen(buffer, size));
    return 0;
  }
  return ERROR_FILE_NOT_FOUND;
}

// Paired by index with the roots arrays in ReadProviderString and product_flavor: user, machine,
// then the machine's second key. A change of order or length here must be made in both of them
// too.
constexpr const char* kProviderKeys[] = {kProviderKey, kProviderKey, kProviderKey32};

std::uint32_t ReadProviderString(const char* name, std::string& out) {
  const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE};
  return ReadFirstString(kProviderKeys, roots, 3, name, out);
}

// A DWORD value: found is set when the key opened and held the value.
bool QueryDword(HKEY root, const char* path, const char* name, bool& opened, std::uint32_t& value) {
  RegistryKey key;
  opened = key.Open(root, path, false);
  return opened && key.QueryDWORD(name, value);
}

}  // namespace

// --- Settings ------------------------------------------------------------------------------------

std::uint32_t start_timeout_ms() {
  // The user's value wins over the machine's. A stored 0 counts as unset, so it falls through to
  // the next root and finally to the default instead of meaning no wait.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    bool opened = false;
    std::uint32_t v = 0;
    if (QueryDword(root, kProviderKey, "StartTimeout", opened, v) && v != 0) return v;
  }
  return kDefaultStartTimeoutMs;
}

bool installed() {
  std::string path;
  return ReadProviderString("Module", path) == 0;
}

// The first key that opens decides alone: if it opens without a "Service" value the answer is
// false, and the second key is not asked. Only the machine's keys are read, so a user setting has
// no effect here.
bool is_service() {
  for (const char* path : {kProviderKey, kProviderKey32}) {
    bool opened = false;
    std::uint32_t v = 0;
    const bool found = QueryDword(HKEY_LOCAL_MACHINE, path, "Service", opened, v);
    if (opened) return found && v != 0;
  }
  return false;
}

bool netware_login_only() {
  bool opened = false;
  std::uint32_t v = 0;
  if (QueryDword(HKEY_CURRENT_USER, kTpxKey, "NetwareLoginOnly", opened, v)) return v != 0;
  // The machine's setting counts only for a user who has the kTpxKey key. Without that key the
  // answer is false, whatever the machine keys say.
  if (!opened) return false;
  for (const char* path : {kProviderKey, kProviderKey32}) {
    bool machineOpened = false;
    if (QueryDword(HKEY_LOCAL_MACHINE, path, "NetwareLoginOnly", machineOpened, v)) return v != 0;
  }
  return false;
}

bool check_network() {
  // Read once, on the first call; a registry change after that is not seen until the process
  // restarts. The other yes/no settings here are read anew on every call.
  static const bool value = [] {
    bool opened = false;
    std::uint32_t v = 0;
    if (QueryDword(HKEY_CURRENT_USER, kTpxKey, "CheckNetwork", opened, v)) return v != 0;
    if (QueryDword(HKEY_LOCAL_MACHINE, kProviderKey, "CheckNetwork", opened, v)) return v != 0;
    return false;
  }();
  return value;
}

bool profile_editing() {
  bool opened = false;
  std::uint32_t v = 0;
  if (QueryDword(HKEY_CURRENT_USER, kTpxKey, "ProfileEditing", opened, v)) return v != 0;
  if (QueryDword(HKEY_LOCAL_MACHINE, kAppletsKey, "ProfileEditing", opened, v)) return v != 0;
  // Allowed unless a key says otherwise, unlike the other yes/no settings, which default to false.
  return true;
}

std::string product_flavor() {
  static const std::string value = [] {
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE};
    for (int i = 0; i < 3; ++i) {
      RegistryKey key;
      std::string text;
      if (key.Open(roots[i], kProviderKeys[i], false) && key.QueryString("ProductFlavor", text))
        return text;
    }
    return std::string();
  }();
  return value;
}

const char* accept_semaphore_name() {
  static char name[32];
  static std::once_flag once;
  // The name is formatted once under call_once, so concurrent first callers all get the finished
  // text. The returned pointer refers to static storage and must not be freed.
  std::call_once(once, [] {
    std::snprintf(name, sizeof name, "%s", sp::AcceptSemaphoreName().c_str());
  });
  return name;
}

// Opens the semaphore without creating it, so asking does not make a later start believe that a
// provider exists. The handle is closed again on return.
bool running() {
  const std::u16string name = win32::Utf8ToUtf16(accept_semaphore_name());
  ScopedHandle sem(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name.c_str()));
  return static_cast<bool>(sem);
}

// --- Starting the provider -------------------------------------------------------------------------

std::uint32_t ServiceProvider::start_error() { return g_start_error.load(); }
void ServiceProvider::set_start_error(std::uint32_t code) { g_start_error.store(code); }

// Records the error only on failure; a successful read leaves an earlier start error in place.
bool ServiceProvider::ReadModule(std::string& path) {
  const std::uint32_t rc = ReadProviderString("Module", path);
  if (rc != 0) set_start_error(rc);
  return rc == 0;
}

std::string ServiceProvider::InboundFolder() {
  std::string path;
  // Any registry error gives an empty path. RemoveSpoolFile refuses an empty spool folder, so no
  // late answer's files are deleted then.
  if (ReadProviderString("Inbound", path) != 0) return {};
  return path;
}

bool ServiceProvider::start() {
  SharedAccessDescriptor access;
  if (const DWORD rc = access.Init(); rc != 0) {
    set_start_error(rc);
    return false;
  }
  const std::u16string name = win32::Utf8ToUtf16(accept_semaphore_name());
  // The count begins at 0, so a wait on the semaphore succeeds only after someone releases a
  // token. Whoever creates the name first goes on to launch the provider; later clients find it
  // existing and just wait.
  ScopedHandle sem(CreateSemaphoreW(access.Attributes(), 0, sp::kAcceptSemaphoreMaximum,
                                    name.c_str()));
  if (!sem) {
    set_start_error(GetLastError());
    return false;
  }
  const std::uint32_t timeout = start_timeout_ms();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // A provider runs or another client is starting one: take the token it releases.
    if (WaitForSingleObject(sem.get(), timeout) == WAIT_OBJECT_0) {
      set_start_error(0);
      return true;
    }
    set_start_error(ERROR_ALREADY_EXISTS);
    return false;
  }
  // A provider that runs as a service is not launched from here, so with none present the start
  // fails at this point.
  if (is_service()) {
    set_start_error(1062);
    return false;
  }
  std::string module;
  if (!ReadModule(module)) return false;

  STARTUPINFOW si{};
  si.cb = 68;
  PROCESS_INFORMATION pi{};
  const std::u16string program = win32::Utf8ToUtf16(module);
  if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    set_start_error(GetLastError());
    return false;
  }
  // Both handles are owned from here on, so every way out of the switch closes them. Closing them
  // does not end the provider.
  ScopedHandle process(pi.hProcess), thread(pi.hThread);
  // Waiting for the process as well lets a provider that dies during its start be reported at once
  // instead of after the full timeout. The semaphore stands first, so its token wins if both are
  // signalled.
  HANDLE either[] = {sem.get(), process.get()};
  switch (const DWORD w = WaitForMultipleObjects(2, either, FALSE, timeout)) {
    case WAIT_OBJECT_0:
      set_start_error(0);
      return true;
    case WAIT_OBJECT_0 + 1:
      set_start_error(1067);
      return false;
    case WAIT_TIMEOUT:
      set_start_error(20009);
      return false;
    default:
      (void)w;
      set_start_error(GetLastError());
      return false;
  }
}

// --- Provider process and identity ------------------------------------------------------------

namespace {

// The value of VELDRA_ROOT in a process's environment ("" when unset); false when unreadable.
bool ProcessRootVariable(const std::string& pid, std::string& value) {
  std::ifstream env("/proc/" + pid + "/environ", std::ios::binary);
  if (!env) return false;
  value.clear();
  // The entries of environ are separated by zero bytes, and 12 is the length of "VELDRA_ROOT=". An
  // unset variable and one set to nothing both give "".
  for (std::string var; std::getline(env, var, '\0');)
    if (var.rfind("VELDRA_ROOT=", 0) == 0) value = var.substr(12);
  return true;
}

}  // namespace

std::uint32_t GetTPXProcessId() {
  std::string module;
  if (!ServiceProvider::ReadModule(module)) {
    Log().error("GetTPXProcessId () locate module failed with %u", ServiceProvider::start_error());
    throw TpxConnection::exception(ServiceProvider::start_error());
  }
  // The process table stands in for the performance data: the provider is the process whose
  // program file is the one named by "Module" and that serves the same system root.
  std::error_code ec;
  // If the path cannot be resolved, wanted is empty and matches no link target, so the search ends
  // in the exception below.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(module, ec);
  const pid_t self = ::getpid();
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) throw TpxConnection::exception(1168);
  while (dirent* e = ::readdir(proc.get())) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    // Skips entries of /proc that are not processes, and this process itself. For example "self"
    // parses as 0 and "12a" leaves a rest at end, while "123" passes.
    if (!pid || *end || static_cast<pid_t>(pid) == self) continue;
    const std::string link = std::string("/proc/") + e->d_name + "/exe";
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // An entry whose link cannot be read, such as a process that has just ended, is skipped rather
    // than failing the search. readlink writes no terminator, hence the byte kept free for it.
    if (n <= 0) continue;
    target[n] = '\0';
    std::string itsRoot;
    const char* ours = std::getenv("VELDRA_ROOT");
    if (std::filesystem::path(target) == wanted && ProcessRootVariable(e->d_name, itsRoot) &&
        itsRoot == (ours ? ours : "")) {
      Log().debug("TPX process = \"%s\" found, PID = %u", wanted.filename().c_str(),
                  static_cast<unsigned>(pid));
      return static_cast<std::uint32_t>(pid);
    }
  }
  throw TpxConnection::exception(1168);
}

bool IsLocalSystem() {
  const bool system = ::geteuid() == 0;
  Log().debug("IsLocalSystem = %u", system ? 1u : 0u);
  return system;
}

// --- The connection ------------------------------------------------------------------------------

namespace {
// Changed under the mutex; read without it (twice in every call).
std::mutex g_instance_mutex;
std::atomic<TpxConnection*> g_instance{nullptr};
}  // namespace

// Creates the object only if there is none and does not connect it; repeated calls return the same
// pointer.
TpxConnection* TpxConnection::CreateInstance() {
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance.load()) g_instance.store(new TpxConnection());
  return g_instance.load();
}

TpxConnection* TpxConnection::Instance() { return g_instance.load(std::memory_order_acquire); }

// The pointer is withdrawn before the handles are closed, so Instance returns null from then on.
// Pointers obtained earlier die with the object, so their users must be done by now.
void TpxConnection::DestroyInstance() {
  std::lock_guard lock(g_instance_mutex);
  TpxConnection* gone = g_instance.exchange(nullptr);
  if (gone) gone->CloseHandles();
  delete gone;
}

void TpxConnection::CloseHandles() {
  // Swap first: a second close (clean-up after a lost connection) finds nothing to close.
  ScopedHandle r(read_end_.exchange(nullptr));
  ScopedHandle w(write_end_.exchange(nullptr));
  // Locals are destroyed in reverse order, so without this line the write end would be closed
  // first.
  r.reset();  // the read end first
}

void TpxConnection::close() { CloseHandles(); }

// Opens the mailslot, creates the reply pipe, sends its write end to the provider and waits for
// the handle to write requests to. The members are set only once all of this has succeeded; a
// failure stores its code in last_error_ and leaves the ends as they were.
bool TpxConnection::connect() {
  const auto fail = [this](std::uint32_t code) {
    last_error_ = code;
    return false;
  };
  ScopedHandle slot(CreateFileA(sp::kMailslotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!slot) return fail(GetLastError());
  HANDLE readEnd = nullptr, pipeWrite = nullptr;
  if (!CreatePipe(&readEnd, &pipeWrite, nullptr, 16384)) return fail(GetLastError());
  ScopedHandle read(readEnd);
  // Our copy of the write end, and the object it names: the provider may take it out of this
  // process (closing our handle), so it is closed here only while it still names that object.
  const auto pipeWriteObject = win32::LookupHandle(pipeWrite);
  // The exchange empties pipeWrite, so a second call, such as one from failAfterPipe after the
  // handle was passed on, does nothing. A handle value that now names another object is released
  // unclosed, since closing it would hit its new owner.
  const auto closeOwnCopy = [&] {
    ScopedHandle own(std::exchange(pipeWrite, nullptr));
    if (own && win32::LookupHandle(own.get()) != pipeWriteObject) (void)own.release();
  };

  sp::AcceptRequest request;
  request.process_id = GetCurrentProcessId();
  request.reply_pipe = HandleValue(pipeWrite);
  ScopedHandle provider;
  if (!is_service()) {
    try {
      // Running as root, the client places the pipe's write end in the provider itself. Otherwise
      // the request carries this process's id and its own handle value, from which the provider
      // has to fetch the handle.
      if (IsLocalSystem()) {
        const std::uint32_t pid = GetTPXProcessId();
        provider.reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
        if (!provider) {
          Log().error("OpenProcess( TPX ) failed with %u", GetLastError());
          throw exception(GetLastError());
        }
        HANDLE there = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), pipeWrite, provider.get(), &there, GENERIC_WRITE,
                             FALSE, 0)) {
          Log().error("DuplicateHandle( for TPX ) failed with %u", GetLastError());
          throw exception(GetLastError());
        }
        closeOwnCopy();
        // The request changes only after the duplicate exists. From here the id and handle both
        // refer to the provider's process; the two must always belong together.
        request.process_id = pid;
        request.reply_pipe = HandleValue(there);
        Log().debug("OpenProcess( TPX ) and DuplicateHandle( for TPX ) succeeded\n");
      }
    } catch (const exception&) {
      // Not fatal: the request still holds this process's id and handle, so the connection goes on
      // the ordinary way. The empty provider also tells the code below not to duplicate the
      // reply's handle.
      provider.reset();
    }
  }

  // The code is passed by value, so a GetLastError() argument is taken before closing the handle
  // can change it.
  const auto failAfterPipe = [&](std::uint32_t code) {
    closeOwnCopy();
    return fail(code);
  };
  const auto bytes = request.Write();
  DWORD written = 0;
  if (!WriteFile(slot.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    return failAfterPipe(GetLastError());
  if (written < sp::AcceptRequest::kOldMinimum) return failAfterPipe(234);

  std::uint8_t raw[sp::AcceptReply::kSize] = {};
  DWORD got = 0;
  // The reply may come in pieces and may be shorter than the full record. A read error after at
  // least 4 bytes ends the reply instead of failing it.
  while (got < sizeof raw) {
    DWORD n = 0;
    if (!ReadFile(read.get(), raw + got, sizeof raw - got, &n, nullptr)) {
      if (got >= 4) break;  // what came is the reply
      return failAfterPipe(GetLastError());
    }
    if (n == 0) break;
    got += n;
  }
  if (got < 4) return failAfterPipe(234);
  sp::AcceptReply reply;
  reply.request_pipe = wire::GetU32(raw);
  // A reply of 4 to 7 bytes gives only the pipe handle. From 8 bytes on the whole record is
  // parsed, and whatever did not arrive reads as zero because raw starts out cleared.
  if (got >= 8) sp::AcceptReply::Read(raw, sizeof raw, reply);
  if (reply.error != 0) return failAfterPipe(reply.error);

  Log().debug("pipe handle got = %u, hTPXProc = %u", reply.request_pipe, HandleValue(provider.get()));
  HANDLE writeEnd = FromValue(reply.request_pipe);
  // With an open provider the replied value is a handle in its process, so it is moved here and
  // the source closed there. Otherwise the value is used as it stands, as a handle of this
  // process.
  if (provider) {
    HANDLE here = nullptr;
    if (!DuplicateHandle(provider.get(), writeEnd, GetCurrentProcess(), &here, GENERIC_WRITE, FALSE,
                         DUPLICATE_CLOSE_SOURCE)) {
      const DWORD rc = GetLastError();
      Log().error("DuplicateHandle (from TPX) failed with %u", rc);
      return failAfterPipe(rc);
    }
    writeEnd = here;
  }
  // The provider holds its own copy of our pipe's write end now; ours would keep the pipe open
  // after the provider ends, so that the dispatch thread never saw the broken pipe.
  closeOwnCopy();
  read_object_ = win32::LookupHandle(read.get());
  write_object_ = win32::LookupHandle(writeEnd);
  // An end that is no stream here keeps going through the handle (and fails there, as before).
  read_stream_ = read_object_ ? read_object_->AsStream() : nullptr;
  write_stream_ = write_object_ ? write_object_->AsStream() : nullptr;
  // The ends are published after the streams, because write and ReadPipe look at the handle first
  // and then use the stream.
  read_end_.store(read.release());
  write_end_.store(writeEnd);
  last_error_ = 0;
  return true;
}

BOOL TpxConnection::ReadPipe(void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  // CloseHandles leaves read_stream_ set, so only the handle tells whether the connection is open.
  const HANDLE end = read_end_.load();
  // Closed: as a read of the closed handle answers.
  if (!end || !read_stream_) return ReadFile(end, buffer, size, done, nullptr);
  return read_stream_->Read(buffer, size, done, nullptr);
}

namespace {
// Holds the largest frame the provider writes (a received message) several times over.
constexpr std::uint32_t kReadAheadSize = 16384;
}  // namespace

// Overwrites the buffer from its start, so it may be called only when all bytes read ahead have
// been consumed. If the read throws, the positions stay unchanged.
std::uint32_t TpxConnection::ReadAhead() {
  if (read_ahead_.size() < kReadAheadSize) read_ahead_.resize(kReadAheadSize);
  DWORD got = 0;
  if (!ReadPipe(read_ahead_.data(), kReadAheadSize, &got)) throw exception(GetLastError());
  read_ahead_pos_ = 0;
  read_ahead_end_ = got;
  return got;
}

void TpxConnection::fill() {
  if (buffered()) return;
  if (ReadAhead() == 0) {
    Log().error("TpxConnection::fill: the pipe gave no bytes");
    throw exception(232);
  }
}

// Returns only when all n bytes are there, and throws otherwise. For n = 20000 with 100 bytes read
// ahead, those 100 are copied first; the remaining 19900 exceed 16384 and are read directly. If
// that read brings 8000, the last 11900 go through the read-ahead, which may also pick up the
// start of the next frame.
void TpxConnection::read(void* buffer, std::uint32_t n) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  bool warned = false;
  bool drained = false;  // the last pipe read took less than it could: the pipe was empty
  while (done < n) {
    if (read_ahead_pos_ < read_ahead_end_) {
      const std::uint32_t take = std::min(n - done, read_ahead_end_ - read_ahead_pos_);
      std::memcpy(p + done, read_ahead_.data() + read_ahead_pos_, take);
      read_ahead_pos_ += take;
      done += take;
      continue;
    }
    if (done > 0 && drained && !warned) {
      // A frame written in one piece may still arrive in several: keep reading its rest.
      Log().dbg(1, "TpxConnection::read: to read=%u read=%u. second try...", n, done);
      warned = true;
    }
    // A large rest goes straight to the caller; otherwise whatever the pipe holds is taken.
    const bool direct = n - done >= kReadAheadSize;
    DWORD got = 0;
    if (direct) {
      if (!ReadPipe(p + done, n - done, &got)) throw exception(GetLastError());
    } else {
      got = ReadAhead();
    }
    if (got == 0) {
      Log().error("TpxConnection::read: toread=%u read=%u", n, done);
      throw exception(232);
    }
    // Must be worked out before done grows, since n - done is still the size that was asked for.
    // Bytes taken by ReadAhead are not counted here; the next round copies them.
    drained = got < (direct ? n - done : kReadAheadSize);
    if (direct) done += got;
  }
}

void TpxConnection::read_append(std::vector<std::uint8_t>& out, std::uint32_t n) {
  // What the read-ahead holds is appended without zeroing the room for it first.
  const std::uint32_t buffered = std::min(n, read_ahead_end_ - read_ahead_pos_);
  if (buffered) {
    const std::uint8_t* from = read_ahead_.data() + read_ahead_pos_;
    out.insert(out.end(), from, from + buffered);
    read_ahead_pos_ += buffered;
  }
  // With n = 100 and 30 bytes held, 30 are appended above and out then grows by 70 for read to
  // fill. If read throws, out keeps its enlarged size.
  if (buffered == n) return;
  const std::size_t at = out.size();
  out.resize(at + (n - buffered));
  read(out.data() + at, n - buffered);
}

DWORD TpxConnection::wait_readable(DWORD milliseconds) {
  // Bytes already read ahead no longer show in the pipe. Waiting on the pipe alone could sleep
  // through a frame that is already here.
  if (read_ahead_pos_ < read_ahead_end_) return WAIT_OBJECT_0;
  return win32::WaitForPipeData(read_end_.load(), milliseconds);
}

bool TpxConnection::write(const void* buffer, std::uint32_t n) {
  DWORD written = 0;
  std::uint32_t rc;
  const HANDLE end = write_end_.load();
  if (!end) {
    rc = ERROR_INVALID_HANDLE;
  } else if (!(write_stream_ ? write_stream_->Write(buffer, n, &written, nullptr)
                              : WriteFile(end, buffer, n, &written, nullptr))) {
    rc = GetLastError();
  } else {
    // A short write counts as a failure, and the rest is not sent again. last_error_ is stored on
    // success too, so it reflects the latest write.
    rc = written == n ? 0 : 232;
  }
  last_error_.store(rc, std::memory_order_release);
  if (rc != 0) Log().error("TpxConnection::write: WriteFile failed with %u", rc);
  return rc == 0;
}

}  // namespace tpx
