// veldra-demo: what scripts/run shows. In the system root of $VELDRA_ROOT it starts the test
// messaging server and the service provider on loopback, logs in two users through the client
// library with stored login profiles, turns a short text letter into a fax with the conversion
// engine, sends it from the first user to the second, receives it there, decodes its first page
// and saves it as a PNG, shows the sender's journal entry, and shuts everything down in order.
// Each step prints one line; --trace also shows the programs' trace. The exit code is 0 when every
// step worked, else the failing step is named and the code is 1 (2 for a bad command line).
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "richcvl/convert_graph.h"
#include "richcvl/fax_convert.h"
#include "richcvl/tiff_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: veldra-demo [--trace] [--out FOLDER] [--letter FILE] [--show]\n"
    "  Runs the test messaging server and the service provider in the system root named by\n"
    "  $VELDRA_ROOT, sends a text letter as a fax from one user to another through them, and\n"
    "  saves the received first page as veldra-run-page1.png in FOLDER (default: the current\n"
    "  folder).\n"
    "  --trace         also show the trace of the server, the provider and the clients\n"
    "  --out FOLDER    where the page picture goes\n"
    "  --letter FILE   the letter to send (OEM text; default: letter.txt beside the program)\n"
    "  --show          then opens the received fax in the fax viewer host on the display named\n"
    "                  by DISPLAY (or VELDRA_DISPLAY) and goes on when its window is closed\n";

// The defaults hold until the command line changes them, except for the letter: main fills it in
// before it reads the arguments.
struct Options {
  bool trace = false;
  fs::path out = ".";
  fs::path letter;
  bool show = false;
};

// Times the steps, prints their result lines and remembers the first failure, which finish() in
// main turns into the exit code.
class Steps {
 public:
  // Runs one step: its line shows what happened and how long it took.
  template <typename Fn>
  bool Run(const std::string& name, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    // The step writes its explanation here by reference, for success and failure alike, and
    // returns whether it worked.
    std::string detail;
    const bool ok = fn(detail);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s %-34s %6lld ms  %s\n", ok ? "[ok]  " : "[FAIL]", name.c_str(), static_cast<long long>(ms.count()),
                detail.c_str());
    // Shows the line at once even when stdout is a pipe or a file, since the next step may wait
    // many seconds.
    std::fflush(stdout);
    // A later failure does not replace the name, so the message at the end points to the step that
    // broke first.
    if (!ok && failed_.empty()) failed_ = name;
    return ok;
  }
  const std::string& failed() const { return failed_; }

 private:
  std::string failed_;
};

// Makes a 16-character password from 32 letters and digits. The alphabet lacks l, o, 0 and 1 and
// holds no space, so the password stays one word in the client's space-separated "profile"
// command.
std::string RandomSecret() {
  std::random_device device;
  std::string s;
  // The literal has exactly 32 characters, so the index runs from 0 to 31 and never reaches the
  // terminating null. Changing the alphabet means changing the 32 as well.
  for (int i = 0; i < 16; ++i) s += "abcdefghijkmnpqrstuvwxyz23456789"[device() % 32];
  return s;
}

// Follows the link Linux keeps to the running executable, so the default letter is found whatever
// the current folder is. If the link cannot be read, the current folder stands in.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// The word after `key` in the child's output from `from` on (up to the end of its line).
std::string After(const e2e::Child& child, const std::string& key, std::size_t from = 0) {
  const std::string out = child.output();
  const std::size_t at = out.find(key, from);
  if (at == std::string::npos) return {};
  // The word ends at a space or a line end, or at the end of the output if neither follows. With
  // the key "session alice " and the output "session alice X1\n" the result is "X1"; a missing key
  // gives an empty string, which login() treats as a failure.
  const std::size_t start = at + key.size(), end = out.find_first_of(" \n", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Sends a command to a test client and waits for the answer that starts with `expect`.
bool Do(e2e::Child& client, const std::string& command, const std::string& expect, std::string& detail,
        std::chrono::milliseconds limit = 30s) {
  // Marks the end of the output before sending, so that an equal answer to an earlier command,
  // such as a previous "profile ok", cannot satisfy this wait.
  const std::size_t from = client.output().size();
  if (client.Send(command) && client.WaitFor(expect, limit, from)) return true;
  std::string said = client.output().substr(from);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  // Quotes just the first word of the command, which keeps the password in a "profile" command out
  // of the message. On success detail is left untouched.
  detail = "\"" + command.substr(0, command.find(' ')) + "\" answered: " + (said.empty() ? "nothing" : said);
  return false;
}

// Writes a fax page (set bit white) as a 1-bit grey PNG with its resolution; false on failure.
bool WritePng(const FaxPageBitmap& page, int xdpi, int ydpi, const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // With no error handlers given, libpng prints its message to stderr and jumps back to the setjmp
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // setjmp gives 0 on the direct call. When a libpng call inside the block fails, control comes
  // back here with a nonzero value and takes the else branch, so the structures and the file are
  // still released below.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores pixels per metre, so dpi is divided by 0.0254 and rounded: 204 dpi gives
    // 8031.496, stored as 8031, and 98 dpi gives 3858.
    png_set_pHYs(png, info, static_cast<png_uint_32>(xdpi / 0.0254 + 0.5), static_cast<png_uint_32>(ydpi / 0.0254 + 0.5),
                 PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // A grey level of 1 bit is white when set, as the page's bits are.
    for (std::int32_t y = 0; y < page.height; ++y) png_write_row(png, const_cast<png_bytep>(page.Row(y)));
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose stands first so that the file is closed even after a failure. Its result counts too,
  // because buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}

// Reports a bad command line or environment on stderr and gives the exit code 2; --help prints the
// same text to stdout and ends with 0.
int Usage(const std::string& error) {
  std::fprintf(stderr, "veldra-demo: %s\n%s", error.c_str(), kUsage);
  return 2;
}

}  // namespace

// The steps form a chain: one that fails leaves through finish(), so a later step can rely on the
// running programs, addresses and files of the earlier ones.
int main(int argc, char** argv) {
  Options options;
  options.letter = ProgramFolder() / "letter.txt";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--show") {
      options.show = true;
    } else if ((arg == "--out" || arg == "--letter") && i + 1 < argc) {
      (arg == "--out" ? options.out : options.letter) = argv[++i];
    } else {
      // An --out or --letter that is the last argument also ends up here, because the branch above
      // requires a following value.
      return Usage(arg == "--out" || arg == "--letter" ? arg + " needs a value" : "unknown option " + arg);
    }
  }
  // VELDRA_DISPLAY takes precedence over DISPLAY, and an empty value counts as not set.
  const char* display = std::getenv("VELDRA_DISPLAY");
  if (!display || !*display) display = std::getenv("DISPLAY");
  if (options.show && (!display || !*display)) return Usage("--show needs a display: set DISPLAY (or VELDRA_DISPLAY)");
  if (options.show && !*FAXVIEW_HOST_PROGRAM) return Usage("--show needs the fax viewer host, which this build lacks");
  const char* root = std::getenv("VELDRA_ROOT");
  if (!root || !*root) return Usage("VELDRA_ROOT is not set (a folder for the demo's system root)");
  const fs::path work = fs::path(root) / "demo";
  std::error_code error;
  // These overloads do not throw, and folders that already exist are no error. A picture folder
  // that cannot be made shows up later, when the PNG cannot be opened.
  fs::create_directories(work, error);
  fs::create_directories(options.out, error);

  Steps steps;
  // The same two passwords go to the server as its user list and to the clients' login profiles,
  // so they are drawn once, before either starts.
  const std::string password1 = RandomSecret(), password2 = RandomSecret();
  // An empty optional means the program was not started or has already been shut down; finish()
  // skips it.
  std::optional<e2e::Child> server, provider, alice, bob;
  // Ends what still runs, clients first, then the provider they use, then the server behind it,
  // and returns the exit code. It can be called after any step, however few programs have been
  // started.
  const auto finish = [&] {
    // Whatever happened, nothing is left running.
    for (auto* child : {&alice, &bob})
      if (*child) {
        (*child)->Send("quit");
        // A negative result is taken as the client not having ended in time, and it is then ended
        // by force.
        if ((*child)->Wait(10s) < 0) (*child)->Terminate();
      }
    if (provider) {
      // The stop request goes through a second run of the program; the wait below is for the
      // instance started with "start".
      e2e::Run(TPX_PROGRAM, {"stop"});
      if (provider->Wait(20s) < 0) provider->Terminate();
    }
    if (server) {
      server->Send("quit");
      if (server->Wait(10s) < 0) server->Terminate();
    }
    if (steps.failed().empty()) return 0;
    std::printf("demo failed at: %s\n", steps.failed().c_str());
    return 1;
  };

  // Chosen ahead of both steps because the server listens on this port and the provider's settings
  // must name the same one.
  const std::uint16_t serverPort = e2e::FreeTcpPort();
  if (!steps.Run("start the test messaging server", [&](std::string& d) {
        server.emplace(TESTSERVER_PROGRAM,
                       std::vector<std::string>{"--port", std::to_string(serverPort), "--system", "TESTSRV", "--user",
                                                "alice:" + password1, "--user", "bob:" + password2, "--deliver"},
                       -1, options.trace);
        d = "TESTSRV on 127.0.0.1:" + std::to_string(serverPort) + ", users alice and bob";
        return server->WaitFor("listening on", 20s);
      }))
    return finish();

  if (!steps.Run("start the service provider Tpx", [&](std::string& d) {
        // The programs trace to their output, which the demo reads (and shows with --trace).
        const std::string logs = (fs::path(root) / "logs").string();
        // The comma operator sets the detail text and then returns false; the failure returns in
        // the later steps use the same form.
        if (!e2e::TraceToConsole(logs)) return d = "cannot write the trace settings", false;
        const auto installed = e2e::Run(TPX_PROGRAM, {"install"});
        if (installed.code != 0) return d = "Tpx install failed: " + installed.output, false;
        const std::uint16_t port = e2e::FreeTcpPort();
        // The listener port and the known server are written before the provider is started, so
        // they are in place when it comes up.
        if (!e2e::SetProviderListener(port) || !e2e::AddKnownServer("TESTSRV", serverPort))
          return d = "cannot write the provider's settings", false;
        provider.emplace(TPX_PROGRAM, std::vector<std::string>{"start"}, -1, options.trace);
        d = "installed and running, listener on 127.0.0.1:" + std::to_string(port);
        // The provider counts as ready once this trace line appears in its output, which is why
        // tracing is set up first. On a timeout the text set above is replaced by the reason.
        return provider->WaitFor("Semaphore tpx.accept.sem released", 20s) ||
               (d = "Tpx did not report that it accepts clients", false);
      }))
    return finish();

  std::string aliceAddress, bobAddress;
  // Starts a test client, stores a login profile in it and logs in with that profile. The address
  // from its "session" line goes to the caller, since sending, receiving and the journal step need
  // it.
  const auto login = [&](std::optional<e2e::Child>& client, const std::string& user, const std::string& password,
                         std::string& address, std::string& d) {
    client.emplace(TESTCLIENT_PROGRAM, std::vector<std::string>{}, -1, options.trace);
    const std::string profile = user == "alice" ? "Alice" : "Bob";
    // Documents are handed only to applets of the main client's name.
    if (!Do(*client, "start Zovaderoriviza", "start ok", d) ||
        !Do(*client, "profile " + profile + " TESTSRV " + user + " " + password, "profile ok", d) ||
        !Do(*client, "plogin " + profile, "plogin ok", d) || !client->WaitFor("session ", 10s))
      return false;
    address = After(*client, "session " + user + " ");
    // Both logins share one detail text, so the second is appended after a comma.
    d += (d.empty() ? "" : ", ") + user + " as " + address + " (profile \"" + profile + "\")";
    return !address.empty();
  };
  if (!steps.Run("log in alice and bob with profiles", [&](std::string& d) {
        // Bob's client is started only if alice's login worked.
        return login(alice, "alice", password1, aliceAddress, d) && login(bob, "bob", password2, bobAddress, d);
      }))
    return finish();

  const fs::path fax = work / "letter.tif";
  int pages = 0;
  if (!steps.Run("convert the letter to a fax", [&](std::string& d) {
        if (!fs::is_regular_file(options.letter)) return d = "no letter at " + options.letter.string(), false;
        CVL_FILELIST results;
        std::vector<std::uint16_t> errors;
        const CVL_FILELIST sources = {cvl_MakeFileSpec(options.letter.c_str(), "letter.txt", CVL_MSK_ASC)};
        const int rc = cvl_XConvert(sources, results, CVL_MSK_TG4, (work / "conv%d.tmp").c_str(), nullptr, &errors);
        if (rc != 0 || results.size() != 1) return d = "conversion failed with " + std::to_string(rc), false;
        // Moves the single result to a fixed name, which the send step passes to alice's client.
        fs::rename(results[0].path, fax, error);
        if (error) return d = "cannot keep the fax: " + error.message(), false;
        pages = tif_CountPages(fax.c_str(), nullptr);
        d = options.letter.filename().string() + " (" + std::to_string(fs::file_size(options.letter)) + " bytes) -> " +
            std::to_string(pages) + " G4 page(s), " + std::to_string(fs::file_size(fax)) + " bytes";
        // A file in which no page can be counted fails the step even though the conversion
        // reported success.
        return pages > 0;
      }))
    return finish();

  std::string mid;
  if (!steps.Run("send the fax from alice to bob", [&](std::string& d) {
        // Taken before the command is sent, so the report is found whether it comes before or
        // after "sfsend ok".
        const std::size_t from = alice->output().size();
        if (!Do(*alice, "sfsend " + aliceAddress + " " + bobAddress + " " + fax.string() + " Letter", "sfsend ok", d))
          return false;
        if (!alice->WaitFor("report ", 30s, from)) return d = "no report on the sent fax", false;
        mid = After(*alice, "report ", from);
        d = "message " + mid + " accepted by TESTSRV";
        return true;
      }))
    return finish();

  const fs::path received = work / "received.tif";
  if (!steps.Run("bob receives the fax", [&](std::string& d) {
        if (!Do(*bob, "receive 30000 " + received.string(), "saved ", d)) return false;
        d = "from " + aliceAddress + ", " + std::to_string(fs::file_size(received)) + " bytes";
        return true;
      }))
    return finish();

  const fs::path png = options.out / "veldra-run-page1.png";
  if (!steps.Run("decode page 1 and save it", [&](std::string& d) {
        FaxCodedPage info;
        FaxPageBitmap page;
        int rc = tif_GetPageInfo(received.c_str(), CVL_MSK_TG4, 1, info);
        // The page is decoded only when its information could be read; rc keeps the first error
        // for the message.
        if (rc == 0) rc = tif_ReadPage(received.c_str(), CVL_MSK_TG4, 1, false, page);
        if (rc != 0) return d = "the received fax does not decode: " + std::to_string(rc), false;
        // Fax pages have 204 dpi across. Down the page the value comes from the file, with the
        // standard fax resolution of 98 as the fallback. The two differ, so the PNG needs both to
        // show the page in its true proportions.
        const int xdpi = 204, ydpi = info.resolution > 0 ? info.resolution : 98;
        if (!WritePng(page, xdpi, ydpi, png)) return d = "cannot write " + png.string(), false;
        d = png.string() + ": " + std::to_string(page.width) + " x " + std::to_string(page.height) + " pixels, " +
            std::to_string(xdpi) + " x " + std::to_string(ydpi) + " dpi";
        return true;
      }))
    return finish();

  // Without --show the left side is false, so the step neither runs nor prints a line.
  if (options.show && !steps.Run("bob reads the fax in the viewer", [&](std::string& d) {
        std::printf("       the received fax is open in \"Vantorel Fax View - %s\"; close its window to go on\n",
                    received.filename().c_str());
        // The hint must be visible before the wait below, which lasts as long as the window is
        // open.
        std::fflush(stdout);
        e2e::Child viewer(FAXVIEW_HOST_PROGRAM, {received.string()});
        if (!viewer.started()) return d = "the viewer host did not start", false;
        // The person takes the time they need.
        int code = -1;
        // -1 is taken as still running, so the wait starts again after an hour; any other value
        // ends the loop and is the viewer's exit code.
        while ((code = viewer.Wait(std::chrono::hours(1))) == -1) {
        }
        d = code == 0 ? "the viewer window was closed" : "the viewer ended with " + std::to_string(code);
        return code == 0;
      }))
    return finish();

  if (!steps.Run("alice's journal shows the fax", [&](std::string& d) {
        const std::size_t from = alice->output().size();
        if (!Do(*alice, "dbsync 2 " + aliceAddress, "dbsync done 2 ", d)) return false;
        // "dbsync done TYPE NAME PROCESSED UPDATEID ERROR"
        std::string line = alice->output().substr(alice->output().find("dbsync done 2 ", from));
        // Keeps this one line, so that later output does not add words to it.
        line = line.substr(0, line.find('\n'));
        std::vector<std::string> words;
        // Splits at single spaces. Two spaces in a row give an empty word, so the positions after
        // an empty field do not shift.
        for (std::size_t at = 0; at < line.size();) {
          const std::size_t end = line.find(' ', at);
          words.push_back(line.substr(at, end - at));
          at = end == std::string::npos ? line.size() : end + 1;
        }
        // The count is checked before words[6], the error field, is read. In "dbsync done 2 N 1 7
        // 0" words[4] is "1", the number processed, and words[6] is "0", no error.
        if (words.size() < 7 || words[6] != "0") return d = "synchronisation failed: " + line, false;
        d = words[4] + " entry synchronised into the provider's store: message " + mid + " to " + bobAddress +
            ", subject \"Letter\"";
        // Exactly one entry is expected, the fax just sent; none or several fail the step.
        return words[4] == "1";
      }))
    return finish();

  // The result is not needed here, because finish() reads a failure from steps.
  steps.Run("log out, stop Tpx and the server", [&](std::string& d) {
    bool ok = true;
    for (auto* client : {&alice, &bob}) {
      // The call stands before "&& ok", so the second client is logged out and ended even if the
      // first one failed.
      ok = Do(**client, "logout", "logout ok", d) && ok;
      (*client)->Send("quit");
      ok = (*client)->Wait(20s) == 0 && ok;
      // Emptied so that finish() does not try to end this client again.
      client->reset();
    }
    const auto stopped = e2e::Run(TPX_PROGRAM, {"stop"});
    // The provider must end with code 0. If the stop request itself failed, the wait is skipped.
    ok = stopped.code == 0 && provider->Wait(30s) == 0 && ok;
    provider.reset();
    server->Send("quit");
    // Any exit code from 0 up is accepted for the server; it only has to end in time.
    ok = server->Wait(20s) >= 0 && ok;
    server.reset();
    if (ok) d = "both users logged out; Tpx ended its ordered shut-down; the server ended";
    return ok;
  });
  return finish();
}
