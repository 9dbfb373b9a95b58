// veldra-scm: the service manager of one system root. It listens on run/scm/manager.sock for the
// controller calls of the Win32 layer (start, control, query, history, quit), starts service
// programs with a private channel, relays control requests to them and keeps the statuses they
// report. A SIGTERM (the system going down) sends the shutdown control to every service that
// accepts it and waits for them. Without running services it ends after its idle time.
//
//   veldra-scm [--ready-fd N] [--idle-seconds S]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scm_wire.h"
#include "service_records.h"
#include "win32/errors.h"
#include "win32/winsvc.h"

// Serves one request per connection and runs each service as a child process. main takes the
// folder's lock, binds the socket and polls, handing every accepted connection to a detached
// ServeClient thread. StartService forks the program and gives it a ReadService thread, which
// turns the records arriving on the channel into state in a shared Running. Request threads sleep
// on g_changed until that reader has recorded what they wait for. g_lock guards the map and the
// changing state, and the termination signals must be blocked before the first thread starts.
extern char** environ;

namespace {

namespace svc = win32::service;
using Clock = std::chrono::steady_clock;

constexpr int kConnectLimitMs = 30000;  // a started program must connect within this
constexpr int kControlLimitMs = 30000;  // a handler must return within this
constexpr int kShutdownLimitMs = 20000;

// One start of a service. name, pid and channel are set before the record is shared and stay as
// they are, so they are read without g_lock; the other fields need it.
struct Running {
  std::string name;
  pid_t pid = -1;
  int channel = -1;
  SERVICE_STATUS status{};
  std::vector<SERVICE_STATUS> history;
  bool connected = false;
  bool ended = false;
  // Counts the handler returns reported so far; ControlService waits for it to move.
  unsigned acks = 0;
};

std::mutex g_lock;
// One condition serves all waits, so each waiter tests its own predicate again after a wake-up.
std::condition_variable g_changed;
// Entries outlive their process, so status and history can still be queried; the next start
// replaces the entry.
std::map<std::string, std::shared_ptr<Running>> g_services;  // by lower-case name
std::atomic<int> g_clients{0};
std::atomic<bool> g_quit{false};
std::string g_folder;

// Service names compare without case: "Spooler" and "SPOOLER" both give "spooler". The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string Key(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The code comes first, then a tab and the rest if there is any: Answer(1058) gives "1058",
// Answer(0, "a\t7") gives "0\ta\t7".
std::string Answer(DWORD code, const std::string& rest = {}) {
  return std::to_string(code) + (rest.empty() ? "" : "\t" + rest);
}

bool Live(const Running& r) { return !r.ended; }

// Reads what a service process sends until its channel closes; then the process is reaped.
void ReadService(std::shared_ptr<Running> r) {
  std::string record;
  while (svc::RecvRecord(r->channel, record)) {
    const auto f = svc::SplitFields(record);
    std::lock_guard g(g_lock);
    if (f[0] == "hello") {
      r->connected = true;
    } else if (f[0] == "status" && f.size() == 2) {
      SERVICE_STATUS s{};
      if (svc::ParseStatus(f[1], s)) {
        r->status = s;
        r->history.push_back(s);
      }
    } else if (f[0] == "ack") {
      ++r->acks;
    }
    // Waiters are woken for any record and sort out by their predicates whether it concerned them.
    g_changed.notify_all();
  }
  int st = 0;
  while (::waitpid(r->pid, &st, 0) < 0 && errno == EINTR) {
  }
  ::close(r->channel);
  std::lock_guard g(g_lock);
  // Set only after the process was reaped, so a service that has reported SERVICE_STOPPED still
  // counts as live while its process winds down.
  r->ended = true;
  if (r->status.dwCurrentState != SERVICE_STOPPED) {
    // Ended without saying so.
    r->status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
  }
  // A service marked for deletion while it ran loses its record here, once its process is gone.
  svc::ServiceRecord rec;
  if (svc::ReadServiceRecord(r->name, rec) == ERROR_SUCCESS && rec.deleteFlag)
    svc::DeleteServiceRecord(rec.name);
  g_changed.notify_all();
}

// Answers only when the program has said hello, has ended or has run out of time. Success carries
// the status and the pid.
std::string StartService(const std::string& name) {
  svc::ServiceRecord rec;
  if (const DWORD r = svc::ReadServiceRecord(name, rec)) return Answer(r);
  if (rec.deleteFlag) return Answer(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (rec.start == SERVICE_DISABLED) return Answer(ERROR_SERVICE_DISABLED);
  {
    std::lock_guard g(g_lock);
    auto it = g_services.find(Key(rec.name));
    if (it != g_services.end() && Live(*it->second)) return Answer(ERROR_SERVICE_ALREADY_RUNNING);
    // Dependencies are not started from here: each must already be live and in SERVICE_RUNNING.
    // One still in SERVICE_START_PENDING fails the start with ERROR_SERVICE_DEPENDENCY_FAIL.
    for (const std::string& dep : rec.dependencies) {
      svc::ServiceRecord d;
      if (svc::ReadServiceRecord(dep, d) != ERROR_SUCCESS || d.deleteFlag)
        return Answer(ERROR_SERVICE_DEPENDENCY_DELETED);
      auto di = g_services.find(Key(d.name));
      if (di == g_services.end() || !Live(*di->second) ||
          di->second->status.dwCurrentState != SERVICE_RUNNING)
        return Answer(ERROR_SERVICE_DEPENDENCY_FAIL);
    }
  }
  std::vector<std::string> words = svc::SplitImagePath(rec.imagePath);
  if (words.empty() || ::access(words[0].c_str(), X_OK) != 0) return Answer(ERROR_PATH_NOT_FOUND);

  int pair[2];
  // Both ends close on exec, so programs started at the same time do not inherit them; the child
  // lifts the flag from its own end alone. The parent closes that end after the fork, otherwise
  // the reader would never see the channel close.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) return Answer(ERROR_SERVICE_NO_THREAD);
  const std::string console = g_folder + "/" + Key(rec.name) + ".console";
  std::vector<std::string> env;
  // The manager's own settings and systemd's notify socket are left out, so that a service does
  // not take itself for the process systemd started.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VELDRA_SCM_", 11) != 0 && std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0)
      env.emplace_back(*e);
  env.push_back(std::string(svc::kChannelEnv) + "=" + std::to_string(pair[1]));
  env.push_back(std::string(svc::kServiceEnv) + "=" + rec.name);
  // The arrays point into words and env, which must not change from here on. They are built before
  // the fork because the child of a threaded process may not safely allocate memory.
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  // Up to execve the child makes only plain system calls. If execve fails it exits with 127, which
  // closes the channel and ends the wait below early.
  if (pid == 0) {
    ::setsid();
    ::fcntl(pair[1], F_SETFD, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // The blocked SIGTERM and SIGINT would survive execve, and the service could then not be
    // stopped by them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return Answer(ERROR_SERVICE_NO_THREAD);
  }
  auto r = std::make_shared<Running>();
  r->name = rec.name;
  r->pid = pid;
  r->channel = pair[0];
  // This initial status is the manager's own and is not put into the history, which holds only
  // what the service reported.
  r->status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
  {
    std::lock_guard g(g_lock);
    g_services[Key(rec.name)] = r;
  }
  std::thread(ReadService, r).detach();
  std::unique_lock g(g_lock);
  // The wait releases g_lock so that ReadService can record the hello. A program that connects and
  // then ends at once still counts as started.
  if (!g_changed.wait_for(g, std::chrono::milliseconds(kConnectLimitMs),
                          [&] { return r->connected || r->ended; }) ||
      !r->connected) {
    // An ended process has been reaped and its pid may already belong to another one, so it is not
    // signalled.
    if (!r->ended) ::kill(pid, SIGKILL);
    return Answer(ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  return Answer(0, svc::FormatStatus(r->status) + "\t" + std::to_string(pid));
}

// The rules of what a service in its state takes.
DWORD ControlRefusal(const SERVICE_STATUS& s, DWORD control) {
  if (control == SERVICE_CONTROL_INTERROGATE) return 0;
  const DWORD state = s.dwCurrentState;
  if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;  // its process is ending
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  // Example: with accepted controls 0x5 (stop and shutdown), a pause needs bit 0x2; 0x5 & 0x2 is
  // 0, so it is refused with ERROR_INVALID_SERVICE_CONTROL.
  DWORD bit = 0;
  switch (control) {
    case SERVICE_CONTROL_STOP: bit = SERVICE_ACCEPT_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: bit = SERVICE_ACCEPT_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_SHUTDOWN: bit = SERVICE_ACCEPT_SHUTDOWN; break;
    // Controls 128 to 255 are the service's own and need no accept bit: 200 passes, 127 is
    // refused.
    default: return control >= 128 && control <= 255 ? 0 : ERROR_INVALID_SERVICE_CONTROL;
  }
  return (s.dwControlsAccepted & bit) ? 0 : ERROR_INVALID_SERVICE_CONTROL;
}

// Sends a control and waits for the handler to return.
std::string ControlService(const std::string& name, DWORD control) {
  std::unique_lock g(g_lock);
  auto it = g_services.find(Key(name));
  if (it == g_services.end() || !Live(*it->second)) return Answer(ERROR_SERVICE_NOT_ACTIVE);
  auto r = it->second;
  if (const DWORD refused = ControlRefusal(r->status, control))
    return Answer(refused, svc::FormatStatus(r->status));
  // Taken before sending and under g_lock, so an ack that comes back at once is still seen as a
  // change, for instance from 3 to 4.
  const unsigned acks = r->acks;
  if (!svc::SendRecord(r->channel, "ctrl\t" + std::to_string(control))) return Answer(ERROR_SERVICE_NOT_ACTIVE);
  if (!g_changed.wait_for(g, std::chrono::milliseconds(kControlLimitMs),
                          [&] { return r->acks != acks || r->ended; }))
    return Answer(ERROR_SERVICE_REQUEST_TIMEOUT, svc::FormatStatus(r->status));
  // The reader handles records in order, so a status the handler sent before its ack is already in
  // here.
  return Answer(0, svc::FormatStatus(r->status));
}

std::string QueryService(const std::string& name, bool history) {
  svc::ServiceRecord rec;
  if (const DWORD r = svc::ReadServiceRecord(name, rec)) return Answer(r);
  std::lock_guard g(g_lock);
  auto it = g_services.find(Key(name));
  if (history) {
    std::string out;
    if (it != g_services.end())
      for (const SERVICE_STATUS& s : it->second->history) out += (out.empty() ? "" : "\t") + svc::FormatStatus(s);
    return Answer(0, out);
  }
  // Not started by this manager: the answer is built from the stored type without the interactive
  // bit (0x110 gives 0x10), with pid 0.
  if (it == g_services.end())
    return Answer(0, svc::FormatStatus(SERVICE_STATUS{rec.type & ~SERVICE_INTERACTIVE_PROCESS,
                                                      SERVICE_STOPPED, 0, 0, 0, 0, 0}) + "\t0");
  return Answer(0, svc::FormatStatus(it->second->status) + "\t" +
                       std::to_string(Live(*it->second) ? it->second->pid : 0));
}

// The caller must hold g_lock.
bool AnyRunning() {
  for (const auto& [k, r] : g_services)
    if (Live(*r)) return true;
  return false;
}

void ServeClient(int fd) {
  std::string request;
  if (svc::PeerTrusted(fd) && svc::RecvRecord(fd, request, 10000)) {
    const auto f = svc::SplitFields(request);
    // Stays the answer for an unknown verb or a wrong number of fields.
    std::string answer = Answer(ERROR_INVALID_FUNCTION);
    if (f.size() >= 2 && !svc::ValidServiceName(f[1])) {
      answer = Answer(ERROR_INVALID_NAME);
    } else if (f[0] == "start" && f.size() == 2) {
      answer = StartService(f[1]);
    } else if (f[0] == "control" && f.size() == 3) {
      // Text without digits becomes control 0, which ControlRefusal turns down in every state.
      answer = ControlService(f[1], static_cast<DWORD>(std::strtoul(f[2].c_str(), nullptr, 10)));
    } else if (f[0] == "query" && f.size() == 2) {
      answer = QueryService(f[1], false);
    } else if (f[0] == "history" && f.size() == 2) {
      answer = QueryService(f[1], true);
    } else if (f[0] == "quit" && f.size() == 1) {
      // Services that reported SERVICE_STOPPED may still be ending their processes.
      std::unique_lock g(g_lock);
      // Stops waiting at once if a live service has not reported SERVICE_STOPPED, since quit will
      // be refused anyway; otherwise it gives the processes up to 5 s to end.
      g_changed.wait_for(g, std::chrono::seconds(5), [] {
        for (const auto& [k, r] : g_services)
          if (Live(*r) && r->status.dwCurrentState != SERVICE_STOPPED) return true;
        return !AnyRunning();
      });
      answer = Answer(AnyRunning() ? ERROR_DEPENDENT_SERVICES_RUNNING : 0);
      if (!AnyRunning()) g_quit = true;
    }
    svc::SendRecord(fd, answer);
  }
  ::close(fd);
  // Comes last, so the idle timer does not run while a request is being answered.
  --g_clients;
}

// The system goes down: the shutdown control to those that take it, then the end of all.
void ShutDownAll() {
  // A copy, because ControlService takes g_lock itself and would deadlock if it were held across
  // the calls.
  std::vector<std::shared_ptr<Running>> live;
  {
    std::lock_guard g(g_lock);
    for (auto& [k, r] : g_services)
      if (Live(*r)) live.push_back(r);
  }
  for (auto& r : live) ControlService(r->name, SERVICE_CONTROL_SHUTDOWN);
  std::unique_lock g(g_lock);
  g_changed.wait_for(g, std::chrono::milliseconds(kShutdownLimitMs), [] { return !AnyRunning(); });
  for (auto& r : live)
    if (Live(*r)) ::kill(r->pid, SIGKILL);
  // Gives the reader threads time to reap the killed processes and finish pending deletions before
  // main returns and ends them.
  g_changed.wait_for(g, std::chrono::milliseconds(2000), [] { return !AnyRunning(); });
}

// Closes the descriptor after its one byte, so it can be used only once per run. A negative one
// means nobody waits.
void Tell(int readyFd, char what) {
  if (readyFd < 0) return;
  if (::write(readyFd, &what, 1) < 0) {
  }
  ::close(readyFd);
}

}  // namespace

constexpr const char* kUsage =
    "usage: veldra-scm [--ready-fd FD] [--idle-seconds N]\n"
    "  The service manager of the system root $VELDRA_ROOT (started on demand by the programs that\n"
    "  manage services). Without running services it ends after N seconds (default 30).\n"
    "  --ready-fd FD      write one byte to FD once it serves ('1': another manager serves)\n";

int main(int argc, char** argv) {
  int readyFd = -1;
  int idleSeconds = 30;
  // Options come in pairs: in "--ready-fd 5 --idle-seconds 10" i is 1, then 3.
  for (int i = 1; i < argc; i += 2) {
    const bool known = std::strcmp(argv[i], "--ready-fd") == 0 || std::strcmp(argv[i], "--idle-seconds") == 0;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "veldra-scm: %s %s\n%s", argv[i], known ? "needs a value" : "is not an option", kUsage);
      return 2;
    }
    if (std::strcmp(argv[i], "--ready-fd") == 0) readyFd = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idleSeconds = std::atoi(argv[i + 1]);
  }
  if (readyFd >= 0) ::fcntl(readyFd, F_SETFD, FD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);
  // Threads inherit this mask, so the two signals stay pending until the sigwait thread takes
  // them.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGINT);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);

  g_folder = svc::ManagerFolder();
  if (g_folder.empty()) {
    std::fprintf(stderr, "veldra-scm: no usable folder run/scm (%u)\n", GetLastError());
    Tell(readyFd, '0');
    return 1;
  }
  const std::string lockPath = g_folder + "/manager.lock";
  // The lock lasts as long as this descriptor, which stays open until the process ends. Closing on
  // exec keeps a surviving service from holding it.
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) < 0) {
    // Another manager serves this root.
    Tell(readyFd, '1');
    return 0;
  }
  // The lock file names the manager's process (for an administrator, and for tests).
  const std::string pidText = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lock, 0) < 0 || ::write(lock, pidText.data(), pidText.size()) < 0) {
  }
  const std::string path = svc::ManagerSocketPath(g_folder);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too, hence >= rather than >.
  if (path.size() >= sizeof addr.sun_path) {
    Tell(readyFd, '0');
    return 1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Holding the lock means that a socket file found here is a leftover; it is removed because bind
  // fails on an existing path.
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      ::listen(listener, 32) < 0) {
    std::perror("veldra-scm: listen");
    Tell(readyFd, '0');
    return 1;
  }
  // Sent only after listen, so whoever waits can connect right away; connections queue until the
  // loop accepts them.
  Tell(readyFd, '1');

  int signals[2];
  if (::pipe2(signals, O_CLOEXEC) < 0) return 1;
  // Turns the first signal into a readable byte on the pipe, so the shutdown runs in the poll loop
  // and not in a signal handler.
  std::thread([signals, term] {
    int sig = 0;
    if (sigwait(&term, &sig) == 0 && ::write(signals[1], "x", 1) < 0) {
    }
  }).detach();

  auto idleSince = Clock::now();
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {signals[0], POLLIN, 0}};
    // The 500 ms limit lets the loop notice g_quit and the idle time without any traffic.
    const int n = ::poll(p, 2, 500);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && p[1].revents) {
      ShutDownAll();
      break;
    }
    if (n > 0 && (p[0].revents & POLLIN)) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // Counted before the thread starts, so the idle check below cannot miss a client just
        // accepted.
        ++g_clients;
        std::thread(ServeClient, c).detach();
      }
    }
    if (g_quit) break;
    bool busy;
    {
      std::lock_guard g(g_lock);
      busy = AnyRunning() || g_clients.load() > 0;
    }
    if (busy) idleSince = Clock::now();
    else if (Clock::now() - idleSince > std::chrono::seconds(idleSeconds)) break;
  }
  ::unlink(path.c_str());
  ::close(listener);
  return 0;
}
