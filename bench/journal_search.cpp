// The journal views' two hot paths, each beside its peer in the same run:
// - the content search over a corpus of text files and PMF containers (their text part), against
//   GNU grep -r -i -F -l over the same folder, timed as a whole process with its start
//   (BM_GrepStart times grep over an empty folder). The corpus is in the page cache for both.
//   BM_OursLargeFile searches one file of 1, 16 and 64 MiB: the peak resident size it reports
//   stays flat because files are streamed in blocks.
// - the subject look-up of the list cells with 100,000 cached items, against a std::unordered_map
//   of the same ids and subjects (the look-up and the copy out of the text on both sides).
// Compare over interleaved repetitions:
//   bench_journal_search --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "client_journal/content_search.h"
#include "client_journal/subject_cache.h"
#include "temp_root.h"

// Builds its inputs once and lets several benchmarks share them: Files() holds a reproducible
// corpus with the needle planted in a known share of the documents, Cached() one set of records
// known to both the cache and the map. Both are function-local statics first reached ahead of the
// timing loops, so building them is not timed, and a run filtered to one half does not build the
// other. Grep() starts its peer as a child process with this environment; the other benchmarks
// measure calls made in this process.
extern char** environ;

namespace {

constexpr int kTextFiles = 160, kContainers = 40;
constexpr std::size_t kFileSize = 256 * 1024;
// Must not occur in Filler's text, or the expected hit count would be wrong; none of the filler
// words holds a "q".
const std::string kNeedle = "quarterly figures";

// Gives the same text for the same seed, so runs can be compared. The last word is cut off to meet
// the size exactly.
std::string Filler(std::size_t size, unsigned seed) {
  static const char* words[] = {"report ", "Message ", "journal ", "inbox ", "FAX ", "voice ", "mail ", "\r\n"};
  std::string text;
  text.reserve(size);
  unsigned x = seed * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    // The word is picked from the upper half of x because the low bits of such a generator repeat
    // quickly: the lowest three come round again every 8 steps.
    text += words[(x >> 16) % 8];
  }
  text.resize(size);
  return text;
}

// The constructor writes 160 text files and 40 containers, and the separate large files. The root
// has to stay the first member, as the folder paths are initialised from it in order of
// declaration.
struct Corpus {
  bench::TempRoot root;
  std::string folder = root / "corpus", empty = root / "empty", big = root / "big";
  struct Doc {
    std::string path;
    std::uint32_t format;
  };
  std::vector<Doc> docs;
  std::uint64_t bytes = 0;
  int hits = 0;
  Corpus() {
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(big);
    for (int i = 0; i < kTextFiles + kContainers; ++i) {
      std::string text = Filler(kFileSize, static_cast<unsigned>(i));
      // Every tenth document from number 3 on is a hit: 16 among the text files and 4 among the
      // containers, 20 in all. The planted text differs from the needle in case, so only a search
      // that ignores case finds it, and it has the same 17 characters, which keeps the file size
      // unchanged.
      if (i % 10 == 3) {
        text.replace(text.size() / 2, kNeedle.size(), "Quarterly FIGURES");
        ++hits;
      }
      const std::string txt = folder + "/m" + std::to_string(i) + ".txt";
      std::FILE* f = std::fopen(txt.c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      if (i < kTextFiles) {
        docs.push_back({txt, 4});
        bytes += text.size();
        continue;
      }
      const std::string pmf = folder + "/m" + std::to_string(i) + ".pmf";
      PMF_HANDLE_PTR h = nullptr;
      if (PMF_CreateAnsi(pmf.c_str(), h) != 0 ||
          PMF_AddOriginalFile(*h, cvl_MakeFileSpec(txt.c_str(), "body.txt", CVL_MSK_TXT, PMF_FLAG_BODY)) != 0)
        std::abort();
      PMF_Close(h);
      // The text is now inside the container; left in the folder, the loose copy would be searched
      // by grep too but not by our side, which goes by the docs list.
      std::filesystem::remove(txt);
      docs.push_back({pmf, 0x40000});
      bytes += std::filesystem::file_size(pmf);
    }
    // One block without the needle is repeated, so the search finds no early match to stop at, and
    // building 64 MiB takes only 1 MiB of text in memory.
    for (int mib : {1, 16, 64}) {
      const std::string path = big + "/" + std::to_string(mib) + ".txt";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      const std::string block = Filler(1 << 20, 7);
      for (int i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
      std::fclose(f);
    }
  }
};

Corpus& Files() {
  static Corpus c;
  return c;
}

// The highest resident size of the whole process so far, in kilobytes on Linux. It never falls
// again, so it also covers building the corpus and the benchmarks run before.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_OursCorpus(benchmark::State& state) {
  Corpus& c = Files();
  const std::string needle = journal::AnsiCase(1252).Lower(kNeedle);
  int found = 0;
  for (auto _ : state) {
    // Counting starts afresh in each pass, so the check after the loop compares a single pass with
    // the corpus's hits.
    found = 0;
    for (const Corpus::Doc& d : c.docs) found += journal::DocumentContains(d.path, d.format, needle) ? 1 : 0;
  }
  if (found != c.hits) state.SkipWithError("wrong hit count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_OursCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs one grep process per iteration and waits for it, so starting and ending it are part of the
// time. Its exit status is not examined, since grep ends with 1 when nothing matches, as in the
// empty folder.
void Grep(benchmark::State& state, const std::string& folder, std::uint64_t bytes) {
  for (auto _ : state) {
    const char* argv[] = {"grep", "-r", "-i", "-F", "-l", kNeedle.c_str(), folder.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_GrepCorpus(benchmark::State& state) { Grep(state, Files().folder, Files().bytes); }
// Wall-clock time is needed here, as the CPU time of a child process does not appear in this
// one's.
BENCHMARK(BM_GrepCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepStart(benchmark::State& state) { Grep(state, Files().empty, 0); }
BENCHMARK(BM_GrepStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OursLargeFile(benchmark::State& state) {
  const std::string path = Files().big + "/" + std::to_string(state.range(0)) + ".txt";
  const std::string needle = journal::AnsiCase(1252).Lower(kNeedle);
  for (auto _ : state) benchmark::DoNotOptimize(journal::DocumentContains(path, 4, needle));
  // The argument is in MiB; shifting by 20 turns 16 into 16777216 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (state.range(0) << 20)));
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
BENCHMARK(BM_OursLargeFile)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Subject look-ups.

constexpr std::uint32_t kItems = 100000;

directory::JRNREC SubjectRecord(std::uint32_t mid) {
  directory::JRNREC r;
  r.set_u32(directory::jrn::kMid, mid);
  r.set_text(directory::jrn::kSubject, 80, "Subject of message " + std::to_string(mid));
  r.set_text(directory::jrn::kRecipient, 64, "ZVK:TESTSRV/ALICE");
  return r;
}

struct Subjects {
  std::vector<directory::JRNREC> records;
  journal::SubjectCache cache{Sources(), false};
  std::unordered_map<std::uint32_t, std::string> map;
  // Stand-alone callbacks that answer from their arguments alone, without a directory or message
  // store behind them.
  static journal::SubjectCache::Sources Sources() {
    journal::SubjectCache::Sources s;
    s.recipientText = [](const directory::JRNREC& r) { return r.recipient(); };
    s.realName = [](const std::string& a) { return a; };
    s.messageFile = [](std::uint32_t) { return std::string(); };
    return s;
  }
  Subjects() {
    // All records are in place before the next loop hands out their addresses, as a growing vector
    // would move them. Ids run from 1, so records[i] has the id i + 1.
    for (std::uint32_t i = 0; i < kItems; ++i) records.push_back(SubjectRecord(i + 1));
    for (const auto& r : records) {
      cache.GetSubject(&r, {});
      map.emplace(r.mid(), r.subject());
    }
  }
};

Subjects& Cached() {
  static Subjects s;
  return s;
}

void BM_OursSubjectLookup(benchmark::State& state) {
  Subjects& s = Cached();
  std::uint32_t i = 0;
  for (auto _ : state) {
    // Jumps about the records instead of walking through neighbours: 1, 7920, 18481 and so on. The
    // product stays below 2^32 for each index under 100,000, and the map benchmark uses the same
    // sequence.
    i = (i * 7919 + 1) % kItems;
    benchmark::DoNotOptimize(s.cache.GetSubject(&s.records[i], {}));
  }
}
BENCHMARK(BM_OursSubjectLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
  Subjects& s = Cached();
  std::uint32_t i = 0;
  for (auto _ : state) {
    i = (i * 7919 + 1) % kItems;
    // The result of find is used without a check because the constructor entered each record's id
    // in the map.
    std::string copy = s.map.find(s.records[i].mid())->second;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
BENCHMARK_MAIN();
