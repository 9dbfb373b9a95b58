// veldra-testserver: the test messaging server as a program. Configured by options or a small
// configuration file; logs every message it receives and sends on standard output; reads
// commands (push, drop, connect, sessions, quit) from standard input; ends on SIGINT/SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>

#include "serviceprovider/browse_datagram.h"
#include "testing_server/browse_service.h"
#include "testing_server/directory_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"

namespace {

// Help text for both ways out of the option parser: --help prints it on standard output and exits
// with 0, while an unknown option prints it on standard error and exits with 2 through Fail.
constexpr const char* kUsage =
    "usage: veldra-testserver [options]\n"
    "  --port N                 TCP port (default 1107; 0 picks a free one)\n"
    "  --bind ADDRESS           IPv4 address to listen on (default 127.0.0.1)\n"
    "  --system NAME            system name of the server (default TESTSRV)\n"
    "  --browse UDPPORT[:TUNNEL] answer browse requests on this UDP port of the bind address and\n"
    "                           in the browse group, naming TUNNEL as the TLS tunnel port\n"
    "  --user NAME[:PASSWORD]   accept this user (any key without a password)\n"
    "  --refuse NAME:BITS       know this user but refuse its logins (session-start result BITS)\n"
    "  --transaction VERB=STATUS:TEXT   canned answer to transactions with this verb\n"
    "  --unanswered VERB        leave transactions with this verb unanswered\n"
    "  --echo VERB              answer transactions with this verb with status 0 and the text\n"
    "                           \"QUERY #N from SENDER\", N counting the requests of that query\n"
    "  --packbits               run-length code what the server sends\n"
    "  --no-session-start       do not announce the session-start capability\n"
    "  --no-auto-report         do not report on jobs at once\n"
    "  --delivery-reports       after a job's accepted report, one delivery report per recipient\n"
    "  --deliver                deliver a job to its recipients that are users of this server\n"
    "                           and journal it as the originator's entry\n"
    "  --journal N[:OWNER]      a journal of the mids 1..N for database sync and journal delete;\n"
    "                           with OWNER, records of that address (update id = mid) that a\n"
    "                           database sync of the journal pages through\n"
    "  --domain NAME:N          N directory entries in domain NAME (change numbers in order)\n"
    "  --field-masks            the field masks, field captions and system privileges of an\n"
    "                           installation in the system domain (SYSTEM/$SYSTEM)\n"
    "  --keep-messages N        keep the last N received and N sent messages (default 1000;\n"
    "                           0 keeps every one)\n"
    "  --config FILE            read settings from FILE, one per line:\n"
    "                           port N | bind A | system S | user NAME [PASSWORD] |\n"
    "                           transaction VERB STATUS TEXT... | packbits | no-session-start |\n"
    "                           no-auto-report   (# starts a comment)\n"
    "Commands on standard input: push USER TEXT | drop ID | connect ID | connect HOST PORT |\n"
    "                            sessions | browse on|off | quit\n";

// One fixed answer, filled from --transaction or from a "transaction" configuration line. main
// turns each into a handler that gives the same status and text whatever the request says.
struct Canned {
  std::string verb;
  std::uint32_t status = 0;
  std::string text;
};

// Everything the options and the configuration file ask for, gathered before the server exists.
// main reads it only after parsing is complete, so settings that depend on each other, such as the
// system name and the field masks, may come in either order on the command line.
struct Settings {
  testing_server::Options options;
  std::vector<testing_server::User> users;
  std::vector<Canned> canned;
  std::vector<std::string> unanswered;  // transaction verbs left unanswered
  std::vector<std::string> echoed;      // transaction verbs answered with their own query
  std::uint32_t journal = 0;  // mids 1..journal
  std::string journalOwner;   // owner address of the journal records, if any
  // Filled by --domain as name and entry count; the parser keeps the name at 63 characters or
  // fewer.
  std::vector<std::pair<std::string, std::uint32_t>> domains;  // directory entries per domain
  bool fieldMasks = false;
  std::uint16_t browse_port = 0, tunnel_port = 0;  // browse service; 0: none
};

// Held for one whole line of standard output. The server's log callback, the command thread and
// main all print, and without it their lines could run into each other.
std::mutex g_out;

// std::endl flushes after each line, so a test that reads this program through a pipe sees the
// port line and the log as they happen.
void Print(const std::string& line) {
  std::lock_guard<std::mutex> g(g_out);
  std::cout << line << std::endl;
}

// Ends the process with status 2. Being noreturn, it lets the parsers go on after a check as if
// the value were good, with no error result to pass up.
[[noreturn]] void Fail(const std::string& text) {
  std::cerr << "veldra-testserver: " << text << "\n";
  std::exit(2);
}

// The end pointer must reach the terminator, so "1107x" is refused. The empty test is needed
// because strtoul stops at once on "" and also leaves the end on the terminator. A value such as
// "-1" wraps to a huge number and fails the 65535 limit. 0 passes here, since --port uses it to
// ask for a free port; --browse refuses it itself.
std::uint16_t ParsePort(const std::string& text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v > 65535) Fail("bad port: " + text);
  return static_cast<std::uint16_t>(v);
}

// The key is set only for a non-empty password, so "BOB:" and "BOB" give the same user, one that
// is accepted with any key.
testing_server::User ParseUser(const std::string& name, const std::string& password) {
  if (name.empty()) Fail("empty user name");
  testing_server::User user;
  user.name = name;
  if (!password.empty()) user.key = testing_server::PasswordKey(password);
  return user;
}

// Shared by the option and the configuration file so that both check alike: a verb is required and
// the status must be a number to its last character, while the text may be empty.
Canned ParseCanned(const std::string& verb, const std::string& status, const std::string& text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(status.c_str(), &end, 10);
  if (verb.empty() || status.empty() || *end != '\0') Fail("bad transaction answer: " + verb + " " + status);
  return Canned{verb, static_cast<std::uint32_t>(v), text};
}

// Applies the file to the settings gathered so far, line by line, and ends the program at the
// first line it cannot read. The number in that message counts blank and comment lines too, so it
// matches what an editor shows.
void ReadConfig(const std::string& path, Settings& s) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The cut is made at the first '#' wherever it stands, so no value in the file can contain
    // one: "transaction PING 0 room #5" leaves the text "room ".
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    std::string a, b;
    // Each test also extracts its argument, so a keyword without its value, such as a bare "port",
    // matches no branch and ends in the error at the bottom.
    if (word == "port" && words >> a) {
      s.options.port = ParsePort(a);
    } else if (word == "bind" && words >> a) {
      s.options.bind_address = a;
    } else if (word == "system" && words >> a) {
      s.options.system_name = a;
    } else if (word == "user" && words >> a) {
      // The password may be absent; b then stays empty and ParseUser sets no key.
      words >> b;
      s.users.push_back(ParseUser(a, b));
    } else if (word == "transaction" && words >> a >> b) {
      std::string text;
      // Takes the rest of the line with its inner spaces, after skipping the blanks that follow
      // the status. With nothing left, the text stays empty.
      std::getline(words >> std::ws, text);
      s.canned.push_back(ParseCanned(a, b, text));
    } else if (word == "packbits") {
      s.options.packbits = true;
    } else if (word == "no-session-start") {
      s.options.session_start = false;
    } else if (word == "no-auto-report") {
      s.options.auto_report = false;
    } else {
      Fail(path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"");
    }
  }
}

// Options are applied from left to right. Single values are replaced by later ones, while users,
// answers, verbs and domains add up. --config is read at its place in that order, so "--config F
// --port 0" overrides the port in F and the reverse order does not.
Settings ParseArguments(int argc, char** argv) {
  Settings s;
  // Set before the loop so that an option or a configuration file can replace it.
  s.options.port = 1107;
  s.options.record_limit = 1000;  // a server left running must not grow with its traffic
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. It
    // must be called once per option, which is why branches that use the value twice keep it in v.
    // The next word is taken even when it begins with "--".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--port") {
      s.options.port = ParsePort(value());
    } else if (arg == "--bind") {
      s.options.bind_address = value();
    } else if (arg == "--system") {
      s.options.system_name = value();
    } else if (arg == "--user") {
      const std::string v = value();
      // Only the first colon separates, so "BOB:a:b" is user BOB with password "a:b".
      const auto colon = v.find(':');
      s.users.push_back(ParseUser(v.substr(0, colon), colon == std::string::npos ? "" : v.substr(colon + 1)));
    } else if (arg == "--refuse") {
      const std::string v = value();
      const auto colon = v.find(':');
      // Unlike --user, the part after the name is required, because the refused login is answered
      // with it; a colon in first place would mean no name.
      if (colon == std::string::npos || colon == 0) Fail("bad --refuse " + v);
      testing_server::User refused;
      refused.name = v.substr(0, colon);
      refused.refusal = v.substr(colon + 1);
      s.users.push_back(refused);
    } else if (arg == "--transaction") {
      const std::string v = value();
      // The colon is looked for only after the equals sign, so the text may hold further colons.
      // "PING=0:a:b" has eq 4 and colon 6, which gives verb "PING", status "0" (6 - 4 - 1 = 1
      // character) and text "a:b".
      const auto eq = v.find('='), colon = v.find(':', eq == std::string::npos ? 0 : eq);
      if (eq == std::string::npos || colon == std::string::npos) Fail("bad --transaction " + v);
      s.canned.push_back(ParseCanned(v.substr(0, eq), v.substr(eq + 1, colon - eq - 1), v.substr(colon + 1)));
    } else if (arg == "--unanswered") {
      const std::string verb = value();
      if (verb.empty()) Fail("bad --unanswered");
      s.unanswered.push_back(verb);
    } else if (arg == "--echo") {
      const std::string verb = value();
      if (verb.empty()) Fail("bad --echo");
      s.echoed.push_back(verb);
    } else if (arg == "--keep-messages") {
      const std::string v = value();
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      // The minus sign is refused explicitly because strtoull accepts "-1" and returns a huge
      // count instead of an error. 0 is valid and lifts the limit.
      if (v.empty() || v[0] == '-' || *end != '\0') Fail("bad --keep-messages " + v);
      s.options.record_limit = static_cast<std::size_t>(n);
    } else if (arg == "--packbits") {
      s.options.packbits = true;
    } else if (arg == "--no-session-start") {
      s.options.session_start = false;
    } else if (arg == "--no-auto-report") {
      s.options.auto_report = false;
    } else if (arg == "--delivery-reports") {
      s.options.delivery_reports = true;
    } else if (arg == "--deliver") {
      s.options.deliver_locally = true;
    } else if (arg == "--journal") {
      const std::string v = value();
      const std::size_t colon = v.find(':');
      // Without a colon, substr(0, npos) is the whole value, so "100" and "100:OWNER" are read by
      // the same line.
      s.journal = static_cast<std::uint32_t>(std::strtoul(v.substr(0, colon).c_str(), nullptr, 10));
      if (colon != std::string::npos) {
        s.journalOwner = v.substr(colon + 1);
        // At most 63 characters, so the owner and a terminator fit the 64 bytes that main gives
        // the field in each record.
        if (s.journalOwner.empty() || s.journalOwner.size() >= 64) Fail("bad --journal owner");
      }
    } else if (arg == "--domain") {
      const std::string v = value();
      // The last colon separates here, so a domain name may hold colons itself: "A:B:50" is 50
      // entries in "A:B". The position of the colon is also the length of the name, hence the
      // limit of 64.
      const std::size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon >= 64) Fail("bad --domain");
      s.domains.emplace_back(v.substr(0, colon),
                             static_cast<std::uint32_t>(std::strtoul(v.c_str() + colon + 1, nullptr, 10)));
    } else if (arg == "--field-masks") {
      s.fieldMasks = true;
    } else if (arg == "--browse") {
      const std::string v = value();
      const auto colon = v.find(':');
      s.browse_port = ParsePort(v.substr(0, colon));
      if (colon != std::string::npos) s.tunnel_port = ParsePort(v.substr(colon + 1));
      // 0 stands for "no browse service" in Settings, so it cannot also be a port to listen on.
      if (s.browse_port == 0) Fail("bad --browse");
    } else if (arg == "--config") {
      ReadConfig(value(), s);
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      std::cerr << kUsage;
      Fail("unknown option " + arg);
    }
  }
  return s;
}

// Carries out one line of standard input, on the command thread. A blank line does nothing, and a
// command with missing words prints its usage and changes nothing. browse is null when the program
// runs without --browse.
void Command(testing_server::MessagingServer& server, testing_server::BrowseService* browse,
             const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  if (!(words >> verb)) return;
  if (verb == "push") {
    testing_server::Document doc;
    if (!(words >> doc.user)) return Print("push USER TEXT");
    // The content is the rest of the line with its spaces, and may be empty; only the user is
    // required.
    std::getline(words >> std::ws, doc.content);
    doc.subject = "pushed by hand";
    doc.originator = server.UserAddress("SYSTEM");
    const std::uint32_t mid = server.PushDocument(doc);
    // A mid of 0 means the push failed; the mids of this program's own journal also start at 1.
    Print(mid ? "pushed mid " + std::to_string(mid) : "push failed");
  } else if (verb == "dbsync") {
    // To the applet that last sent a request on the session.
    std::uint32_t id = 0, type = 0;
    std::string name, address;
    if (!(words >> id >> type >> name)) return Print("dbsync SESSION TYPE NAME");
    // The loop runs to the end without a break, so the last request on the session gives the
    // address. It searches the recorded messages, which --keep-messages limits: once a session's
    // requests have dropped out of the record, the command reports that there is none.
    for (const auto& r : server.ReceivedMessages())
      if (r.session == id && r.message.mode() == SMI_REQUEST) address = r.message.sender();
    if (address.empty()) return Print("dbsync failed: no request on session " + std::to_string(id));
    const std::uint32_t update = server.PushDbSync(id, address, type, name);
    Print(update ? "dbsync update " + std::to_string(update) : "dbsync failed");
  } else if (verb == "drop") {
    std::uint32_t id = 0;
    words >> id;
    Print(server.DropSession(id) ? "dropped" : "no such open session");
  } else if (verb == "connect") {
    std::string first;
    std::uint32_t port = 0;
    words >> first;
    std::string error;
    std::uint32_t id = 0;
    if (words >> port)
      id = server.ConnectBack(first, static_cast<std::uint16_t>(port), &error);
    else
      id = server.ConnectBack(static_cast<std::uint32_t>(std::strtoul(first.c_str(), nullptr, 10)), &error);
    Print(id ? "connected as session " + std::to_string(id) : "connect failed: " + error);
  } else if (verb == "sessions") {
    for (const auto& s : server.Sessions()) {
      std::string users;
      for (const auto& u : s.users) users += " " + u;
      Print("#" + std::to_string(s.id) + " " + s.peer + (s.open ? " open" : " closed") +
            (s.listener.empty() ? "" : " listener " + s.listener) + (users.empty() ? "" : " users" + users));
    }
  } else if (verb == "browse") {
    // Off plays a server that is down for browse requests (and probes); on answers again.
    std::string state;
    words >> state;
    if (!browse || (state != "on" && state != "off")) return Print("browse on|off needs --browse");
    browse->SetAnswering(state == "on");
    Print("browse " + state);
  } else if (verb == "quit") {
    // Raises the signal that main waits for, so this command and a SIGTERM from outside end the
    // program by the same path, with server.Stop() called on the main thread.
    kill(getpid(), SIGTERM);
  } else {
    Print("commands: push USER TEXT | dbsync SESSION TYPE NAME | drop ID | connect ID | connect HOST PORT | sessions | "
          "browse on|off | quit");
  }
}

}  // namespace

// Parses the settings, blocks the stop signals, fills the server with users, journal, directory
// and transaction handlers, and only then starts it, so the first client already finds everything
// in place. The browse service comes after the start because it announces the port the server
// really got. The command thread follows last, and main then sleeps until a signal arrives.
int main(int argc, char** argv) {
  Settings settings = ParseArguments(argc, argv);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts: all inherit it

  testing_server::MessagingServer server(settings.options);
  // The steady clock keeps the log times from jumping when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  server.SetLog([start](const std::string& line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    char stamp[32];
    // Seconds since the start with milliseconds, padded to eight characters so the lines align:
    // 1234 ms becomes "   1.234 ".
    std::snprintf(stamp, sizeof stamp, "%8.3f ", static_cast<double>(ms.count()) / 1000.0);
    Print(stamp + line);
  });
  for (auto& user : settings.users) server.AddUser(std::move(user));
  // Without an owner the journal is just the list of mids 1..N. With one, full records are built,
  // because a database sync of the journal needs records to page through.
  if (settings.journalOwner.empty()) {
    std::vector<std::uint32_t> journal(settings.journal);
    for (std::uint32_t i = 0; i < settings.journal; ++i) journal[i] = i + 1;
    server.SetJournal(std::move(journal));
  } else {
    std::vector<t_send> records(settings.journal);
    for (std::uint32_t i = 0; i < settings.journal; ++i) {
      records[i].set_mid(i + 1);
      records[i].set_u32(4, i + 1);
      // The owner was checked while parsing to be shorter than the 64 bytes named here.
      records[i].set_text(tsend_offset::kOwnerRecipient, 64, settings.journalOwner.c_str());
    }
    server.SetJournalRecords(std::move(records));
  }
  testing_server::DirectoryService directory;
  for (const auto& [domain, count] : settings.domains) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Value-initialised, so the fields not set below are zero. "--domain SALES:2" puts u000000
      // with "Name 0" and u000001 with "Name 1".
      T_CORREL r{};
      std::snprintf(r.domain, sizeof r.domain, "%s", domain.c_str());
      std::snprintf(r.classname, sizeof r.classname, "USER");
      std::snprintf(r.classvalue, sizeof r.classvalue, "u%06u", i);
      std::snprintf(r.keyname, sizeof r.keyname, "NAME");
      std::snprintf(r.keyvalue, sizeof r.keyvalue, "Name %u", i);
      directory.Put(r);
    }
  }
  if (settings.fieldMasks)
    testing_server::AddInstallationMasks(directory, settings.options.system_name + "/$SYSTEM");
  // The directory handlers are installed only when an option put something into the directory.
  if (!settings.domains.empty() || settings.fieldMasks) directory.Serve(server);
  // Each handler captures its own copy of the answer, so it does not depend on the settings
  // vector.
  for (const Canned& c : settings.canned)
    server.SetTransactionHandler(c.verb, [c](const testing_server::TransactionRequest&) {
      return testing_server::TransactionReply{c.status, c.text, std::nullopt};
    });
  for (const std::string& verb : settings.unanswered)
    server.SetTransactionHandler(verb, [](const testing_server::TransactionRequest&) {
      testing_server::TransactionReply reply;
      // Tells the server to send no reply, so the client's request runs into its own timeout.
      reply.answer = false;
      return reply;
    });
  // An echo answer names its sender and how often the server saw the query, so a load run
  // can tell a lost, doubled or crossed answer from a good one.
  auto seen = std::make_shared<std::pair<std::mutex, std::map<std::string, std::uint32_t>>>();
  for (const std::string& verb : settings.echoed)
    server.SetTransactionHandler(verb, [seen](const testing_server::TransactionRequest& r) {
      std::uint32_t count = 0;
      {
        std::lock_guard<std::mutex> hold(seen->first);
        // Incremented and read under one lock, so two requests at the same moment get different
        // numbers. The first "X" from A is answered "X #1 from A", the next "X #2 from A".
        count = ++seen->second[r.query];
      }
      return testing_server::TransactionReply{0, r.query + " #" + std::to_string(count) + " from " + r.sender,
                                              std::nullopt};
    });
  std::uint16_t port = 0;
  try {
    // The returned port is the one to use from here on, since with "--port 0" the setting itself
    // still says 0.
    port = server.Start();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  Print("veldra-testserver listening on " + settings.options.bind_address + ":" + std::to_string(port));
  std::unique_ptr<testing_server::BrowseService> browse;
  if (settings.browse_port) {
    browse = std::make_unique<testing_server::BrowseService>(settings.options.system_name, port,
                                                              settings.tunnel_port);
    // inet_addr gives network byte order and ntohl turns it into a host-order number, 0x7F000001
    // for 127.0.0.1.
    const std::uint32_t address = ntohl(inet_addr(settings.options.bind_address.c_str()));
    // In the browse group where the interface can take multicast, else directed requests only.
    if (browse->Start(address, settings.browse_port, sp::kBrowseGroup) == 0) {
      browse = std::make_unique<testing_server::BrowseService>(settings.options.system_name, port,
                                                                settings.tunnel_port);
      if (browse->Start(address, settings.browse_port) == 0) Fail("cannot answer browse requests");
      Print("browse service on UDP port " + std::to_string(settings.browse_port));
    } else {
      Print("browse service on UDP port " + std::to_string(settings.browse_port) + " and in the browse group");
    }
  }

  // Commands from standard input; the thread is left blocked in its read when the server ends.
  std::thread([&server, &browse] {
    std::string line;
    while (std::getline(std::cin, line)) Command(server, browse.get(), line);
  }).detach();

  int signal = 0;
  // Takes a stop signal as an ordinary return value instead of in a handler, so the shutdown below
  // may print and take locks. This relies on the signals being blocked in every thread; in a
  // thread that did not block them, the default action would kill the process.
  sigwait(&stop, &signal);
  Print("stopping on signal " + std::to_string(signal));
  server.Stop();
  return 0;
}
