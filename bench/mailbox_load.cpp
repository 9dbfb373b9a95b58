// Loading the inbox at login: 10,000 journal entries of the user read in dumps of 400 through the
// real Tpx from the test server into the inbox map, by the box reader on a worker thread while
// this (user-interface) thread keeps running its message loop; the loop's longest turn is
// reported as ui_longest_turn_ms. In turn with it, the same dump requests made by a bare loop of
// client-library reads that parses nothing (each file deleted unread).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "dba/directory.h"
#include "directory/journal_cache.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tsend.h"
#include "win32/message.h"
#include "win32/synch.h"
#include "win32/winuser.h"
#include "temp_root.h"
#include "win32/scoped_generic.h"

namespace {

constexpr char kUser[] = "ZVK:TESTSRV/ALICE";
constexpr std::uint32_t kEntries = 10000;

std::unique_ptr<bench::TempRoot> g_temp;
std::string g_root;
std::unique_ptr<testing_server::MessagingServer> g_server;
std::unique_ptr<e2e::Child> g_tpx;
std::unique_ptr<e2e::MessageThread> g_pump;

bool Start() {
  g_temp = std::make_unique<bench::TempRoot>();
  g_root = g_temp->AsSystemRoot().path();
  testing_server::Options options;
  options.record_limit = 16;
  g_server = std::make_unique<testing_server::MessagingServer>(options);
  std::vector<t_send> journal;
  for (std::uint32_t i = 1; i <= kEntries; ++i) {
    t_send r;
    r.set_mid(i);
    r.set_u32(4, i);
    r.set_text(36, 64, "ZVK:TESTSRV/BOB");
    r.set_text(228, 64, kUser);
    r.set_subject("message " + std::to_string(i));
    journal.push_back(r);
  }
  g_server->SetJournalRecords(std::move(journal));
  const std::uint16_t port = g_server->Start();
  g_tpx = e2e::StartProvider(TPX_PROGRAM, port, g_root + "/logs");
  if (!g_tpx) return false;
  g_pump = std::make_unique<e2e::MessageThread>([](const MSG&) {});
  if (!tpx::startup("MailboxLoad", g_pump->id(), WM_APP + 23, nullptr) || !tpx::attach("TESTSRV")) return false;
  tpx::set_user_address("TESTSRV", "ALICE");
  DBA_Exit();
  return DBA_Init("TESTSRV", 1);
}

void Stop() {
  DBA_Exit();
  tpx::clear_user_address();
  if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
  g_pump.reset();
  e2e::StopProvider(TPX_PROGRAM, g_tpx, false);
  g_server.reset();
  g_temp.reset();
}

// The reader on its worker thread while this thread runs its message loop, waiting for messages
// or the worker's end (so that the loop takes no processor from the reader); false when the map
// came out incomplete. *longest: the loop's longest turn, handling what came in.
bool LoadInbox(double* longest) {
  directory::ClearJournalMaps();
  auto session = std::make_shared<mailbox::MailboxSessionState>();
  session->SetUserAddress(kUser);
  const win32::ScopedHandle owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE done = owned.get();
  std::thread worker([&] {
    directory::JournalMapLock lock(directory::JournalMap::Inbox);
    mailbox::BoxReader(session, nullptr).ReadBoxJournal(mailbox::kListInbox);
    SetEvent(done);
  });
  while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    const auto start = std::chrono::steady_clock::now();
    win32::PumpUntilIdle();
    *longest = std::max(*longest,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  worker.join();
  return directory::JournalMapIds(directory::JournalMap::Inbox).size() == kEntries;
}

// The same dump requests by a bare loop of client-library reads that parses nothing.
bool BareRequests() {
  std::uint32_t files = 0;
  for (std::uint32_t start = 0; start < kEntries; start += mailbox::kDumpBatch) {
    const std::vector<unsigned char> request = mailbox::JournalDumpRequest(false, kUser, start + 1, mailbox::kDumpBatch);
    char name[129] = {};
    std::uint32_t length = 0;
    if (!DBA_Read(request.data(), request.size(), name, 128, &length)) break;
    std::remove(mailbox::NativeFilePath(name).c_str());
    ++files;
  }
  return files == (kEntries + mailbox::kDumpBatch - 1) / mailbox::kDumpBatch;
}

// Both in turn in every iteration, on the wall clock (the time goes in Tpx and the test server
// too): ours, the bare loop and their ratio in ms a load.
void BM_InboxLoadAgainstBareRequests(benchmark::State& state) {
  double longest = 0, ours = 0, bare = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!LoadInbox(&longest)) {
      state.SkipWithError("the inbox map is not complete");
      break;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (!BareRequests()) {
      state.SkipWithError("a dump request failed");
      break;
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    bare += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["bare_ms"] = bare / n;
  state.counters["ratio"] = bare > 0 ? ours / bare : 0;
  state.counters["ui_longest_turn_ms"] = longest;
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_InboxLoadAgainstBareRequests)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!Start()) {
    std::fprintf(stderr, "bench_mailbox_load: cannot set up Tpx in %s\n", g_root.c_str());
    Stop();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Stop();
  return 0;
}
