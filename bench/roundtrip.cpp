// Transaction round trips through the service provider beside a plain chain of processes that
// moves the same bytes: client → pipe → relay → TCP loopback → echo server and back.
//
// Ours: this process is a client of a real Tpx (in a temporary system root) that talks to an
// in-process test server answering every transaction. Reference: a relay process with one poll
// loop and an echo server process, both plain POSIX with blocking reads and writes of
// length-prefixed frames. Several clients are separate processes (this program started again
// with a client mode); ours and the chain's are all started first and then count in alternate
// short slices, so that both meet the same load of the machine and no start-up is timed. Each
// row also gives the processor time of a call, clients' and serving processes', which a loaded
// machine moves far less than the rates.
//
// Detach: a client process attaches and ends its session (tpx::detach, tpx::cleanup) again and
// again; the row gives the mean time of one detach and clean-up (detach_ms).
//
// Files: a 100 MB file object as a transaction attachment through Tpx, to a sink peer that only
// reads the stream past (bench_file_sink, so that no server sets the pace) and to the test server
// (end to end), beside the same bytes sent by `socat` to a `socat` sink over TCP loopback.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "temp_root.h"
#include "testing/held_port.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/message.h"
#include "win32/thread.h"

namespace {

// Frame sizes of the chain: on the pipes a full message each way, as the provider's pipe carries
// it; on TCP 1,788 bytes a leg, the middle of what Tpx moves on its session for these calls
// (1,784-1,792), so that both sides move the same bytes on each hop.
constexpr std::uint32_t kRequestBytes = 4096 + 12;
constexpr std::uint32_t kAnswerBytes = 4096 + 12;
constexpr std::uint32_t kTcpRequestBytes = 1788 - 4;
constexpr std::uint32_t kTcpAnswerBytes = 1788 - 4;
// Throughput: ours and the chain count in alternate slices, kSlices each.
constexpr double kSliceSeconds = 0.25;
constexpr int kSlices = 8;

// ---- plain POSIX frame I/O

bool ReadAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t r = write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// A frame is a 4-byte length and that many bytes; `buffer` holds the whole frame.
bool ReadFrame(int fd, std::vector<char>& buffer) {
  std::uint32_t n = 0;
  if (!ReadAll(fd, &n, 4) || n > (1u << 20)) return false;
  buffer.resize(4 + n);
  std::memcpy(buffer.data(), &n, 4);
  return ReadAll(fd, buffer.data() + 4, n);
}

std::vector<char> Frame(std::uint32_t n) {
  std::vector<char> f(4 + n, 'x');
  std::memcpy(f.data(), &n, 4);
  return f;
}

// ---- the reference chain

int ListenLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  port = ntohs(a.sin_port);
  return fd;
}

int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Echo server: one poll loop over its connections; every request frame gets an answer frame.
[[noreturn]] void EchoServer(int listener) {
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  std::vector<char> buffer;
  const std::vector<char> answer = Frame(kTcpAnswerBytes);
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      const int c = accept(listener, nullptr, nullptr);
      const int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fds.push_back({c, POLLIN, 0});
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      if (!ReadFrame(fds[i].fd, buffer) || !WriteAll(fds[i].fd, answer.data(), answer.size())) {
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i--));
      }
    }
  }
}

// Relay: one poll loop; a frame from client i's pipe goes to connection i, and back, each in the
// frame size of the hop it takes next (as Tpx turns a pipe message into a session message). With
// `shared`, every client's frames go over one connection and the answers, which come back in
// order, to the clients in the order of their frames: as the provider multiplexes its applets
// over one session per server.
[[noreturn]] void Relay(const std::vector<int>& from_clients, const std::vector<int>& to_clients, std::uint16_t port,
                        bool shared) {
  const std::size_t n = from_clients.size();
  std::vector<int> sockets;
  std::vector<pollfd> fds;
  for (std::size_t i = 0; i < n; ++i) {
    if (!shared || i == 0) sockets.push_back(ConnectLoopback(port));
    fds.push_back({from_clients[i], POLLIN, 0});
  }
  for (int s : sockets) fds.push_back({s, POLLIN, 0});
  std::vector<char> buffer;
  const std::vector<char> tcpRequest = Frame(kTcpRequestBytes), pipeAnswer = Frame(kAnswerBytes);
  std::deque<std::size_t> waiting;  // shared: the clients whose answers are due, in order
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      int to = -1;
      if (i < n) {
        to = sockets[shared ? 0 : i];
        if (shared) waiting.push_back(i);
      } else if (!shared) {
        to = to_clients[i - n];
      } else if (!waiting.empty()) {
        to = to_clients[waiting.front()];
        waiting.pop_front();
      }
      const std::vector<char>& next = i < n ? tcpRequest : pipeAnswer;
      if (to < 0 || !ReadFrame(fds[i].fd, buffer) || !WriteAll(to, next.data(), next.size())) _exit(0);
    }
  }
}

struct Chain {
  std::vector<int> to_relay, from_relay;  // this process's ends, one pair per client
  pid_t relay = -1;
};

pid_t g_echo = -1;
std::uint16_t g_echo_port = 0;

// Starts the relay for `clients` clients, each with a pipe pair to it; `shared`: see Relay.
Chain StartChain(int clients, bool shared = false) {
  Chain c;
  std::vector<int> relay_in, relay_out;
  for (int i = 0; i < clients; ++i) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::abort();
    c.to_relay.push_back(up[1]);
    relay_in.push_back(up[0]);
    relay_out.push_back(down[1]);
    c.from_relay.push_back(down[0]);
  }
  c.relay = fork();
  if (c.relay == 0) {
    for (int fd : c.to_relay) close(fd);
    for (int fd : c.from_relay) close(fd);
    Relay(relay_in, relay_out, g_echo_port, shared);
  }
  for (int fd : relay_in) close(fd);
  for (int fd : relay_out) close(fd);
  return c;
}

void StopChain(Chain& c) {
  for (int fd : c.to_relay) close(fd);
  for (int fd : c.from_relay) close(fd);
  waitpid(c.relay, nullptr, 0);
}

// Independent chains, one relay and one echo server for each client: what the clients' traffic
// costs when nothing is shared (neither one relay's poll loop nor one server).
struct Chains {
  std::vector<Chain> chains;
  std::vector<pid_t> echoes;
};

Chains StartIndependentChains(int clients) {
  Chains all;
  const std::uint16_t sharedPort = g_echo_port;  // StartChain's relay connects to g_echo_port
  for (int i = 0; i < clients; ++i) {
    const int listener = ListenLoopback(g_echo_port);
    const pid_t echo = fork();
    if (echo == 0) EchoServer(listener);
    close(listener);
    all.echoes.push_back(echo);
    all.chains.push_back(StartChain(1));
  }
  g_echo_port = sharedPort;
  return all;
}

// The echo servers end first: each relay then sees its connection close and ends, although the
// processes forked after it still hold its pipes.
void StopIndependentChains(Chains& all) {
  for (pid_t e : all.echoes) {
    kill(e, SIGTERM);
    waitpid(e, nullptr, 0);
  }
  for (auto c = all.chains.rbegin(); c != all.chains.rend(); ++c) StopChain(*c);
}

bool ChainCall(int to, int from, const std::vector<char>& request, std::vector<char>& buffer) {
  return WriteAll(to, request.data(), request.size()) && ReadFrame(from, buffer);
}

// ---- ours

std::string g_self;

bool StartFileSink(std::uint16_t server_port);
void StopFileSink();
std::unique_ptr<bench::TempRoot> g_temp;
std::string g_root;
std::unique_ptr<testing_server::MessagingServer> g_server;
pid_t g_tpx = -1;
std::atomic<std::size_t> g_attachment_bytes{0};  // of the last transaction the server answered

bool TpxCall() {
  std::uint32_t status = 0, timed_out = 0;
  char answer[512] = {};
  const int rc = APL_TransactionCallSimple("ZVK:TESTSRV/CTI", "STATUS now", 10000, &status, answer, &timed_out);
  if (rc == 1 && status == 3) return true;
  std::fprintf(stderr, "transaction: result %d status %u timed out %u error %d answer %s\n", rc, status, timed_out,
               static_cast<int>(tpx::last_error()), answer);
  return false;
}

// Starts as an applet whose events go to this thread's queue (the transaction interface needs a
// target), and attaches.
bool TpxAttach(const char* applet, const char* server = "TESTSRV") {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  for (int i = 0; i < 200; ++i) {  // the provider may still be starting
    if (tpx::startup(applet, GetCurrentThreadId(), WM_APP + 1, nullptr)) {
      if (tpx::attach(server)) return true;
      tpx::cleanup();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The provider program: VELDRA_BENCH_TPX names another build (to compare two builds in one run).
const char* TpxProgram() {
  const char* other = std::getenv("VELDRA_BENCH_TPX");
  return other && *other ? other : TPX_PROGRAM;
}

// Waits until the provider this process started accepts clients (its trace says so in its
// output file). A client that came earlier would find none and start a second one, which would
// then serve while this one ended ("already started"): the serving figures would be another
// process's. False, with the child reaped, when it ended first or did not come up.
bool WaitForProvider() {
  const std::string out = g_root + "/tpx.out";
  for (int i = 0; i < 600; ++i) {
    std::FILE* f = std::fopen(out.c_str(), "r");
    std::string text;
    if (f) {
      char block[4096];
      for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
      std::fclose(f);
    }
    if (text.find("Semaphore tpx.accept.sem released") != std::string::npos) return true;
    if (waitpid(g_tpx, nullptr, WNOHANG) == g_tpx) {
      std::fprintf(stderr, "bench_roundtrip: the provider ended at its start:\n%s", text.c_str());
      g_tpx = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "bench_roundtrip: the provider did not come up\n");
  return false;
}

bool StartOurs() {
  g_temp = std::make_unique<bench::TempRoot>();
  g_root = g_temp->AsSystemRoot().path();
  // The server keeps the last 16 messages each way, as a long-running one would: keeping every
  // message would time the server's bookkeeping rather than the path.
  testing_server::Options options;
  options.record_limit = 16;
  g_server = std::make_unique<testing_server::MessagingServer>(options);
  g_server->SetDefaultTransactionHandler(
      [](const testing_server::TransactionRequest& r) {
        g_attachment_bytes = r.attachment ? r.attachment->size() : 0;
        testing_server::TransactionReply reply;
        reply.status = 3;
        reply.query = "STATE=IDLE";
        return reply;
      });
  const std::uint16_t port = g_server->Start();
  if (!e2e::InstallProvider(TpxProgram(), g_root + "/logs", "TESTSRV", port)) return false;
  if (!StartFileSink(port)) return false;
  // Tpx with its output in a file: nothing to drain while it runs. It ends with this process,
  // also when a run is killed.
  const pid_t parent = getpid();
  const bool mainThread = e2e::OnMainThread();
  g_tpx = fork();
  if (g_tpx == 0) {
    e2e::EndWithParent(parent, mainThread);
    const std::string out = g_root + "/tpx.out";
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(127);
    execl(TpxProgram(), TpxProgram(), "start", static_cast<char*>(nullptr));
    _exit(127);
  }
  return g_tpx > 0 && WaitForProvider();
}

void StopOurs() {
  if (g_tpx > 0) {
    e2e::Run(TpxProgram(), {"qstop"});
    waitpid(g_tpx, nullptr, 0);
  }
  g_server.reset();
  StopFileSink();
  g_temp.reset();
}

// Replaces this (forked) process by args[0] with the arguments, found on PATH; 127 when it cannot.
[[noreturn]] void ExecArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Whether the provider answers a start-up (tried for a while: it may still be starting); the
// session ends again at once.
bool ProviderRunning() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  for (int i = 0; i < 200; ++i) {
    if (tpx::startup("Benchprobe", GetCurrentThreadId(), WM_APP + 1, nullptr)) {
      tpx::cleanup();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// This process's own session, started once for every benchmark that uses it.
bool MainAttached() {
  static const bool attached = TpxAttach("Benchroundtrip");
  return attached;
}

// Processor seconds process `pid` has used so far, threads that ended included (user and
// system time from /proc/PID/stat, in clock ticks).
double ProcessCpuSeconds(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // Fields after the command name (which may hold blanks) closed by the last ')'.
  const char* rest = std::strrchr(text, ')');
  unsigned long long user = 0, system = 0;
  if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using ClientArgs = std::function<std::vector<std::string>(int)>;

// Starts this program as client `index` in `mode` (with `extra(index)` after), its standard output
// `output` and, unless -1, its standard input `input`.
pid_t SpawnClient(const std::string& mode, int index, const ClientArgs& extra, int input, int output) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (input >= 0) dup2(input, 0);
    dup2(output, 1);
    std::vector<std::string> args{g_self, mode, std::to_string(index)};
    if (extra)
      for (std::string& a : extra(index)) args.push_back(std::move(a));
    ExecArgs(std::move(args));
  }
  return pid;
}

// Runs `clients` copies of this program in `mode`, each to its end; the numbers they printed,
// added. `extra(i)` gives client i's further arguments.
long CountInChildren(const std::string& mode, int clients, const ClientArgs& extra = {}) {
  std::vector<pid_t> pids;
  std::vector<int> results;
  for (int i = 0; i < clients; ++i) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = SpawnClient(mode, i, extra, -1, out[1]);
    close(out[1]);
    pids.push_back(pid);
    results.push_back(out[0]);
  }
  long total = 0;
  for (int i = 0; i < clients; ++i) {
    char text[64] = {};
    ReadAll(results[i], text, sizeof text - 1);  // up to the end of the child's output
    total += std::atol(text);
    close(results[i]);
    waitpid(pids[i], nullptr, 0);
  }
  return total;
}

// A client child: attach (or use the pipes it was given), make a first call, say it is ready
// (one byte), then count calls for a slice each time an order byte comes on its input, printing
// the calls and its processor microseconds of the slice; it ends at the end of its input.
int RunClientChild(bool tpx, int index, int to = -1, int from = -1) {
  if (tpx && !TpxAttach(("Benchcl" + std::to_string(index)).c_str())) return 1;
  std::vector<char> buffer;
  const std::vector<char> request = Frame(kRequestBytes);
  auto call = [&] { return tpx ? TpxCall() : ChainCall(to, from, request, buffer); };
  if (!call()) return 1;  // warm up; the session is there
  std::fputc('+', stdout);
  std::fflush(stdout);
  char order = 0;
  while (read(0, &order, 1) == 1) {
    long calls = 0;
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSliceSeconds);
    while (std::chrono::steady_clock::now() < end && call()) ++calls;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const long cpu_us = (cpu1.tv_sec - cpu0.tv_sec) * 1000000L + (cpu1.tv_nsec - cpu0.tv_nsec) / 1000;
    std::printf("%ld %ld\n", calls, cpu_us);
    std::fflush(stdout);
  }
  if (tpx) {
    tpx::detach(false);
    tpx::cleanup();
  }
  return 0;
}

// ---- a client's detach

constexpr int kDetachRounds = 20;

// A client child: attaches and ends its session kDetachRounds times and prints the mean time of
// the detach and clean-up in microseconds.
int RunDetachChild() {
  std::chrono::steady_clock::duration total{};
  for (int i = 0; i < kDetachRounds; ++i) {
    if (!TpxAttach("Benchdetach")) return 1;
    const auto start = std::chrono::steady_clock::now();
    tpx::detach(false);
    tpx::cleanup();
    total += std::chrono::steady_clock::now() - start;
  }
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(total).count() /
                                              kDetachRounds));
  std::fflush(stdout);
  return 0;
}

// The time a client takes to detach and end its session (its own process, as users run it).
void BM_ClientDetach(benchmark::State& state) {
  // The provider runs before the client starts: a client that found none would start one that
  // keeps the client's output pipe open. This process does not stay attached, so that the
  // client's detach is the last one of the server (it runs before the other benchmarks attach).
  if (!ProviderRunning()) return state.SkipWithError("no provider");
  long micros = 0;
  for (auto _ : state) micros = CountInChildren("--detach-client", 1);
  if (micros <= 0) return state.SkipWithError("no session through Tpx");
  state.counters["detach_ms"] = static_cast<double>(micros) / 1000.0;
}
BENCHMARK(BM_ClientDetach)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TransactionTpx(benchmark::State& state) {
  if (!MainAttached()) return state.SkipWithError("no session through Tpx");
  for (auto _ : state)
    if (!TpxCall()) return state.SkipWithError("transaction failed");
}
BENCHMARK(BM_TransactionTpx)->UseRealTime()->MinTime(3.0);

void BM_TransactionChain(benchmark::State& state) {
  Chain c = StartChain(1);
  std::vector<char> buffer;
  const std::vector<char> request = Frame(kRequestBytes);
  for (auto _ : state)
    if (!ChainCall(c.to_relay[0], c.from_relay[0], request, buffer)) return state.SkipWithError("chain broke");
  StopChain(c);
}
BENCHMARK(BM_TransactionChain)->UseRealTime()->MinTime(3.0);

// Client children of one kind that count in slices on order: Tpx clients, or chain clients
// with the serving processes of their chain.
struct ClientGroup {
  std::vector<pid_t> pids;
  std::vector<int> orders, counts;  // this process's ends of each child's input and output
  std::vector<pid_t> serving;       // Tpx and this process (the test server), or relay and echo
  long calls = 0;
  double client_cpu = 0, serving_cpu = 0;  // processor seconds while counting
  double first_cpu = 0;                    // of them, the first serving process's (Tpx, relay)
  bool broken = false;
};

// Reads a line of a child's output (without its end); false at the end of the output.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (ReadAll(fd, &c, 1)) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// Starts `clients` copies of this program in `mode` and waits until each is ready (or ended).
// The pipes of this process's side are closed on exec, so that no other child holds them.
void StartClients(ClientGroup& g, const std::string& mode, int clients, const ClientArgs& extra = {}) {
  for (int i = 0; i < clients; ++i) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = SpawnClient(mode, i, extra, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    g.pids.push_back(pid);
    g.orders.push_back(in[1]);
    g.counts.push_back(out[0]);
  }
  for (int fd : g.counts) {
    char ready = 0;
    if (!ReadAll(fd, &ready, 1) || ready != '+') g.broken = true;
  }
}

// One slice: every client of the group counts at once; their calls and processor time, and that
// of the serving processes meanwhile, are added to the group's.
void RunSlice(ClientGroup& g) {
  if (g.broken) return;
  double serving = 0, first = 0;
  for (pid_t pid : g.serving) serving -= ProcessCpuSeconds(pid);
  if (!g.serving.empty()) first -= ProcessCpuSeconds(g.serving.front());
  for (int fd : g.orders)
    if (write(fd, "g", 1) != 1) g.broken = true;
  std::string line;
  for (int fd : g.counts) {
    long calls = 0, cpu_us = 0;
    if (!ReadLine(fd, line) || std::sscanf(line.c_str(), "%ld %ld", &calls, &cpu_us) != 2) g.broken = true;
    g.calls += calls;
    g.client_cpu += static_cast<double>(cpu_us) / 1e6;
  }
  for (pid_t pid : g.serving) serving += ProcessCpuSeconds(pid);
  if (!g.serving.empty()) first += ProcessCpuSeconds(g.serving.front());
  g.serving_cpu += serving;
  g.first_cpu += first;
}

// Ends the clients' input (they end) and this process's ends of their pipes.
void CloseClients(ClientGroup& g) {
  for (int fd : g.orders) close(fd);
  for (int fd : g.counts) close(fd);
}

void WaitClients(ClientGroup& g) {
  for (pid_t pid : g.pids) waitpid(pid, nullptr, 0);
}

// `clients` clients through Tpx and as many through each chain, counted in alternate slices of
// kSliceSeconds (kSlices each), so that all meet the same load of the machine; each side's
// calls per second, the ratio, and the processor time of a call: its clients' and its serving
// processes' while counting. A loaded machine moves the rates far more than the costs. The
// second chain carries every client over one connection, as the provider carries every applet
// of a server over its one session: beside the first it shows what sharing a connection costs.
// The third gives every client a relay and an echo server of its own (independent chains).
void BM_Clients(benchmark::State& state) {
  // The provider runs before the clients start: a client that found none would start one that
  // keeps the client's output pipe open.
  if (!MainAttached()) return state.SkipWithError("cannot attach to Tpx");
  const int clients = static_cast<int>(state.range(0));
  ClientGroup tpx, chain, shared, each;
  for (auto _ : state) {
    // Ours first: the chains' pipes, made next, must not be inherited by Tpx's clients.
    StartClients(tpx, "--tpx-client", clients);
    tpx.serving = {g_tpx, getpid()};
    const auto start = [&](ClientGroup& g, bool one_connection) {
      Chain c = StartChain(clients, one_connection);
      StartClients(g, "--chain-client", clients, [&](int i) {
        return std::vector<std::string>{std::to_string(c.to_relay[i]), std::to_string(c.from_relay[i])};
      });
      g.serving = {c.relay, g_echo};
      return c;
    };
    Chain c = start(chain, false);
    Chain one = start(shared, true);
    Chains own = StartIndependentChains(clients);
    StartClients(each, "--chain-client", clients, [&](int i) {
      const Chain& mine = own.chains[static_cast<std::size_t>(i)];
      return std::vector<std::string>{std::to_string(mine.to_relay[0]), std::to_string(mine.from_relay[0])};
    });
    for (std::size_t i = 0; i < own.chains.size(); ++i) each.serving.push_back(own.chains[i].relay);
    each.serving.insert(each.serving.end(), own.echoes.begin(), own.echoes.end());
    ClientGroup* const groups[] = {&tpx, &chain, &shared, &each};
    for (int i = 0; i < kSlices; ++i)
      for (int k = 0; k < 4; ++k) RunSlice(*groups[(i + k) % 4]);
    // A relay, forked from this process, holds the inputs of every client started before it: the
    // chains end from the last started to the first, and only then do the Tpx clients see their end.
    CloseClients(tpx);
    CloseClients(chain);
    CloseClients(shared);
    CloseClients(each);
    WaitClients(each);
    StopIndependentChains(own);
    WaitClients(shared);
    StopChain(one);
    WaitClients(chain);
    StopChain(c);
    WaitClients(tpx);
  }
  if (tpx.broken || chain.broken || shared.broken || each.broken) return state.SkipWithError("a client failed");
  const double seconds = kSlices * kSliceSeconds * static_cast<double>(state.iterations());
  const auto per_call = [](double cpu, long calls) { return cpu * 1e6 / static_cast<double>(std::max(calls, 1L)); };
  const auto ratio = [](long ours, long peer) { return static_cast<double>(ours) / static_cast<double>(std::max(peer, 1L)); };
  state.counters["tpx_calls_per_s"] = static_cast<double>(tpx.calls) / seconds;
  state.counters["chain_calls_per_s"] = static_cast<double>(chain.calls) / seconds;
  state.counters["ratio"] = ratio(tpx.calls, chain.calls);
  state.counters["tpx_client_us"] = per_call(tpx.client_cpu, tpx.calls);
  state.counters["tpx_serve_us"] = per_call(tpx.serving_cpu, tpx.calls);
  state.counters["chain_client_us"] = per_call(chain.client_cpu, chain.calls);
  state.counters["chain_serve_us"] = per_call(chain.serving_cpu, chain.calls);
  state.counters["tpx_only_us"] = per_call(tpx.first_cpu, tpx.calls);
  state.counters["relay_only_us"] = per_call(chain.first_cpu, chain.calls);
  state.counters["one_calls_per_s"] = static_cast<double>(shared.calls) / seconds;
  state.counters["one_ratio"] = ratio(tpx.calls, shared.calls);
  state.counters["one_serve_us"] = per_call(shared.serving_cpu, shared.calls);
  state.counters["each_calls_per_s"] = static_cast<double>(each.calls) / seconds;
  state.counters["each_ratio"] = ratio(tpx.calls, each.calls);
  state.counters["each_serve_us"] = per_call(each.serving_cpu, each.calls);
}
BENCHMARK(BM_Clients)->Arg(1)->Arg(2)->Arg(8)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console table, then ours beside the reference: round trip time and calls per second.
class RoundtripRatioReporter : public benchmark::ConsoleReporter {
 public:
  RoundtripRatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const std::string name = r.run_name.function_name;
      micros_[name] = r.real_accumulated_time * 1e6 / static_cast<double>(r.iterations);
      if (name == "BM_Clients")
        for (const auto& [key, counter] : r.counters) clients_[std::stoi(r.run_name.args)][key] = counter.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char line[600];
    if (micros_.count("BM_TransactionTpx") && micros_.count("BM_TransactionChain")) {
      const double ours = micros_["BM_TransactionTpx"], ref = micros_["BM_TransactionChain"];
      std::snprintf(line, sizeof line, "round trip, 1 client: Tpx %.1f us, chain %.1f us, ratio %.2fx\n", ours, ref,
                    ours / ref);
      out << line;
    }
    if (clients_.count(1)) {
      // One client calls one call after another: its round trip is the inverse of its rate.
      const auto& c = clients_[1];
      const double ours = 1e6 / c.at("tpx_calls_per_s"), ref = 1e6 / c.at("chain_calls_per_s");
      std::snprintf(line, sizeof line,
                    "round trip, 1 client, alternate slices: Tpx %.1f us, chain %.1f us, ratio %.2fx\n", ours, ref,
                    ours / ref);
      out << line;
    }
    for (const auto& [n, c] : clients_) {
      if (n == 1) continue;
      std::snprintf(line, sizeof line,
                    "%d clients: Tpx %.0f calls/s, relay %.0f calls/s, ratio %.2fx (alternate slices); processor a "
                    "call: Tpx clients %.0f + serving %.0f us (Tpx %.0f), chain clients %.0f + serving %.0f us (relay "
                    "%.0f); the chain over one connection %.0f calls/s, ratio %.2fx, serving %.0f us; a relay and "
                    "echo per client %.0f calls/s, ratio %.2fx, serving %.0f us\n",
                    n, c.at("tpx_calls_per_s"), c.at("chain_calls_per_s"), c.at("ratio"), c.at("tpx_client_us"),
                    c.at("tpx_serve_us"), c.at("tpx_only_us"), c.at("chain_client_us"), c.at("chain_serve_us"),
                    c.at("relay_only_us"), c.at("one_calls_per_s"), c.at("one_ratio"), c.at("one_serve_us"),
                    c.at("each_calls_per_s"), c.at("each_ratio"), c.at("each_serve_us"));
      out << line;
    }
    if (micros_.count("BM_FileTpxSink") && micros_.count("BM_FileSocat")) {
      const double ours = micros_["BM_FileTpxSink"] / 1e6, ref = micros_["BM_FileSocat"] / 1e6;
      std::snprintf(line, sizeof line,
                    "100 MB file: Tpx to a sink %.2f s, socat over TCP loopback %.2f s, throughput ratio %.2fx\n",
                    ours, ref, ref / ours);
      out << line;
    }
    if (micros_.count("BM_FileSendfile")) {
      std::snprintf(line, sizeof line, "100 MB file: sendfile over TCP loopback (the floor) %.2f s\n",
                    micros_["BM_FileSendfile"] / 1e6);
      out << line;
    }
    if (micros_.count("BM_FileTpx") && micros_.count("BM_FileSocat")) {
      const double ours = micros_["BM_FileTpx"] / 1e6, ref = micros_["BM_FileSocat"] / 1e6;
      std::snprintf(line, sizeof line,
                    "100 MB file: Tpx to the test server (timing the test server's reading and "
                    "storing) %.2f s, socat over TCP loopback %.2f s, throughput ratio %.2fx\n",
                    ours, ref, ref / ours);
      out << line;
    }
  }

 private:
  std::map<std::string, double> micros_;
  std::map<int, std::map<std::string, double>> clients_;  // BM_Clients' counters by client count
};

// ---- a 100 MB file

constexpr std::size_t kFileBytes = 100u << 20;

const std::string& BigFile() {
  static const std::string path = [] {
    const std::string p = g_root + "/big.bin";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (std::size_t done = 0; f && done < kFileBytes; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    if (!f || std::fclose(f) != 0) std::abort();
    return p;
  }();
  return path;
}

void BM_FileTpx(benchmark::State& state) {
  if (!MainAttached()) return state.SkipWithError("no session through Tpx");
  const std::string& path = BigFile();
  for (auto _ : state) {
    std::uint32_t status = 0, timed_out = 0, length = 0;
    std::uint16_t type = 0;
    char answer[512] = {};
    if (APL_TransactionCallEx("ZVK:TESTSRV/CTI", 0, "FILE", APL_TRANSACTION_FILE, path.c_str(), 0, 60000, &status,
                              answer, &timed_out, &type, nullptr, &length) != 1)
      return state.SkipWithError("file transaction failed");
    if (g_attachment_bytes != kFileBytes) return state.SkipWithError("the server got a different size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileTpx)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the same file through Tpx to bench_file_sink

constexpr const char* kSinkServer = "SINK";
pid_t g_sink = -1;

// Starts the sink and tells the provider where it listens, beside the test server at
// `server_port` (before the provider starts).
bool StartFileSink(std::uint16_t server_port) {
  int out[2];
  if (pipe(out) != 0) return false;
  g_sink = fork();
  if (g_sink == 0) {
    close(out[0]);
    dup2(out[1], 1);
    ExecArgs({FILE_SINK_PROGRAM});
  }
  close(out[1]);
  // The port, on a line of its own.
  char text[16] = {};
  std::size_t n = 0;
  while (g_sink > 0 && n + 1 < sizeof text && ::read(out[0], text + n, 1) == 1 && text[n] != '\n') ++n;
  close(out[0]);
  const int port = std::atoi(text);
  return port > 0 && port < 65536 &&
         e2e::SetKnownServers({{"TESTSRV", server_port}, {kSinkServer, static_cast<std::uint16_t>(port)}});
}

void StopFileSink() {
  if (g_sink <= 0) return;
  kill(g_sink, SIGTERM);
  waitpid(g_sink, nullptr, 0);
  g_sink = -1;
}

// A child attached to the sink: sends the file `count` times, printing each transfer's seconds.
int RunFileSinkChild(const char* path, int count) {
  if (!TpxAttach("Benchfilesink", kSinkServer)) return 1;
  const std::string expected = "size=" + std::to_string(kFileBytes);
  for (int i = 0; i < count; ++i) {
    std::uint32_t status = 0, timed_out = 0, length = 0;
    std::uint16_t type = 0;
    char answer[512] = {};
    const auto start = std::chrono::steady_clock::now();
    const int rc = APL_TransactionCallEx("ZVK:SINK/FILES", 0, "FILE", APL_TRANSACTION_FILE, path, 0, 60000, &status,
                                         answer, &timed_out, &type, nullptr, &length);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (rc != 1 || expected != answer) {
      std::fprintf(stderr, "file to the sink: result %d answer %s\n", rc, answer);
      break;
    }
    std::printf("%.6f\n", took.count());
    std::fflush(stdout);
  }
  tpx::detach(false);
  tpx::cleanup();
  return 0;
}

// Times measured by the child, for the transfer only (its start and attach are left out).
void BM_FileTpxSink(benchmark::State& state) {
  const std::string& path = BigFile();
  const int count = static_cast<int>(state.max_iterations);
  int out[2];
  if (pipe(out) != 0) return state.SkipWithError("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 1);
    ExecArgs({g_self, "--file-sink-client", path, std::to_string(count)});
  }
  close(out[1]);
  std::FILE* times = fdopen(out[0], "r");
  bool failed = false;
  for (auto _ : state) {
    double seconds = 0;
    if (failed || std::fscanf(times, "%lf", &seconds) != 1) {
      failed = true;
      state.SetIterationTime(1);
      continue;
    }
    state.SetIterationTime(seconds);
  }
  std::fclose(times);
  waitpid(child, nullptr, 0);
  if (failed) return state.SkipWithError("file transaction to the sink failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileTpxSink)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

pid_t SpawnSocat(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> a{"socat"};
    a.insert(a.end(), args.begin(), args.end());
    ExecArgs(std::move(a));
  }
  return pid;
}

void BM_FileSocat(benchmark::State& state) {
  const std::string& path = BigFile();
  for (auto _ : state) {
    const testing_support::HeldPort held;  // given back after each round
    const std::string port = std::to_string(held.port());
    const pid_t sink = SpawnSocat({"-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "OPEN:/dev/null"});
    const pid_t source = SpawnSocat({"-u", "FILE:" + path, "TCP:127.0.0.1:" + port + ",retry=100,interval=0.01"});
    int a = 0, b = 0;
    waitpid(source, &a, 0);
    waitpid(sink, &b, 0);
    if (!WIFEXITED(a) || WEXITSTATUS(a) != 0 || !WIFEXITED(b) || WEXITSTATUS(b) != 0)
      return state.SkipWithError("socat failed (is the package socat installed?)");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileSocat)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of the file over TCP loopback: sendfile(2) from the file into a connected socket whose
// other end a forked reader drains, reading into one buffer and nothing else.
void BM_FileSendfile(benchmark::State& state) {
  const std::string& path = BigFile();
  for (auto _ : state) {
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    const pid_t reader = fork();
    if (reader == 0) {
      const int c = accept(listener, nullptr, nullptr);
      static char buf[1 << 16];
      while (read(c, buf, sizeof buf) > 0) {
      }
      _exit(0);
    }
    close(listener);
    const int out = ConnectLoopback(port);
    const int in = open(path.c_str(), O_RDONLY);
    off_t offset = 0;
    bool ok = in >= 0;
    while (ok && offset < static_cast<off_t>(kFileBytes))
      ok = sendfile(out, in, &offset, static_cast<std::size_t>(kFileBytes - offset)) > 0;
    if (in >= 0) close(in);
    close(out);
    waitpid(reader, nullptr, 0);
    if (!ok) return state.SkipWithError("sendfile failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileSendfile)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc == 3 && std::strcmp(argv[1], "--tpx-client") == 0) return RunClientChild(true, std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "--file-sink-client") == 0) return RunFileSinkChild(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--detach-client") == 0) return RunDetachChild();
  if (argc == 5 && std::strcmp(argv[1], "--chain-client") == 0)
    return RunClientChild(false, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  // The echo server first, before this process has threads.
  const int listener = ListenLoopback(g_echo_port);
  g_echo = fork();
  if (g_echo == 0) EchoServer(listener);
  close(listener);
  if (!StartOurs()) {
    std::fprintf(stderr, "bench_roundtrip: cannot set up Tpx in %s\n", g_root.c_str());
    kill(g_echo, SIGTERM);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RoundtripRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  tpx::detach(false);
  tpx::cleanup();
  StopOurs();
  kill(g_echo, SIGTERM);
  waitpid(g_echo, nullptr, 0);
  return 0;
}
