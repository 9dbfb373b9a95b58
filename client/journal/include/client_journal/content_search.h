// The content search of the find-message dialog: a worker that walks the inbox and then the
// outbox journal cache and posts every matching entry to the result list (a journal list view of
// box 55) as "VELDRAJOURNAL!" code 3. An entry matches by its subject (subject flag) or, only with
// the content flag, by the text of its document: text files are searched as they are (OEM text
// converted to the ANSI code page first), message containers by their text part. A document that
// is not here is fetched first when it is below the download threshold.
//
// Files are streamed in blocks, so memory stays flat however large they are. The worker only
// posts and waits on the "Fetching%d" event; the owner stops it with a bounded wait and the worker
// posts nothing once it has been told to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "directory/journal_record.h"
#include "win32/winuser.h"

namespace journal {

// The byte limit of a fetch by the download-threshold option: 0 always (no limit), 1 102400,
// 2 204800, 3 512000, 4 1048576, any other value 4,000,000,000.
std::uint64_t DownloadLimit(int option);

// Lower-cases ANSI text of the code page (single-byte code pages: letters with an upper-case form
// in the page).
class AnsiCase {
 public:
  explicit AnsiCase(UINT codePage);
  char Lower(char c) const { return static_cast<char>(lower_[static_cast<unsigned char>(c)]); }
  std::string Lower(std::string text) const;

 private:
  unsigned char lower_[256];
};

// Single-byte conversion from one code page into another ('?' for what has no equivalent).
class ByteConversion {
 public:
  ByteConversion(UINT from, UINT to);
  char Convert(char c) const { return static_cast<char>(table_[static_cast<unsigned char>(c)]); }

 private:
  unsigned char table_[256];
};

// Whether the byte range [offset, offset + length) of a file (length -1: to the end) holds the
// lower-case needle, read in blocks; `convert` (or null) maps each byte first.
bool StreamContains(const std::string& path, std::int64_t offset, std::int64_t length, const std::string& lowerNeedle,
                    const AnsiCase& lower, const ByteConversion* convert);
// The search in a journal document: format 2 (OEM text), 4 and 512 (text) whole, 0x40000 (a
// message container) its text part; false for other formats or unreadable files.
bool DocumentContains(const std::string& path, std::uint32_t format, const std::string& lowerNeedle);

struct SearchRequest {
  std::string text;  // as typed; compared without case
  bool subject = true;
  bool inbox = true;
  bool outbox = true;
  bool content = false;
  HWND resultWindow = nullptr;
};

class ContentSearch {
 public:
  // What the worker reads and asks for; every member is called on the worker thread.
  struct Services {
    // The ids of the inbox (41) or outbox (42) cache, and one record of it.
    std::function<std::vector<std::uint32_t>(std::uint32_t kind)> ids;
    std::function<bool(std::uint32_t mid, std::uint32_t kind, directory::JRNREC& record)> readRecord;
    // The record's local document, "" when it is not here.
    std::function<std::string(const directory::JRNREC& record)> localFile;
    // The session has ended (logged out or logging out).
    std::function<bool()> sessionGone;
    // Registers the result window for the fetched document and asks for it; false when refused.
    std::function<bool(HWND window, std::uint32_t mid)> requestFetch;
    // Takes the registration back after a refusal or a fruitless wait.
    std::function<void(HWND window)> releaseFetch;
    // One wait of up to `ms` for the fetch event; true when it was set.
    std::function<bool(HANDLE event, DWORD ms)> wait;
  };
  static constexpr int kFetchWaits = 120;
  static constexpr DWORD kFetchWaitMs = 1000;

  // The session's number names the event "Fetching%d"; the option gives the fetch limit.
  ContentSearch(SearchRequest request, Services services, int sessionNumber, int downloadOption);
  // Stops the worker (bounded wait).
  ~ContentSearch();
  ContentSearch(const ContentSearch&) = delete;
  ContentSearch& operator=(const ContentSearch&) = delete;

  void Start();
  // Asks the worker to stop and wakes a fetch wait; waits at most `bound` for it to end. True when
  // it has ended; otherwise it ends by itself and posts nothing more.
  bool Stop(std::chrono::milliseconds bound = std::chrono::seconds(2));
  bool Done() const;
  bool Cancelled() const;
  // The worker's body (tests run it in place).
  void Run();
  // Hits posted so far.
  std::size_t Hits() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace journal
