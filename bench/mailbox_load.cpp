// Loading the inbox at login: 10,000 journal entries of the user read in dumps of 400 through the
// real Tpx from the test server into the inbox map, by the box reader on a worker thread while
// this (user-interface) thread keeps running its message loop; its longest pause between two
// loop turns is reported as ui_block_ms. Beside it, the same dump requests made by a bare loop of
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
#include "temp_root.h"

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

void BM_InboxLoadReader(benchmark::State& state) {
  double longest = 0;
  for (auto _ : state) {
    directory::ClearJournalMaps();
    auto session = std::make_shared<mailbox::MailboxSessionState>();
    session->SetUserAddress(kUser);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      directory::JournalMapLock lock(directory::JournalMap::Inbox);
      mailbox::BoxReader(session, nullptr).ReadBoxJournal(mailbox::kListInbox);
      done = true;
    });
    // The user-interface thread's loop: its longest turn while the worker reads.
    auto last = std::chrono::steady_clock::now();
    while (!done) {
      win32::PumpUntilIdle();
      std::this_thread::yield();
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    worker.join();
    if (directory::JournalMapIds(directory::JournalMap::Inbox).size() != kEntries) {
      state.SkipWithError("the inbox map is not complete");
      break;
    }
  }
  state.counters["ui_block_ms"] = longest;
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_InboxLoadReader)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InboxLoadBareRequests(benchmark::State& state) {
  for (auto _ : state) {
    std::uint32_t files = 0;
    for (std::uint32_t start = 0; start < kEntries; start += mailbox::kDumpBatch) {
      const std::vector<unsigned char> request =
          mailbox::JournalDumpRequest(false, kUser, start + 1, mailbox::kDumpBatch);
      char name[129] = {};
      std::uint32_t length = 0;
      if (!DBA_Read(request.data(), request.size(), name, 128, &length)) break;
      std::remove(mailbox::NativeFilePath(name).c_str());
      ++files;
    }
    if (files != (kEntries + mailbox::kDumpBatch - 1) / mailbox::kDumpBatch) {
      state.SkipWithError("a dump request failed");
      break;
    }
  }
}
BENCHMARK(BM_InboxLoadBareRequests)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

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
