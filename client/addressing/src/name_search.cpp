/*
 * Searches directory names without regard to case, byte by byte in the Windows-1252 character set,
 * and can do so on a background thread. Start gives every search its own results object, held by
 * both the thread and current_. The thread fills it, sets finished and calls notify with the
 * generation, which the receiver hands to Take to get the hits. mutex_ guards the thread handles
 * and the generation, while a running search is reached only through the atomic flags in its
 * results.
 */
#include "client_addressing/name_search.h"

#include <utility>

namespace veldra::addressing {

namespace {

// Accented capitals from 0xC0 to 0xDE lie 32 below their small forms, as in ASCII, so 0xDC becomes
// 0xFC. 0xD7 is the multiplication sign and has to stay as it is.
unsigned char NameSearchLowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

// 0xF7 is the division sign. 0xFF stays out of the range because its capital is 0x9F; subtracting
// 32 would give 0xDF, the sharp s.
unsigned char NameSearchUpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// A byte that lowering leaves alone is small or has no case, so raising it is tried next. Digits
// and signs come back unchanged.
char NameSearchSwapCase(char c) {
  auto u = static_cast<unsigned char>(c);
  auto lower = NameSearchLowerByte(u);
  return static_cast<char>(lower != u ? lower : NameSearchUpperByte(u));
}

}  // namespace

std::string LowerAnsi(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(NameSearchLowerByte(static_cast<unsigned char>(c)));
  return out;
}

char SwapCaseAnsi(char c) { return NameSearchSwapCase(c); }

bool EqualNoCaseAnsi(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAnsi(a) == LowerAnsi(b);
}

// A third character starts no search: "sc" does, "sch" does not, "schm" does again. Text differing
// from the last search only in case is not searched twice.
bool StartsBackgroundSearch(std::string_view fragment, std::string_view lastSearched) {
  return (fragment.size() == 2 || fragment.size() == 4) && !EqualNoCaseAnsi(fragment, lastSearched);
}

// Returns true only for a complete search. After a stop it returns false, and hits may then hold
// part of the prefix results.
bool RunNameSearch(SearchDirectory& directory, std::string_view tenant, SearchResults& results) {
  const std::string& text = results.fragment;
  if (text.size() < 4) {
    // Prefix lookups in the key order: the first two characters in all four case variants.
    std::string head = text.substr(0, 2);
    std::vector<std::string> variants;
    // Bit 0 swaps the first character and bit 1 the second, so "sc" gives "sc", "Sc", "sC" and
    // "SC". For "a1" only "a1" and "A1" differ; without the check for earlier variants their hits
    // would be listed twice.
    for (int swap = 0; swap < 4; ++swap) {
      std::string v = head;
      if ((swap & 1) && !v.empty()) v[0] = NameSearchSwapCase(v[0]);
      if ((swap & 2) && v.size() > 1) v[1] = NameSearchSwapCase(v[1]);
      bool seen = false;
      for (const auto& earlier : variants) seen = seen || earlier == v;
      if (!seen) variants.push_back(v);
    }
    for (const auto& v : variants) {
      for (bool privateDb : {false, true}) {
        auto found = directory.PeopleByPrefix(privateDb, v, tenant, SIZE_MAX, &results.stop);
        results.hits.insert(results.hits.end(), found.begin(), found.end());
        if (results.stop.load()) return false;
      }
    }
    return true;
  }
  // The full walk: private database first, then the correl one; prefix hits before the rest.
  const std::string needle = LowerAnsi(text);
  std::vector<SearchHit> prefixHits, otherHits;
  bool stopped = false;
  for (bool privateDb : {true, false}) {
    directory.WalkUsers(privateDb, [&](const DirectoryRecord& r) {
      if (results.stop.load()) {
        stopped = true;
        return false;
      }
      // With a tenant given, a shared record whose tenant cannot be read counts as foreign.
      // Private records are not checked. Returning true skips the record and continues the walk.
      if (!privateDb && !tenant.empty() && (!r.tenantReadable || r.tenant != tenant)) return true;
      auto at = LowerAnsi(r.name).find(needle);
      if (at == std::string::npos) return true;
      (at == 0 ? prefixHits : otherHits).push_back({r.name, r.objectId, privateDb});
      return true;
    }, &results.stop);
    // The stop can be noticed by the visitor or during the directory's own reads, so both are
    // checked before partial lists reach results.hits.
    if (stopped || results.stop.load()) return false;
  }
  results.hits = std::move(prefixHits);
  results.hits.insert(results.hits.end(), otherHits.begin(), otherHits.end());
  return true;
}

BackgroundNameSearch::BackgroundNameSearch(std::shared_ptr<SearchDirectory> directory,
                                           std::function<void(std::uint64_t)> notify)
    : directory_(std::move(directory)), notify_(std::move(notify)) {}

BackgroundNameSearch::~BackgroundNameSearch() { Stop(); }

// The caller must hold mutex_. current_ stays set, so a search that had already finished can still
// be taken after Stop.
void BackgroundNameSearch::RetireCurrent() {
  if (current_) current_->stop.store(true);
  if (thread_.joinable()) retired_.push_back({std::move(thread_), current_});
}

// Joins happen outside the lock, because a notify that calls Take needs mutex_ and would otherwise
// block for good. Notify itself must not call Stop, as a thread cannot join itself.
void BackgroundNameSearch::Stop() {
  std::vector<Retired> running;
  {
    std::lock_guard lock(mutex_);
    RetireCurrent();
    running = std::move(retired_);
    retired_.clear();
  }
  // The directory calls read the flag before every request, so the wait is one request at most;
  // waiting (not a time-out) is what keeps a live thread from outliving what it uses.
  for (auto& r : running) r.thread.join();
}

// Lets the search run to its end without raising its stop flag.
void BackgroundNameSearch::Wait() {
  std::thread running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(thread_);
  }
  if (running.joinable()) running.join();
}

std::uint64_t BackgroundNameSearch::Start(std::string fragment, std::string tenant) {
  auto results = std::make_shared<SearchResults>();
  results->fragment = std::move(fragment);
  std::vector<std::thread> ended;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    RetireCurrent();
    // Threads of earlier searches that have ended are joined here (they return at once).
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (it->results && it->results->ended.load()) {
        ended.push_back(std::move(it->thread));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
    generation = ++generation_;
    // Set before the thread is created, so the thread can read it without the lock.
    results->generation = generation;
    current_ = results;
    // The thread holds its own copies and does not use this object's members.
    thread_ = std::thread([directory = directory_, notify = notify_, results, tenant = std::move(tenant)] {
      if (RunNameSearch(*directory, tenant, *results)) {
        // finished must precede notify, or a Take made in answer to it would get nothing. A
        // stopped search sets only ended.
        results->finished.store(true);
        if (notify) notify(results->generation);
      }
      results->ended.store(true);
    });
  }
  for (auto& t : ended) t.join();
  return generation;
}

// Gives null for an outdated generation or an unfinished search, so a late notify from a replaced
// search shows nothing.
std::shared_ptr<const SearchResults> BackgroundNameSearch::Take(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (!current_ || current_->generation != generation || !current_->finished.load()) return nullptr;
  return current_;
}

std::uint64_t BackgroundNameSearch::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

// Returns positions in displayNames, in list order. Two or three characters must start the name,
// four or more may stand anywhere: for "Smith" and "Mitchell", "mit" gives 1 and "mith" gives 0.
std::vector<std::size_t> FilterProposals(const std::vector<std::string>& displayNames,
                                         std::string_view fragment,
                                         const std::function<bool(std::size_t)>& excluded) {
  std::vector<std::size_t> map;
  if (fragment.size() < 2) return map;
  const std::string needle = LowerAnsi(fragment);
  const bool anywhere = fragment.size() > 3;
  for (std::size_t i = 0; i < displayNames.size(); ++i) {
    const std::string name = LowerAnsi(displayNames[i]);
    auto at = name.find(needle);
    if (at == std::string::npos || (!anywhere && at != 0)) continue;
    if (excluded && excluded(i)) continue;
    map.push_back(i);
  }
  return map;
}

}  // namespace veldra::addressing
