/*
 * Runs ProviderCore against recording parts and compares the exact order of the calls it makes.
 * The parts log each noted call as text, and their public switches make the database or the
 * servers fail, or request a repair or an erasure. Disk levels come from a replaced free-space
 * source, and window messages are collected in a vector. Take empties the log, so each expectation
 * covers only the calls since the previous one.
 */
#include "tpxprogram/provider_core.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tpxprogram/directory_checks.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace tpxprog {
namespace {

// Records what the main thread asks of the parts, in order.
class RecordingParts : public ProviderParts {
 public:
  void SetProviderState(std::uint32_t s) override { Note("state " + std::to_string(s)); }
  bool StartAcceptThread() override {
    Note("start accept");
    accept = true;
    return true;
  }
  bool AcceptThreadRunning() override { return accept; }
  // Returns at once, so a shut-down in these tests does not block on a real thread.
  bool WaitAcceptThread(DWORD) override {
    Note("wait accept");
    return true;
  }
  std::size_t AppletCount() override { return 0; }
  bool CreateTransport() override { return true; }
  void DestroyTransport() override {}
  bool UpdateServers() override {
    Note("update servers");
    return serversOk;
  }
  void CloseServers() override { Note("close servers"); }
  void CloseAllApplets(std::uint32_t r) override { Note("close applets " + std::to_string(r)); }
  void WarnAllApplets(std::uint32_t r) override { Note("warn applets " + std::to_string(r)); }
  void ClearAllWarnings(std::uint32_t r) override { Note("clear warnings " + std::to_string(r)); }
  bool DatabaseIsDirty() override { return dirty; }
  bool DatabaseOpen() override {
    Note("db open");
    return dbOk;
  }
  void DatabaseClose(bool force) override { Note(force ? "db close force" : "db close"); }
  bool DatabaseEraseRequested() override { return erase; }
  // Clearing the switch mimics a finished erasure; otherwise a later tick would find the request
  // again and erase once more.
  void DatabaseErase() override {
    Note("db erase");
    erase = false;
  }

  std::vector<std::string> Take() {
    std::lock_guard g(lock);
    return std::exchange(calls, {});
  }

  bool dirty = false, dbOk = true, serversOk = true, erase = false, accept = false;

 private:
  void Note(std::string s) {
    std::lock_guard g(lock);
    calls.push_back(std::move(s));
  }
  std::mutex lock;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class Core : public ::testing::Test {
 protected:
  // The event is manual-reset and starts unset. Once set it stays set through any number of waits,
  // so the core's loop and the test's own check both see it.
  void SetUp() override { stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
  // The free-space source outlives the fixture, so it is put back to keep later tests off the
  // faked numbers.
  void TearDown() override {
    stop.reset();
    SetFreeSpaceSource({});
  }
  // With the default limits the low one lies below the critical one, so a disk is either critical
  // or fine. The warning level needs a low limit above the critical one.
  ProviderCore Make(std::uint64_t critical = 50000000, std::uint64_t low = 25000000) {
    return ProviderCore(parts, stop.get(), [this](UINT m) { posted.push_back(m); }, "/", critical, low);
  }
  static void FreeBytes(std::uint64_t bytes) {
    // The byte count is captured by value because the source is called after this function has
    // returned.
    SetFreeSpaceSource([bytes](const std::string&, std::uint64_t& out) {
      out = bytes;
      return true;
    });
  }

  RecordingParts parts;
  win32::ScopedHandle stop;
  std::vector<UINT> posted;
};

TEST_F(Core, RunsUntilStoppedThenShutsDownInOrder) {
  FreeBytes(1000000000);
  ProviderCore core = Make();
  SetEvent(stop.get());  // the loop ends at its first wait
  core.Run();
  EXPECT_EQ(parts.Take(), (Calls{"db open", "db close", "update servers", "state 0", "start accept",
                                 "state 21", "wait accept", "close servers", "close servers",
                                 "db close force"}));
  EXPECT_EQ(posted, (std::vector<UINT>{kWmDatabaseOpen, kWmServerReady}));
}

TEST_F(Core, StartFailuresTellTheWindowAndStopTheInstance) {
  parts.dbOk = false;
  Make().Run();
  EXPECT_EQ(posted, std::vector<UINT>{kWmDatabaseFailed});
  EXPECT_EQ(WaitForSingleObject(stop.get(), 0), WAIT_OBJECT_0);
  // No server call and no accept thread follow a failed open, but the wait for the accept thread
  // is still made.
  EXPECT_EQ(parts.Take(), (Calls{"db open", "wait accept"}));

  // The event is still set from the first run, and the posted messages would otherwise add up over
  // both.
  ResetEvent(stop.get());
  posted.clear();
  parts.dbOk = true;
  parts.serversOk = false;
  // State 21 is set before the accept thread starts, so the thread does not run ahead of the
  // state.
  parts.dirty = true;  // a repair starts the accept thread at once
  Make().Run();
  EXPECT_EQ(posted, (std::vector<UINT>{kWmRepairStarted, kWmDatabaseOpen, kWmServersFailed}));
  EXPECT_EQ(parts.Take(), (Calls{"state 21", "start accept", "db open", "db close",
                                 "update servers", "wait accept"}));
  EXPECT_EQ(WaitForSingleObject(stop.get(), 0), WAIT_OBJECT_0);
}

TEST_F(Core, CriticalLowDiskClosesAppletsAtTheMinuteUntilCleared) {
  FreeBytes(1000000000);
  ProviderCore core = Make();
  ASSERT_TRUE(core.Start());
  // Drops the start-up calls, so the ticks are compared on their own.
  parts.Take();

  FreeBytes(40000000);  // below the first threshold (50 MB)
  // The disk is already short, but 55 is no whole minute and the check waits for 60.
  core.Tick(55);
  core.Tick(3600);  // whole hours do nothing
  EXPECT_EQ(parts.Take(), Calls{});
  core.Tick(60);
  EXPECT_EQ(parts.Take(), (Calls{"state 112", "close applets 112"}));
  EXPECT_TRUE(core.lowDiskFlagged());

  FreeBytes(50000000);  // exactly the threshold is enough
  // The first good check after the alarm also clears the warnings; the one at 180 finds no alarm
  // and only sets the state.
  core.Tick(120);
  EXPECT_EQ(parts.Take(), (Calls{"clear warnings 112", "state 0"}));
  core.Tick(180);
  EXPECT_EQ(parts.Take(), (Calls{"state 0"}));
}

TEST_F(Core, NonCriticalLowDiskWarnsApplets) {
  // 60000000 lies between the limits of 50000000 and 100000000, which gives level 2: applets are
  // warned, not closed.
  FreeBytes(60000000);
  ProviderCore core = Make(50000000, 100000000);
  ASSERT_TRUE(core.Start());  // level 2 still accepts clients
  EXPECT_EQ(parts.Take(), (Calls{"db open", "db close", "update servers", "state 0", "start accept"}));
  core.Tick(60);
  EXPECT_EQ(parts.Take(), (Calls{"state 112", "warn applets 112"}));
}

TEST_F(Core, CriticalDiskAtStartRefusesClients) {
  FreeBytes(1000);
  ProviderCore core = Make();
  // Start still succeeds and the accept thread still runs; only the state differs, 112 instead of
  // 0.
  ASSERT_TRUE(core.Start());
  EXPECT_EQ(parts.Take(), (Calls{"db open", "db close", "update servers", "state 112", "start accept"}));
}

TEST_F(Core, ErasureRequestClosesAppletsAndErases) {
  FreeBytes(1000000000);
  ProviderCore core = Make();
  ASSERT_TRUE(core.Start());
  parts.Take();
  parts.erase = true;
  core.Tick(60);  // minute ticks check the disk only
  EXPECT_EQ(parts.Take(), (Calls{"state 0"}));
  // 65 is a multiple of 5 but not of 60, so this tick looks at the request and not at the disk.
  // The applets are closed and the database is forced shut before the files go, and state 0
  // returns last.
  core.Tick(65);
  EXPECT_EQ(parts.Take(), (Calls{"state 21", "close applets 20015", "db close force", "db erase",
                                 "state 0"}));
  core.Tick(70);
  EXPECT_EQ(parts.Take(), Calls{});
}

}  // namespace
}  // namespace tpxprog
