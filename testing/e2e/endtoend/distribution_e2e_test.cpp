// The distribution service commands and the software update client of the client library (in
// this process) through Tpx to the test server's distribution tree (also in this process, so that
// the tree can be looked at): version watch, package download with progress and integrity check,
// clean-up after a failed file, refusal of names that would leave the download folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_distrib.h"
#include "tpxclient/tpx_softwareupdate.h"
#include "win32/message.h"
#include "win32/thread.h"
#include "win32/winuser.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tests run the client library and the distribution server in one process, with the Tpx
// provider as a child process between them. The library reports update events by posting
// kUpdateEvent to the pump's thread; the handler there records each post as a code and a value,
// and the tests wait for a code and then compare the recorded values. The handler and the test
// share those records under one mutex. kSentinel is the fixture's own message, posted behind the
// updates to show that the pump has worked through them.
constexpr UINT kUpdateEvent = WM_APP + 21;
constexpr UINT kSentinel = WM_APP + 22;
constexpr std::uint32_t kFinished = tpx::TPX_SOFTWARE_UPDATE_FINISHED;
constexpr std::uint32_t kProgress = tpx::TPX_SOFTWARE_UPDATE_PROCESSED_FILE;
constexpr std::uint32_t kChanged = tpx::TPX_SOFTWARE_UPDATE_VERSION_CHANGED;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// catches a missing file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below a folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form a folder that does not exist gives an empty list instead of throwing.
  // An empty result therefore means that no file is there, not that the folder exists.
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), folder).string());
  // Directory iteration has no fixed order; sorting lets the tests compare with literal lists.
  std::sort(names.begin(), names.end());
  return names;
}

class Distribution : public testing_support::RootTest {
 protected:
  // The order matters: each step uses what the one before it set up, from the server's port for
  // the provider to the pump's thread id for the update interface. A failed ASSERT leaves the rest
  // undone, yet GoogleTest still calls TearDown.
  void SetUp() override {
    RootTest::SetUp();
    // The distribution commands are hooked into the server before it starts to listen, so the
    // first request already finds them.
    distribution_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    pump_ = std::make_unique<e2e::MessageThread>([this](const MSG& msg) {
      std::lock_guard<std::mutex> g(lock_);
      // wParam carries the event code and lParam its value; Count and Values look posts up by that
      // code.
      if (msg.message == kUpdateEvent)
        posted_.emplace_back(static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam));
      if (msg.message == kSentinel) ++sentinels_;
      changed_.notify_all();
    });
    ASSERT_TRUE(tpx::startup("updater", nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    // The distribution commands need a user address; without one they fail before anything is
    // sent, as the last test checks.
    tpx::set_user_address("TESTSRV", "ALICE");
    tpx::MessageTarget target;
    target.thread_id = pump_->id();
    target.message = kUpdateEvent;
    // The folder "base" receives the synchronised configuration files, in a subfolder named after
    // the attached server.
    ASSERT_TRUE(SuOpenInterface(nullptr, "updater", target, (root() / "base").string().c_str()));
  }

  // Takes things down from the client towards the server. The update interface and the library are
  // closed while the pump still exists, so the thread they post to outlives them, and the provider
  // is stopped before the server it talks to.
  void TearDown() override {
    SuCloseInterface();
    // SetUp may have failed before startup succeeded; cleanup is then skipped.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    tpx::clear_user_address();
    pump_.reset();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  // Waits until `count` posts of `code` arrived.
  bool AwaitPosted(std::uint32_t code, std::size_t count, std::chrono::milliseconds limit = e2e::kEventWait) {
    std::unique_lock<std::mutex> l(lock_);
    // The count runs over the whole test, since posted_ is not emptied: a second version change is
    // awaited with 2, not 1. Posts that arrived before the call count too, so there is no gap in
    // which one could be missed.
    return changed_.wait_for(l, limit, [&] { return Count(code) >= count; });
  }
  // Every post queued so far has been taken by the pump.
  void Drain() {
    std::unique_lock<std::mutex> l(lock_);
    // The lock is held from here until wait_for releases it, so the pump cannot count the new
    // sentinel before the target is set. Messages posted to a thread are taken in order, so once
    // the sentinel is counted, the updates queued before it are in posted_.
    const int wanted = sentinels_ + 1;
    PostThreadMessageW(pump_->id(), kSentinel, 0, 0);
    ASSERT_TRUE(changed_.wait_for(l, e2e::kEventWait, [&] { return sentinels_ >= wanted; }));
  }
  // Takes lock_ itself, so it must not be called with the lock held. The values come back in order
  // of arrival.
  std::vector<std::uint32_t> Values(std::uint32_t code) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::uint32_t> values;
    for (const auto& [c, v] : posted_)
      if (c == code) values.push_back(v);
    return values;
  }
  // Downloads the watched folder of the own package on the download thread into root/download
  // and waits for its end.
  fs::path DownloadUpdater(std::chrono::seconds limit) {
    const fs::path folder = root() / "download";
    // EXPECT is used here because the ASSERT macros return without a value and so do not compile
    // in a function that returns a path.
    EXPECT_TRUE(tpx::softwareupdate::add_watchdog("/update/updater/:VERSION"));
    EXPECT_TRUE(tpx::softwareupdate::trigger_download(folder.string()));
    EXPECT_TRUE(AwaitPosted(kFinished, 1, limit));
    // The end has been posted, but a surplus post could still be queued; draining lets the exact
    // comparisons in the tests see it.
    Drain();
    return folder;
  }
  // Asks for a watch pass and waits until the server has been asked for the value after that
  // moment; every earlier pass has posted what it posts by then.
  void Pass() {
    // Taken before the recheck, so that a request from an earlier pass cannot satisfy the wait.
    const std::uint64_t from = server_.NextSequence();
    tpx::softwareupdate::recheck(false);
    ASSERT_TRUE(server_.WaitFor(testing_server::IsRequest(SMI_SFT_CMD), e2e::kEventWait, from));
  }

  testing_server::MessagingServer server_;
  testing_server::DistributionService distribution_;
  std::unique_ptr<e2e::Child> provider_;
  std::unique_ptr<e2e::MessageThread> pump_;
  // Guards posted_ and sentinels_, which the pump's handler writes and the test reads; changed_ is
  // signalled after each message.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted_;
  int sentinels_ = 0;

 private:
  // Does not lock: it runs inside the wait predicate of AwaitPosted, where lock_ is already held,
  // and std::mutex must not be locked twice by one thread.
  std::size_t Count(std::uint32_t code) const {
    return static_cast<std::size_t>(std::count_if(posted_.begin(), posted_.end(), [code](const auto& p) { return p.first == code; }));
  }
};

TEST_F(Distribution, VersionChangeOnTheWatchedKeyIsPostedOnce) {
  // The blanks and the tab around the value are deliberate: the version is expected back trimmed,
  // as "1.0".
  distribution_.SetKey("/update/updater/", "VERSION", " 1.0\t");
  ASSERT_TRUE(tpx::softwareupdate::watch_own_package());
  ASSERT_TRUE(AwaitPosted(kChanged, 1));
  EXPECT_EQ(tpx::softwareupdate::get_version(), "1.0");

  Pass();  // unchanged: nothing posted
  // The folder is given without its final '/' this time and must still mean the same key.
  distribution_.SetKey("/update/updater", "VERSION", "1.1");
  Pass();
  ASSERT_TRUE(AwaitPosted(kChanged, 2));
  EXPECT_EQ(tpx::softwareupdate::version("updater"), "1.1");
  // Two more passes over the unchanged value; the first has posted whatever it posts before the
  // second asks.
  Pass();
  Pass();
  Drain();
  // Exactly two posts, for 1.0 and for 1.1; a repeat from one of the unchanged passes would show
  // up as a third element.
  EXPECT_EQ(Values(kChanged), (std::vector<std::uint32_t>{0, 0}));

  char text[8] = {};
  ASSERT_TRUE(tpx::softwareupdate::get_version_text(text, sizeof text));
  EXPECT_STREQ(text, "1.1");
}

TEST_F(Distribution, MissingWatchedValueIsPostedAsMissing) {
  ASSERT_TRUE(tpx::softwareupdate::watch("/update/other/:VERSION"));
  ASSERT_TRUE(AwaitPosted(kChanged, 1));
  // The value of the post tells the cases apart: 2 for a value that does not exist, 0 for one that
  // was read.
  EXPECT_EQ(Values(kChanged), std::vector<std::uint32_t>{2});
  EXPECT_EQ(tpx::softwareupdate::version("other"), "");
}

TEST_F(Distribution, DownloadPostsProgressAndFinishes) {
  distribution_.AddFile("/update/updater", "setup.bin", std::string(70000, 'S'));
  distribution_.AddFile("/update/updater", "readme.txt", "new version\n");
  const fs::path folder = DownloadUpdater(60s);
  EXPECT_FALSE(tpx::softwareupdate::trigger_download(folder.string()));  // once per process
  // The high half is the number of files in the package and the low half how many are done. For
  // two files that is 131072 before the first, then 131073 and 131074.
  EXPECT_EQ(Values(kProgress), (std::vector<std::uint32_t>{2u << 16, (2u << 16) + 1, (2u << 16) + 2}));
  EXPECT_EQ(Values(kFinished), std::vector<std::uint32_t>{0});
  // The files land in a subfolder named after the package, not directly in the download folder.
  EXPECT_EQ(FilesBelow(folder), (std::vector<std::string>{"updater/readme.txt", "updater/setup.bin"}));
  EXPECT_TRUE(ReadAll(folder / "updater" / "setup.bin") == std::string(70000, 'S'));
}

TEST_F(Distribution, FailedSecondFileRemovesTheDownloadedOnes) {
  distribution_.AddFile("/update/updater", "a.bin", "first");
  distribution_.AddFile("/update/updater", "b.bin", "second");
  distribution_.AddFile("/update/updater", "c.bin", "third");
  distribution_.FailGet("/update/updater/b.bin");
  const fs::path folder = DownloadUpdater(60s);
  EXPECT_EQ(Values(kFinished), std::vector<std::uint32_t>{tpx::softwareupdate::kDownloadFailed});
  // Of three files only "none done" and "one done" are posted: the download stops at b.bin and
  // c.bin is not counted.
  EXPECT_EQ(Values(kProgress), (std::vector<std::uint32_t>{3u << 16, (3u << 16) + 1}));
  EXPECT_TRUE(FilesBelow(folder).empty());
}

TEST_F(Distribution, PackageShorterThanListedIsNotKept) {
  distribution_.AddFile("/update/updater", "a.bin", "complete");
  distribution_.AddFile("/update/updater", "b.bin", "complete package");
  // The listing still gives 16 bytes for b.bin while only the first 8, "complete", are delivered.
  // The complete a.bin has to go as well.
  distribution_.ServeShort("/update/updater/b.bin", 8);
  const fs::path folder = DownloadUpdater(60s);
  EXPECT_EQ(Values(kFinished), std::vector<std::uint32_t>{tpx::softwareupdate::kDownloadFailed});
  EXPECT_TRUE(FilesBelow(folder).empty());
}

TEST_F(Distribution, FiftyMegabytePackageArrivesIntact) {
  std::string content(50u << 20, '\0');
  // A fixed seed gives the same bytes in every run. The generator works modulo 2^32, and the top
  // byte is taken because the low bits of such a generator repeat after short periods.
  std::uint32_t x = 99;
  for (char& c : content) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  distribution_.AddFile("/update/updater", "package.bin", content);
  const fs::path original = root() / "original.bin";
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before Python reads it.
  std::ofstream(original, std::ios::binary) << content;
  const fs::path folder = DownloadUpdater(240s);
  EXPECT_EQ(Values(kFinished), std::vector<std::uint32_t>{0});
  EXPECT_EQ(Values(kProgress), (std::vector<std::uint32_t>{1u << 16, (1u << 16) + 1}));
  const fs::path received = folder / "updater" / "package.bin";
  // Python's hashlib judges both files.
  const auto hashed = e2e::Run("/usr/bin/python3",
                               {"-c",
                                "import hashlib,sys\n"
                                "h=[hashlib.sha256(open(p,'rb').read()).hexdigest() for p in sys.argv[1:]]\n"
                                "print('equal' if h[0]==h[1] else 'differ', h[0])",
                                original.string(), received.string()});
  ASSERT_EQ(hashed.code, 0) << "python3 (Debian package python3) is needed: " << hashed.output;
  EXPECT_EQ(hashed.output.rfind("equal ", 0), 0u) << hashed.output;
}

// Names from the server that would leave the local folder are refused; nothing is written
// outside it.
TEST_F(Distribution, HostileNamesAreRefused) {
  const std::vector<std::string> hostile = {"../x", "..\\x", "a/b", "C:x", "bad\x01name", "..", "tab\tname\x7f"};
  // The download goes to "inner" but the check covers "outer", so a name that climbs one level
  // with ".." is noticed too.
  const fs::path outer = root() / "outer";
  const fs::path folder = outer / "inner";
  fs::create_directories(folder);
  // In a listing: the download of that folder fails.
  for (const std::string& name : hostile) distribution_.AddFile("/update/evil", name, "evil");
  ASSERT_TRUE(tpx::softwareupdate::add_watchdog("/update/evil/:VERSION"));
  // True does not mean that the files were stored; whether the names were refused shows in the
  // check of "outer" at the end.
  ASSERT_TRUE(tpx::softwareupdate::start_download(folder.string()));
  // As the base name of a fetched file.
  for (const std::string name : {"..\\x", "C:x", "bad\x01name", "..", "."})
    EXPECT_FALSE(tpx::distrib::get("/update/evil/" + std::string(name), folder.string())) << name;
  // In the list of configuration files.
  distribution_.AddFile("/config/nco", "Client.sync", "good.cfg\r\n../x\r\n..\\x\r\nC:x\r\nsub/x\r\n");
  distribution_.AddFile("/config/nco", "good.cfg", "numbers");
  // These files exist on the server under the hostile names, so a missing server file cannot be
  // the reason that they do not arrive.
  for (const std::string name : {"..\\x", "C:x"}) distribution_.AddFile("/config/nco", name, "evil");
  distribution_.AddFile("/config", "x", "evil");
  // The refused entries do not fail the synchronisation as a whole: good.cfg is still fetched.
  ASSERT_TRUE(tpx::softwareupdate::sync_config());

  EXPECT_TRUE(FilesBelow(outer).empty());
  EXPECT_EQ(FilesBelow(root() / "base"), (std::vector<std::string>{"TESTSRV/Client.sync", "TESTSRV/good.cfg"}));
  EXPECT_EQ(ReadAll(root() / "base" / "TESTSRV" / "good.cfg"), "numbers");
  EXPECT_FALSE(fs::exists(root() / "x"));
  EXPECT_FALSE(fs::exists(root() / "base" / "x"));
}

TEST_F(Distribution, CommandsQuoteOrRefuseTheirArguments) {
  // The unique_ptr only supplies a throwaway byte for the result; it lives until the end of the
  // full expression, which covers the call.
  EXPECT_FALSE(tpx::distrib::getflag("a b", *std::make_unique<std::uint8_t>().get()));
  EXPECT_FALSE(tpx::distrib::clean_inventory("/inv x"));
  EXPECT_FALSE(tpx::distrib::rm("say \"hi\""));
  EXPECT_FALSE(tpx::distrib::rm(""));
  // 16 characters are one too many for a key name; the 15 used further down are accepted.
  EXPECT_FALSE(tpx::distrib::setkey("/f", std::string(16, 'K'), "v"));
  EXPECT_FALSE(tpx::distrib::mkdir(std::string(508, 'd')));  // "mkdir " + 508 = 514 characters
  // All the refusals above happen on the client's side: the server has not seen a single command.
  EXPECT_TRUE(distribution_.Commands().empty());

  ASSERT_TRUE(tpx::distrib::mkdir(std::string(505, 'd')));  // 511 characters: sent
  ASSERT_TRUE(tpx::distrib::setkey("/docs/a b", std::string(15, 'K'), std::string(63, 'v')));
  std::string value;
  ASSERT_TRUE(tpx::distrib::getkey("/docs/a b", std::string(15, 'K'), value));
  EXPECT_EQ(value, std::string(63, 'v'));
  std::vector<tpx::distrib::Key> keys;
  ASSERT_TRUE(tpx::distrib::getkeys("/docs/a b", keys));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].name, std::string(15, 'K'));

  const fs::path local = root() / "letter.txt";
  std::ofstream(local, std::ios::binary) << "dear reader";
  ASSERT_TRUE(tpx::distrib::put(local.string(), "/docs/my letter.txt"));
  EXPECT_EQ(distribution_.File("/docs/my letter.txt"), std::optional<std::string>("dear reader"));
  // A target ending in '/' names no file and is refused.
  EXPECT_FALSE(tpx::distrib::put(local.string(), "/docs/"));
  std::vector<tpx::distrib::Node> nodes;
  ASSERT_TRUE(tpx::distrib::ls("/docs", 1, nodes));
  // Only the file is listed; "/docs/a b", which holds a key but no file, adds no node.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].path, "/docs/my letter.txt");
  EXPECT_EQ(nodes[0].name, "my letter.txt");
  EXPECT_EQ(nodes[0].size, 11u);
  EXPECT_EQ(nodes[0].date[7], 'c');

  // Into a folder given with and without its '/'; then over an existing file.
  const fs::path into = root() / "into";
  fs::create_directories(into);
  std::string written;
  ASSERT_TRUE(tpx::distrib::get("/docs/my letter.txt", into.string(), &written));
  EXPECT_EQ(written, (into / "my letter.txt").string());
  ASSERT_TRUE(tpx::distrib::get("/docs/my letter.txt", into.string() + "/", &written));
  EXPECT_EQ(written, (into / "my letter.txt").string());
  EXPECT_EQ(ReadAll(into / "my letter.txt"), "dear reader");
  EXPECT_FALSE(tpx::distrib::get("/docs/none", into.string()));

  ASSERT_TRUE(tpx::distrib::rm("/docs/my letter.txt"));
  EXPECT_FALSE(distribution_.File("/docs/my letter.txt"));
  // Starts at a value the server does not hold, so the 1 must have been written by the call.
  std::uint8_t flag = 7;
  distribution_.SetFlag("ready", 1);
  ASSERT_TRUE(tpx::distrib::getflag("ready", flag));
  EXPECT_EQ(flag, 1);
  const std::vector<std::string> commands = distribution_.Commands();
  // Paths go out in quotes, which keeps a name with a blank one argument; the flag name is sent
  // bare, which is why "a b" was refused above.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "rm \"/docs/my letter.txt\""), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "get \"/docs/my letter.txt\" X"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "getflag ready"), commands.end());

  // Without a logged-in user nothing is sent.
  const std::size_t sent = distribution_.Commands().size();
  tpx::clear_user_address();
  EXPECT_FALSE(tpx::distrib::rm("/docs/x"));
  EXPECT_EQ(distribution_.Commands().size(), sent);
}

}  // namespace
