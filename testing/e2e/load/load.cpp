// veldra-load: many clients at once through the real provider. In a fresh system root it starts
// the test messaging server and Tpx, then N test client processes, each logged in as a user of
// its own, each making transactions whose query carries a token unique to the call. The server
// answers with the query, how often it saw it and the sender, so every answer can be judged: an
// answer to a call no client gets is lost, one that comes twice (or whose request reached the
// server twice) is doubled, one that reaches another call or client than the one that asked is
// crossed. The exit code is 0 only when every call got its own answer once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/provider_env.h"
#include "testing/scoped_root.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: veldra-load [options]\n"
    "  --clients N     client processes, each a user of its own (default 8)\n"
    "  --calls N       calls per client (default 25)\n"
    "  --seconds S     instead of a number of calls, each client calls for S seconds\n"
    "  --verbose       show what the programs wrote when a check failed\n"
    "  --help          this text\n"
    "Starts the test messaging server and Tpx in a fresh system root and checks that every call\n"
    "gets its own answer once: none lost, doubled or crossed between calls or clients. Prints the\n"
    "figures; exit code 0 when every answer was right, 1 when one was not, 2 on a bad option or\n"
    "when the programs did not come up.\n";

struct Options {
  int clients = 8;
  int calls = 25;
  int seconds = 0;  // 0: a number of calls
  bool verbose = false;
};

// What the clients saw, judged per answer.
struct Tally {
  std::mutex mutex;
  std::map<std::string, int> answers;  // token -> answers received for it
  std::vector<long> issued_per;         // calls made per client
  long issued = 0, good = 0, failed = 0, crossed = 0, repeated = 0, unparsed = 0;
  int logins_failed = 0;
  std::vector<long> latencies;  // milliseconds per answered call
  Clock::time_point last_answer{};
  std::vector<std::string> samples;  // the first few wrong answers, for the report

  void Note(const std::string& what) {
    if (samples.size() < 10) samples.push_back(what);
  }
};

std::string User(int client) {
  char name[16];
  std::snprintf(name, sizeof name, "u%03d", client);
  return name;
}

std::string Token(const std::string& run, int client, long call) {
  return "L" + run + "." + std::to_string(client) + "." + std::to_string(call);
}

// The client a token names (-1 if it is not one of this run's).
int TokenClient(const std::string& run, const std::string& token) {
  const std::string prefix = "L" + run + ".";
  if (token.compare(0, prefix.size(), prefix) != 0) return -1;
  return std::atoi(token.c_str() + prefix.size());
}

std::string RandomHex(std::size_t digits) {
  std::random_device device;
  std::string out;
  static const char kHex[] = "0123456789abcdef";
  while (out.size() < digits) out += kHex[device() % 16];
  return out;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (end.size() > text.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// Holds the clients until every one has logged in (or failed to), so that all of them call at
// the same time; the time of the run counts from there.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  int waiting = 0;
  bool open = false;
  Clock::time_point started, until;

  void Arrive(int clients, int seconds) {
    std::unique_lock hold(mutex);
    if (++waiting == clients) {
      started = Clock::now();
      until = started + std::chrono::seconds(seconds);
      open = true;
      cv.notify_all();
    }
    cv.wait(hold, [this] { return open; });
  }
};

// Reads the child's result lines in order, past status events and trace lines.
class Results {
 public:
  explicit Results(e2e::Child& child) : child_(child) {}
  void SkipPast() { pos_ = child_.output().size(); }
  // The next line starting with one of the prefixes; false when none came in time.
  bool Next(const std::vector<std::string>& prefixes, std::string& line) {
    for (;;) {
      const std::string out = child_.output();
      const std::size_t end = out.find('\n', pos_);
      if (end == std::string::npos) {
        if (!child_.WaitFor("\n", e2e::kEventWait, pos_)) return false;
        continue;
      }
      line = out.substr(pos_, end - pos_);
      pos_ = end + 1;
      for (const std::string& p : prefixes)
        if (line.compare(0, p.size(), p) == 0) return true;
    }
  }

 private:
  e2e::Child& child_;
  std::size_t pos_ = 0;
};

// One client process: logs in as its user, then calls until its calls are made or the time is up.
void RunClient(int index, const Options& options, const std::string& run, const std::string& password,
               Gate& gate, Tally& tally, std::string& transcript) {
  const std::string user = User(index);
  e2e::TestClient client(TESTCLIENT_PROGRAM, "LoadClient");
  Results results(client.process());
  results.SkipPast();
  std::string line;
  client.Start("attach TESTSRV");
  const bool attached = results.Next({"attach "}, line) && line == "attach ok";
  client.Start("login " + user + " " + password);
  const bool logged_in = attached && results.Next({"login "}, line) && line == "login ok " + user;
  gate.Arrive(options.clients, options.seconds);
  if (!logged_in) {
    std::lock_guard hold(tally.mutex);
    ++tally.logins_failed;
    tally.Note(user + ": " + (attached ? "login: " + line : "attach: " + line));
    transcript = client.output();
    return;
  }
  bool wrong = false;
  for (long call = 0;; ++call) {
    if (options.seconds > 0 ? Clock::now() >= gate.until : call >= options.calls) break;
    const std::string token = Token(run, index, call);
    const auto started = Clock::now();
    client.Start("call ECHO " + token);
    {
      std::lock_guard hold(tally.mutex);
      ++tally.issued;
      ++tally.issued_per[index];
    }
    const bool came = results.Next({"answer ", "call "}, line);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::lock_guard hold(tally.mutex);
    tally.latencies.push_back(static_cast<long>(took.count()));
    tally.last_answer = std::max(tally.last_answer, Clock::now());
    if (!came) {
      ++tally.failed;
      tally.Note(user + " call " + std::to_string(call) + ": no result line");
      wrong = true;
      break;
    }
    // "answer 0 ECHO <token> #<n> from <sender>"
    const std::string prefix = "answer 0 ECHO ";
    const std::size_t hash = line.find(" #", prefix.size());
    const std::size_t from = line.find(" from ", prefix.size());
    if (line.compare(0, prefix.size(), prefix) != 0 || hash == std::string::npos || from == std::string::npos ||
        from < hash) {
      if (line.compare(0, 5, "call ") == 0) {
        ++tally.failed;
      } else {
        ++tally.unparsed;
      }
      tally.Note(user + " call " + std::to_string(call) + ": " + line);
      wrong = true;
      continue;
    }
    const std::string got = line.substr(prefix.size(), hash - prefix.size());
    const int seen = std::atoi(line.c_str() + hash + 2);
    const std::string sender = line.substr(from + 6);
    const int count = ++tally.answers[got];
    if (got == token && seen == 1 && count == 1 && EndsWithNoCase(sender, "/" + user)) {
      ++tally.good;
      continue;
    }
    wrong = true;
    tally.Note(user + " call " + std::to_string(call) + " (" + token + "): " + line);
    // Another client's answer is crossed even when its owner got it too; an answer of this
    // client's seen twice is doubled; one that reached another of its calls is crossed.
    if (TokenClient(run, got) != index || !EndsWithNoCase(sender, "/" + user)) {
      ++tally.crossed;
    } else if (count > 1 || seen > 1) {
      ++tally.repeated;
    } else {
      ++tally.crossed;
    }
  }
  if (wrong) transcript = client.output();
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "veldra-load: %s\n%s", error.c_str(), kUsage);
  return 2;
}

bool Number(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--clients" || arg == "--calls" || arg == "--seconds") {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      int& target = arg == "--clients" ? options.clients : arg == "--calls" ? options.calls : options.seconds;
      if (!Number(argv[++i], 1, 100000, target)) return Usage("bad value for " + arg + ": " + argv[i]);
    } else {
      return Usage("unknown option " + arg);
    }
  }

  testing_support::ScopedRoot root;
  const std::string run = RandomHex(6);
  const std::string password = RandomHex(12);
  std::vector<std::string> serverOptions{"--echo", "ECHO"};
  for (int c = 0; c < options.clients; ++c) {
    serverOptions.push_back("--user");
    serverOptions.push_back(User(c) + ":" + password);
  }
  std::uint16_t port = 0;
  auto server = e2e::StartTestServer(TESTSERVER_PROGRAM, serverOptions, port);
  if (!server) return Usage("the test messaging server did not come up");
  auto provider = e2e::StartProvider(TPX_PROGRAM, port, (root.path() / "logs").string());
  if (!provider) {
    e2e::StopTestServer(server);
    return Usage("the provider did not come up");
  }

  Tally tally;
  tally.issued_per.assign(options.clients, 0);
  Gate gate;
  std::vector<std::string> transcripts(options.clients);
  {
    std::vector<std::thread> threads;
    for (int c = 0; c < options.clients; ++c)
      threads.emplace_back(RunClient, c, std::cref(options), std::cref(run), std::cref(password), std::ref(gate),
                           std::ref(tally), std::ref(transcripts[c]));
    for (auto& t : threads) t.join();
  }
  // From the moment every client was logged in to the last answer.
  const double seconds =
      std::chrono::duration<double>(std::max(tally.last_answer, gate.started) - gate.started).count();

  const int providerExit = e2e::StopProvider(TPX_PROGRAM, provider, options.verbose && tally.good != tally.issued);
  if (options.verbose && tally.good != tally.issued) std::fprintf(stderr, "--- server:\n%s", server->output().c_str());
  e2e::StopTestServer(server);

  // A call whose token no client got an answer for is lost.
  long lost = 0;
  for (int c = 0; c < options.clients; ++c)
    for (long call = 0; call < tally.issued_per[c]; ++call)
      if (!tally.answers.count(Token(run, c, call))) ++lost;

  std::printf("clients %d (logged in %d), calls %ld, answered right %ld, lost %ld, doubled %ld, crossed %ld, "
              "unreadable %ld, calls ended in an error %ld\n",
              options.clients, options.clients - tally.logins_failed, tally.issued, tally.good, lost, tally.repeated,
              tally.crossed, tally.unparsed, tally.failed);
  std::sort(tally.latencies.begin(), tally.latencies.end());
  const auto percentile = [&](double p) {
    return tally.latencies.empty() ? 0L : tally.latencies[static_cast<std::size_t>(p * (tally.latencies.size() - 1))];
  };
  std::printf("%.1f s, %.1f calls/s, call time median %ld ms, 99th percentile %ld ms, slowest %ld ms, "
              "provider exit %d\n",
              seconds, seconds > 0 ? static_cast<double>(tally.issued) / seconds : 0.0, percentile(0.5),
              percentile(0.99), percentile(1.0), providerExit);
  for (const std::string& s : tally.samples) std::printf("  %s\n", s.c_str());
  if (options.verbose)
    for (int c = 0; c < options.clients; ++c)
      if (!transcripts[c].empty()) std::fprintf(stderr, "--- client %s:\n%s", User(c).c_str(), transcripts[c].c_str());
  const bool right = tally.logins_failed == 0 && tally.good == tally.issued && lost == 0 && tally.repeated == 0 &&
                     tally.crossed == 0 && tally.unparsed == 0 && providerExit == 0;
  std::printf("%s\n", right ? "load run passed" : "load run FAILED");
  return right ? 0 : 1;
}
