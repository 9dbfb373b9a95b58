// The accept thread, the applet list and the provider state.
#include "serviceprovider/accept.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "serviceprovider/applet_connection.h"
#include "foundation/zyq_client.h"
#include "tpxclient/sp_records.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/pipe.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/systime.h"
#include "win32/thread.h"
#include "win32/utf.h"

namespace sp {

namespace {

constexpr DWORD kPipeSize = 16384;
constexpr std::uint32_t kStateDatabaseBusy = 21;
// Requests are read into a buffer larger than the record, so that a longer message still
// counts as the new form (its tail is ignored); anything longer is dropped.
constexpr DWORD kRequestBuffer = 512;

std::atomic<std::uint32_t> g_state{0};
AppletServices g_services;

HANDLE H(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }
std::uint32_t V(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }

// --- Applet list ---

struct AppletList {
  std::mutex lock;
  std::condition_variable emptied;
  std::list<std::unique_ptr<AppletConnection>> applets;
};

AppletList& Applets() {
  static AppletList* list = new AppletList;  // lives on while reader threads may still end
  return *list;
}

bool HandleHeldByApplet(HANDLE h) {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  return std::any_of(list.applets.begin(), list.applets.end(),
                     [h](const auto& a) { return a->write_handle_value() == h; });
}

// Waits on the instance event (when there is one) for up to ms; true when it is set.
bool StopRequested(HANDLE event, DWORD ms) {
  if (!event) {
    if (ms) Sleep(ms);
    return false;
  }
  return WaitForSingleObject(event, ms) == WAIT_OBJECT_0;
}

// Spelled as the client library spells it ("Global\\" prefix by the same rule).
std::u16string SemaphoreName() { return win32::Utf8ToUtf16(tpx::sp::AcceptSemaphoreName()); }

}  // namespace

std::uint32_t GetProviderState() { return g_state.load(); }
void SetProviderState(std::uint32_t state) { g_state.store(state); }

void SetAppletServices(const AppletServices& services) { g_services = services; }
const AppletServices& GetAppletServices() { return g_services; }

// --- Accept thread ------------------------------------------------------------------------------

namespace {

// Handle exchanges run one thread each, so that a client that stalls its side of an exchange
// holds up nobody else; a process may have only a few at once.
constexpr int kMaxExchanges = 32;
constexpr int kMaxExchangesPerProcess = 4;
// How long the accept thread, as it ends, waits for exchanges still running.
constexpr DWORD kExchangesEndMs = 15000;
// A warning that junk can repeat is written at most once in this time.
constexpr ULONGLONG kRepeatedWarningMs = 60000;

// A warning written at most once per interval; the repeats in between are counted and
// reported with the next one written.
class RepeatedWarning {
 public:
  // True when the warning is to be written now; `skipped` tells how many were left out.
  bool Due(unsigned& skipped) {
    const ULONGLONG now = GetTickCount64();
    if (written_ && now - last_ < kRepeatedWarningMs) {
      ++skipped_;
      return false;
    }
    written_ = true;
    last_ = now;
    skipped = skipped_;
    skipped_ = 0;
    return true;
  }

 private:
  bool written_ = false;
  ULONGLONG last_ = 0;
  unsigned skipped_ = 0;
};

// What the exchange threads share with the accept thread; it outlives the accept thread when an
// exchange is still stuck as that thread ends.
struct Exchanges {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  std::map<DWORD, int> per_process;
  std::set<HANDLE> claimed;  // reply pipe ends already placed here that an exchange works on
  std::atomic<DWORD> fatal{0};
};

struct ExchangeJob {
  tpx::sp::AcceptRequest request;
  bool old_form = false;
  DWORD sender = 0;
  HANDLE claimed = nullptr;  // the reply pipe end, when the sender placed it in this process
  HANDLE instance_event = nullptr;
  DWORD busy_wait_ms = 0;
};

// One handshake after its record was accepted: the reply pipe end, the request pipe, the answer
// and the applet.
void Exchange(const ExchangeJob& job, Exchanges& shared) {
  CZyqClient log("Tpx");
  const auto& request = job.request;
  const int version = static_cast<int>(request.version);
  // Declared so that their owners close them in the order the failure paths need: the pipe
  // ends first, the client process last.
  win32::ScopedHandle client;
  win32::ScopedHandle reply;
  win32::PeerIdentity peer;
  bool peer_known = false;
  if (job.claimed) {
    reply.reset(job.claimed);
    peer_known = win32::GetPipePeer(reply.get(), peer);
  } else {
    client.reset(OpenProcess(SYNCHRONIZE | PROCESS_DUP_HANDLE, FALSE, request.process_id));
    if (!client) {
      log.warning("Could not open process %u (%u)", request.process_id, GetLastError());
      return;
    }
    if (!DuplicateHandle(client.get(), H(request.reply_pipe), GetCurrentProcess(), reply.receive(),
                         GENERIC_WRITE, FALSE, DUPLICATE_CLOSE_SOURCE)) {
      log.warning("Could not duplicate handle %u from client %u (%u)", request.reply_pipe,
                  request.process_id, GetLastError());
      return;
    }
    peer_known = win32::GetPipePeer(reply.get(), peer);
  }

  win32::ScopedHandle request_write, request_read;
  {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, kPipeSize)) {
      const DWORD code = GetLastError();
      log.error("Could not create pipe (%u)", code);
      shared.fatal.store(code ? code : ERROR_NOT_ENOUGH_MEMORY);
      reply.reset();
      client.reset();
      WakeAcceptThread();
      return;
    }
    request_read.reset(read_end);
    request_write.reset(write_end);
  }
  log.debug("hProcApplet = %u", V(client.get()));
  HANDLE handed = request_write.get();
  if (client) {
    if (!DuplicateHandle(GetCurrentProcess(), request_write.get(), client.get(), &handed,
                         GENERIC_WRITE, FALSE, DUPLICATE_CLOSE_SOURCE)) {
      log.warning("Could not duplicate handle to client %u (%u)", request.process_id,
                  GetLastError());
      // The write end's close fails harmlessly when the copy was made and it is gone.
      return;
    }
    // The copy closed the write end here: it lives on in the client only.
    (void)request_write.release();
  }

  std::uint32_t state = GetProviderState();
  if (state == kStateDatabaseBusy) {
    log.warning("Database not ready (error 21) - sleeping for 5 seconds");
    StopRequested(job.instance_event, job.busy_wait_ms);
    state = GetProviderState();
    if (state == 0) log.debug("Database error condition cleared");
  }
  if (state == kStateDatabaseBusy)
    log.warning("Database still busy - reporting to applet");
  else if (state != 0)
    log.warning("Cannot accept client due to error %d", static_cast<int>(state));

  tpx::sp::AcceptReply answer;
  answer.request_pipe = V(handed);
  answer.error = state;
  const auto bytes = answer.Write();
  const DWORD length = job.old_form ? 4 : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  const bool replied = WriteFile(reply.get(), bytes.data(), length, &written, nullptr) && written == length;
  if (!replied) log.warning("Could not write to pipe (%u)", GetLastError());

  if (replied && GetProviderState() == 0 &&
      spawn_applet(request_read.get(), reply.get(), job.old_form ? 0 : version,
                   peer_known ? &peer : nullptr)) {
    // The applet owns both ends now; a write end still here is the client's to take.
    (void)request_read.release();
    (void)reply.release();
    (void)request_write.release();
    return;
  }
  request_read.reset();
  reply.reset();
  // A write end still in this process would keep the request pipe open for nobody: its owner
  // closes it, then the client's.
}

class Acceptor {
 public:
  explicit Acceptor(const AcceptSettings& settings)
      : s_(settings), log_("Tpx"), exchanges_(std::make_shared<Exchanges>()) {}

  DWORD Run();

 private:
  // One request: checks it and hands it to an exchange thread.
  void Serve(const std::uint8_t* message, DWORD size, DWORD sender);
  void StartExchange(ExchangeJob job);
  void WaitForExchanges();
  void ReleaseToken();
  void ReturnLostToken();
  void Warn(RepeatedWarning& which, const char* format, ...);

  const AcceptSettings& s_;
  CZyqClient log_;
  win32::ScopedHandle slot_;
  win32::ScopedHandle semaphore_;
  std::shared_ptr<Exchanges> exchanges_;
  ULONGLONG token_seen_ = 0;  // when a token was last released or seen free
  RepeatedWarning release_failed_, oversized_, short_record_, refused_, too_many_;
};

void Acceptor::Warn(RepeatedWarning& which, const char* format, ...) {
  unsigned skipped = 0;
  if (!which.Due(skipped)) return;
  va_list args;
  va_start(args, format);
  log_.Write(CZyqClient::kWarning, format, args);
  va_end(args);
  if (skipped) log_.warning("(the warning above was left out %u times before)", skipped);
}

void Acceptor::ReleaseToken() {
  token_seen_ = GetTickCount64();
  // Too many pending releases only means that clients wrote without waiting for the token.
  if (!ReleaseSemaphore(semaphore_.get(), 1, nullptr))
    Warn(release_failed_, "Could not release semaphore (%u)", GetLastError());
}

// A client that took the token and died before writing its request would leave every later
// client waiting: a token that nobody returned within the limit is handed on.
void Acceptor::ReturnLostToken() {
  const ULONGLONG now = GetTickCount64();
  if (WaitForSingleObject(semaphore_.get(), 0) == WAIT_OBJECT_0) {
    ReleaseSemaphore(semaphore_.get(), 1, nullptr);  // free: put back at once
    token_seen_ = now;
    return;
  }
  if (now - token_seen_ < s_.token_limit_ms) return;
  log_.warning("No request within %u ms of a taken accept token - token handed on",
               s_.token_limit_ms);
  ReleaseToken();
}

DWORD Acceptor::Run() {
  DWORD code = 0;
  slot_.reset(CreateMailslotA(tpx::sp::kMailslotName, 0, s_.poll_ms, nullptr));
  if (!slot_) {
    code = GetLastError();
    log_.error("Mail slot %s not created (%u)", tpx::sp::kMailslotName, code);
    if (s_.finished) s_.finished(code);
    return code;
  }
  log_.debug("Mail slot %s created", tpx::sp::kMailslotName);
  const std::u16string name = SemaphoreName();
  semaphore_.reset(CreateSemaphoreW(nullptr, 0, tpx::sp::kAcceptSemaphoreMaximum, name.c_str()));
  if (!semaphore_) {
    code = GetLastError();
    log_.debug("Semaphore %s not created (%u)", tpx::sp::kAcceptSemaphoreName, code);
    slot_.reset();
    if (s_.finished) s_.finished(code);
    return code;
  }
  log_.debug("Semaphore %s created", tpx::sp::kAcceptSemaphoreName);
  // The first token tells a waiting client that the provider is ready.
  if (!ReleaseSemaphore(semaphore_.get(), 1, nullptr) && GetLastError() != ERROR_TOO_MANY_POSTS) {
    code = GetLastError();
    log_.error("Semaphore %s not released (%u)", tpx::sp::kAcceptSemaphoreName, code);
  } else {
    log_.debug("Semaphore %s released", tpx::sp::kAcceptSemaphoreName);
    token_seen_ = GetTickCount64();
    std::uint8_t message[kRequestBuffer];
    while (!StopRequested(s_.instance_event, 0)) {
      if (const DWORD fatal = exchanges_->fatal.load()) {
        code = fatal;
        break;
      }
      AbortLateStartups(s_.startup_limit_ms);
      ReturnLostToken();
      DWORD got = 0, sender = 0;
      if (!win32::ReadMailslotMessage(slot_.get(), message, sizeof message, &got, &sender)) {
        const DWORD error = GetLastError();
        if (error == ERROR_SEM_TIMEOUT) continue;  // nothing within the poll time
        if (error == ERROR_ACCESS_DENIED) {
          StopRequested(s_.instance_event, s_.poll_ms);
          continue;
        }
        if (error == ERROR_INSUFFICIENT_BUFFER) {
          // Not a request: dropped; the writer may have taken the token, so it is handed on.
          Warn(oversized_, "Oversized mail slot message dropped");
          ReleaseToken();
          continue;
        }
        log_.error("ReadFile(hMailSlot,...) failed; GetLastError(): %u", error);
        code = error;
        break;
      }
      if (got == 0) continue;  // a wake-up, or an empty message
      Serve(message, got, sender);
    }
  }
  WaitForExchanges();
  if (code != 0 && code != ERROR_SEM_TIMEOUT) {
    log_.error("Accept thread finished (%u)", code);
  } else {
    log_.debug("Accept thread finished");
    code = 0;
  }
  semaphore_.reset();
  slot_.reset();
  if (s_.finished) s_.finished(code);
  return code;
}

void Acceptor::Serve(const std::uint8_t* message, DWORD size, DWORD sender) {
  ReleaseToken();
  ExchangeJob job;
  if (!tpx::sp::AcceptRequest::Read(message, size, job.request)) {
    Warn(short_record_, "Only read %u of %u bytes", size,
         static_cast<unsigned>(tpx::sp::AcceptRequest::kSize));
    return;
  }
  job.old_form = size < tpx::sp::AcceptRequest::kSize;
  job.sender = sender;
  job.instance_event = s_.instance_event;
  job.busy_wait_ms = s_.busy_wait_ms;
  const auto& request = job.request;
  // The record may name only the process that wrote it, or this process for a pipe end that
  // the writer placed here: nobody takes handles out of another client.
  const bool own = request.process_id == GetCurrentProcessId();
  if (sender == 0 || (!own && request.process_id != sender)) {
    Warn(refused_, "Request naming process %u refused: written by process %u",
         request.process_id, sender);
    return;
  }
  if (own) {
    HANDLE reply = H(request.reply_pipe);
    win32::PeerIdentity peer;
    // Only a pipe end that the writer handed over, and that no applet or exchange holds yet.
    bool usable = win32::GetPipePeer(reply, peer) && peer.processId == sender &&
                  !HandleHeldByApplet(reply);
    if (usable) {
      std::lock_guard lock(exchanges_->lock);
      usable = exchanges_->claimed.insert(reply).second;
    }
    if (!usable) {
      Warn(refused_, "Handle %u is not a pipe handed over by client %u", request.reply_pipe,
           sender);
      return;
    }
    job.claimed = reply;
  }
  StartExchange(job);
}

void Acceptor::StartExchange(ExchangeJob job) {
  std::shared_ptr<Exchanges> shared = exchanges_;
  const auto finish = [](Exchanges& x, const ExchangeJob& j) {
    std::lock_guard lock(x.lock);
    if (j.claimed) x.claimed.erase(j.claimed);
    if (--x.per_process[j.sender] == 0) x.per_process.erase(j.sender);
    --x.running;
    x.done.notify_all();
  };
  {
    std::lock_guard lock(shared->lock);
    if (shared->running >= kMaxExchanges || shared->per_process[job.sender] >= kMaxExchangesPerProcess) {
      if (job.claimed) shared->claimed.erase(job.claimed);
      if (shared->per_process[job.sender] == 0) shared->per_process.erase(job.sender);
      Warn(too_many_, "Request of process %u dropped: too many handshakes in progress", job.sender);
      return;
    }
    ++shared->running;
    ++shared->per_process[job.sender];
  }
  try {
    std::thread([shared, job, finish] {
      Exchange(job, *shared);
      finish(*shared, job);
    }).detach();
  } catch (const std::system_error&) {
    log_.error("Could not start a handshake thread");
    finish(*shared, job);
  }
}

void Acceptor::WaitForExchanges() {
  std::unique_lock lock(exchanges_->lock);
  if (!exchanges_->done.wait_for(lock, std::chrono::milliseconds(kExchangesEndMs),
                                 [&] { return exchanges_->running == 0; }))
    log_.warning("%d handshakes still in progress as the accept thread ends", exchanges_->running);
}

unsigned RunAcceptThread(void* settings) {
  Acceptor acceptor(*static_cast<AcceptSettings*>(settings));
  return acceptor.Run();
}

DWORD OwnedSettingsThread(LPVOID p) {
  std::unique_ptr<AcceptSettings> settings(static_cast<AcceptSettings*>(p));
  return RunAcceptThread(settings.get());
}

}  // namespace

unsigned accept_thread(void* settings) { return RunAcceptThread(settings); }

HANDLE StartAcceptThread(const AcceptSettings& settings) {
  auto copy = std::make_unique<AcceptSettings>(settings);
  HANDLE thread = CreateThread(nullptr, 0, &OwnedSettingsThread, copy.get(), 0, nullptr);
  if (thread) copy.release();
  return thread;
}

void WakeAcceptThread() {
  win32::ScopedHandle slot(CreateFileA(tpx::sp::kMailslotName, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!slot) return;
  DWORD done = 0;
  WriteFile(slot.get(), "", 0, &done, nullptr);
}

// --- Applet list ----------------------------------------------------------------------------

bool spawn_applet(HANDLE read_handle, HANDLE write_handle, int version,
                  const win32::PeerIdentity* peer) {
  CZyqClient log("Tpx");
  auto applet = std::make_unique<AppletConnection>(read_handle, write_handle, version, peer);
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  // Started under the list lock, so that its reader thread cannot bury it before it is listed.
  if (!applet->start()) {
    log.error("Could not start new applet");
    return false;
  }
  list.applets.push_back(std::move(applet));
  return true;
}

void bury_applet(AppletConnection* applet) {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  CZyqClient("Tpx").debug("bury applet '%s'", applet->name().c_str());
  list.applets.remove_if([applet](const auto& a) { return a.get() == applet; });
  if (list.applets.empty()) list.emptied.notify_all();
}

std::size_t AppletCount() {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  return list.applets.size();
}

bool WithApplet(std::uint32_t id, const std::function<void(AppletConnection&)>& fn) {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  for (auto& applet : list.applets) {
    if (applet->id() == id && applet->started()) {
      fn(*applet);
      return true;
    }
  }
  return false;
}

void CloseAllApplets(std::uint32_t reason) {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  for (auto& applet : list.applets) {
    // One still in its start-up exchange has no session to be told about: it is cut off.
    if (applet->started())
      applet->recv_error(reason, true);
    else
      applet->close_handles();
  }
}

void AbortAllApplets() {
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  for (auto& applet : list.applets) applet->close_handles();
}

bool WaitForNoApplets(DWORD ms) {
  AppletList& list = Applets();
  std::unique_lock lock(list.lock);
  return list.emptied.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return list.applets.empty(); });
}

void AbortLateStartups(DWORD limit_ms) {
  const ULONGLONG now = GetTickCount64();
  AppletList& list = Applets();
  std::lock_guard lock(list.lock);
  for (auto& applet : list.applets) {
    const std::uint64_t began = applet->startup_began();
    // An applet started on another thread after `now` was read is not late: without the check the
    // unsigned difference wrapped and closed it at once.
    if (began != 0 && began <= now && now - began >= limit_ms) {
      CZyqClient("Tpx").warning("No start-up record within %u ms - connection closed", limit_ms);
      applet->close_handles();
    }
  }
}

}  // namespace sp
