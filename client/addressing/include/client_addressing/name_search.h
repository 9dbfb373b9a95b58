#pragma once
// The name search behind the addressing line: which fragments start a directory search, the
// background search itself (prefix lookups at two characters, a full walk at four) and the local
// filtering of the proposals in between.
//
// Each search owns its result object; the thread that fills it and the window that reads it share
// it, so a block a live thread may still write is never handed to a newer search. Every search
// carries a generation number that goes with its completion notice; the window takes results
// only for the generation it started last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veldra::addressing {

// Case folding of the ANSI text of the control (Western code page 1252), independent of the C
// locale.
std::string LowerAnsi(std::string_view text);
bool EqualNoCaseAnsi(std::string_view a, std::string_view b);
// The character in the other case (unchanged when it has none).
char SwapCaseAnsi(char c);

// Whether a fragment starts a background search: it has exactly 2 or 4 characters and differs,
// case ignored, from the fragment last searched.
bool StartsBackgroundSearch(std::string_view fragment, std::string_view lastSearched);

// One user found by a search.
struct SearchHit {
  std::string displayName;
  std::string objectId;
  bool isPrivate = false;
};

// One USER object as the full walk sees it.
struct DirectoryRecord {
  std::string objectId;
  std::string name;    // value of the searched key
  std::string tenant;  // empty when the object has none
  bool tenantReadable = true;
};

// The directory the search reads; called on the search thread.
class SearchDirectory {
 public:
  virtual ~SearchDirectory() = default;
  // Both calls read `stop` (when given) before every directory request and end early once it is
  // set; what they return then is incomplete and is dropped by the caller.
  //
  // Users of one database whose key value begins with the prefix (exact case), tenant checked;
  // the first `limit` of them in value order (completion in place needs only the first few).
  virtual std::vector<SearchHit> PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                                std::size_t limit = SIZE_MAX,
                                                const std::atomic<bool>* stop = nullptr) = 0;
  // The first few users (at most `limit`) whose value of another key (SMTP, FAXG3, ...) begins
  // with the prefix (exact case), tenant checked; the display name of a hit is that value.
  virtual std::vector<SearchHit> UsersByKeyPrefix(bool privateDb, std::string_view key, std::string_view prefix,
                                                  std::string_view tenant, std::size_t limit) = 0;
  // Walks every USER object of one database in object-id order; stops when `visit` returns false.
  virtual void WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit,
                         const std::atomic<bool>* stop = nullptr) = 0;
  // The window's thread is about to ask several things in a row (one key's handling): calls made
  // with a stop flag hold their next request until the matching `EndForeground`. Nested.
  virtual void BeginForeground() {}
  virtual void EndForeground() {}
};

// The results of one search, shared by its thread and the window.
struct SearchResults {
  std::uint64_t generation = 0;
  std::string fragment;
  std::vector<SearchHit> hits;  // prefix hits first, then the other matches
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};  // hits are complete and no longer written
  std::atomic<bool> ended{false};     // the search's thread touches nothing more
};

// Runs one search synchronously (the thread body); returns false when it was stopped.
bool RunNameSearch(SearchDirectory& directory, std::string_view tenant, SearchResults& results);

// One current search. A new one never waits for the one it replaces: the old search is told to
// stop and ends by itself after the directory request under way (its thread keeps its own result
// object alive, and its notice, if any, carries a generation nobody takes any more). Threads that
// have ended are joined when the next search starts; `Stop` and the destructor join them all.
// `notify` runs on the search thread when a search ends unstopped, with the search's generation
// (the window posts its completion command with it).
class BackgroundNameSearch {
 public:
  BackgroundNameSearch(std::shared_ptr<SearchDirectory> directory,
                       std::function<void(std::uint64_t generation)> notify);
  ~BackgroundNameSearch();
  BackgroundNameSearch(const BackgroundNameSearch&) = delete;
  BackgroundNameSearch& operator=(const BackgroundNameSearch&) = delete;

  // Tells the running search to stop and starts a new one without waiting; returns its generation.
  std::uint64_t Start(std::string fragment, std::string tenant);
  // Stops every search still running and waits for their threads.
  void Stop();
  // Waits for the running search to end by itself (its notice is then posted).
  void Wait();
  // The finished results of `generation` when it is the latest search; null for a superseded or
  // unfinished one.
  std::shared_ptr<const SearchResults> Take(std::uint64_t generation) const;
  std::uint64_t Generation() const;

 private:
  std::shared_ptr<SearchDirectory> directory_;
  std::function<void(std::uint64_t)> notify_;
  mutable std::mutex mutex_;
  std::shared_ptr<SearchResults> current_;
  std::uint64_t generation_ = 0;
  std::thread thread_;  // the current search's
  struct Retired {
    std::thread thread;
    std::shared_ptr<SearchResults> results;
  };
  std::vector<Retired> retired_;  // stopped searches whose threads are not joined yet
  // Under the lock: stops the current search and moves its thread to the retired ones.
  void RetireCurrent();
};

// List 1: the indexes of the proposals a fragment shows. Fragments of 0 or 1 character show
// nothing; 2 and 3 characters match the beginning of a display name, longer ones any part;
// case ignored. `excluded` rejects a proposal (tenant, allowed services).
std::vector<std::size_t> FilterProposals(const std::vector<std::string>& displayNames,
                                         std::string_view fragment,
                                         const std::function<bool(std::size_t)>& excluded = {});

}  // namespace veldra::addressing
