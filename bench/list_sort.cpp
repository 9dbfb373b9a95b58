// The message and contact list's sorting on cached sort keys: 100,000 entries sorted by the list's
// comparator (case-folded name keys, sort order and the call tie-break checked per comparison)
// against std::stable_sort of the same entries comparing the same cached keys directly; and a
// list filled from a 20,000-file folder one entry at a time by binary insertion (as the folder
// readers add rows) against appending every entry and sorting once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client_lists/list_columns.h"

namespace {

using Entries = std::vector<std::unique_ptr<CFileObject>>;

// Files named in random order, their sort keys cached as the list caches them; `number` holds
// the creation index, so that a sorted array can be put back.
Entries MakeFiles(int count) {
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(117));
  Entries entries;
  for (int i = 0; i < count; ++i) {
    auto e = std::make_unique<CFileObject>();
    e->kind = kKindLocalFile;
    e->name = "Report " + std::to_string(order[static_cast<std::size_t>(i)] % (count / 4)) + ".pdf";
    std::string key = e->name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    e->sort = key;
    e->number = i;
    entries.push_back(std::move(e));
  }
  return entries;
}

void Restore(Entries& entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->number < b->number; });
}

void BM_SortList_Ours(benchmark::State& state) {
  Entries entries = MakeFiles(100000);
  for (auto _ : state) {
    file_list::SortEntries(entries, file_list::kSortText, file_list::kAscending);
    benchmark::DoNotOptimize(entries.front().get());
    state.PauseTiming();
    Restore(entries);
    state.ResumeTiming();
  }
}

void BM_SortList_StableSortPeer(benchmark::State& state) {
  Entries entries = MakeFiles(100000);
  for (auto _ : state) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return std::get<std::string>(a->sort) < std::get<std::string>(b->sort);
    });
    benchmark::DoNotOptimize(entries.front().get());
    state.PauseTiming();
    Restore(entries);
    state.ResumeTiming();
  }
}

void BM_Fill_InsertSorted_Ours(benchmark::State& state) {
  Entries source = MakeFiles(20000);
  for (auto _ : state) {
    Entries list;
    for (auto& e : source) {
      const std::size_t at = file_list::InsertPosition(list, *e, file_list::kSortText, file_list::kAscending);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
    }
    benchmark::DoNotOptimize(list.front().get());
    state.PauseTiming();
    source = std::move(list);
    Restore(source);
    state.ResumeTiming();
  }
}

void BM_Fill_AppendAndSortOncePeer(benchmark::State& state) {
  Entries source = MakeFiles(20000);
  for (auto _ : state) {
    Entries list;
    for (auto& e : source) list.push_back(std::move(e));
    file_list::SortEntries(list, file_list::kSortText, file_list::kAscending);
    benchmark::DoNotOptimize(list.front().get());
    state.PauseTiming();
    source = std::move(list);
    Restore(source);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_SortList_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortList_StableSortPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_InsertSorted_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_AppendAndSortOncePeer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
