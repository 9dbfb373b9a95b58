/*
 * Searches the journal boxes for a text in subjects and documents on a worker thread and posts a
 * notice to the result window for each hit. Start runs State::Run, which walks the ids, lets Fetch
 * bring in documents that are not on disk and hands the file to DocumentContains; that picks the
 * byte range and conversion for StreamContains. Comparison is by lower-cased single bytes in the
 * ANSI code page. Object and thread share one State, so Stop can let go of a worker that does not
 * end in time. The named event that Fetch waits on is also set by Stop.
 */
#include "client_journal/content_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/pmf.h"
#include "client_framework/veldra_events.h"
#include "directory/journal_cache.h"
#include "foundation/zyq_client.h"
#include "message/pmf_message.h"
#include "win32/charcase.h"
#include "win32/codepage.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

using directory::JRNREC;
namespace jrn = directory::jrn;

namespace journal {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::uint32_t kFormatOemText = 2, kFormatText = 4, kFormatText2 = 512, kFormatContainer = 0x40000;

CZyqClient& SearchTrace() {
  static CZyqClient trace("global");
  return trace;
}

// Fills in services the caller left unset. requestFetch and releaseFetch get no default: without
// requestFetch, Fetch gives up at once and only local files are searched.
ContentSearch::Services WithDefaults(ContentSearch::Services s) {
  if (!s.ids)
    s.ids = [](std::uint32_t kind) {
      return directory::JournalMapIds(kind == directory::kKindOutbox ? directory::JournalMap::Outbox
                                                                     : directory::JournalMap::Inbox);
    };
  if (!s.readRecord)
    s.readRecord = [](std::uint32_t mid, std::uint32_t kind, JRNREC& record) {
      return directory::GetJournalRecord(mid, record, kind);
    };
  if (!s.localFile)
    s.localFile = [](const JRNREC& record) {
      const std::string file = record.text(jrn::kFileName, 128);
      std::error_code ec;
      return !file.empty() && std::filesystem::is_regular_file(file, ec) ? file : std::string();
    };
  if (!s.sessionGone) s.sessionGone = [] { return false; };
  if (!s.wait) s.wait = [](HANDLE event, DWORD ms) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; };
  return s;
}

}  // namespace

// The length from which a document is no longer fetched. Run skips a length equal to the limit
// too: with option 1 an entry of 102399 is fetched, one of 102400 is not. Option 0 gives a value
// no 32-bit length reaches.
std::uint64_t DownloadLimit(int option) {
  switch (option) {
    case 0: return UINT64_MAX;
    case 1: return 102400;
    case 2: return 204800;
    case 3: return 512000;
    case 4: return 1048576;
    default: return 4000000000ULL;
  }
}

// Builds the table by way of Unicode. A byte whose lower-case form is missing in the code page
// keeps its value; without a single-byte table only A to Z are folded, such as 65 to 97.
AnsiCase::AnsiCase(UINT codePage) {
  const char16_t* table = win32::SingleByteTable(codePage);
  for (int b = 0; b < 256; ++b) {
    lower_[b] = static_cast<unsigned char>(b);
    if (table == nullptr) {
      if (b >= 'A' && b <= 'Z') lower_[b] = static_cast<unsigned char>(b + 32);
      continue;
    }
    WCHAR wide[2] = {static_cast<WCHAR>(table[b]), 0};
    CharLowerW(wide);
    const int back = win32::SingleByteFromWide(codePage, wide[0]);
    if (back >= 0) lower_[b] = static_cast<unsigned char>(back);
  }
}

std::string AnsiCase::Lower(std::string text) const {
  for (char& c : text) c = Lower(c);
  return text;
}

// A character missing in the target code page becomes '?'; without a source table bytes pass
// unchanged. One byte stays one byte, so the block overlap in StreamContains holds.
ByteConversion::ByteConversion(UINT from, UINT to) {
  const char16_t* table = win32::SingleByteTable(from);
  for (int b = 0; b < 256; ++b) {
    const int out = table != nullptr ? win32::SingleByteFromWide(to, table[b]) : b;
    table_[b] = static_cast<unsigned char>(out >= 0 ? out : '?');
  }
}

// A negative length means up to the end of the file. The needle must already be folded by the same
// AnsiCase, since only the file's bytes are folded here.
bool StreamContains(const std::string& path, std::int64_t offset, std::int64_t length, const std::string& lowerNeedle,
                    const AnsiCase& lower, const ByteConversion* convert) {
  if (lowerNeedle.empty()) return true;
  win32::ScopedStdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file || std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
  // A block keeps the last needle-1 bytes of the one before, so a match across blocks is found.
  const std::size_t keep = lowerNeedle.size() - 1;
  std::string window;
  window.reserve(kBlock + keep);
  std::vector<char> block(kBlock);
  std::int64_t left = length < 0 ? INT64_MAX : length;
  const std::boyer_moore_horspool_searcher searcher(lowerNeedle.begin(), lowerNeedle.end());
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlock));
    const std::size_t got = std::fread(block.data(), 1, want, file.get());
    if (got == 0) break;
    left -= static_cast<std::int64_t>(got);
    const std::size_t start = window.size();
    window.append(block.data(), got);
    // Only the new bytes are converted: the kept ones went through already, and a second OEM
    // conversion could change them again.
    for (std::size_t i = start; i < window.size(); ++i)
      window[i] = lower.Lower(convert != nullptr ? convert->Convert(window[i]) : window[i]);
    if (std::search(window.begin(), window.end(), searcher) != window.end()) return true;
    // For a needle of 5 characters 4 bytes stay, too few to hold a match by themselves, and the
    // next window has at most 65540 bytes.
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  return false;
}

bool DocumentContains(const std::string& path, std::uint32_t format, const std::string& lowerNeedle) {
  const AnsiCase lower(CP_ACP);
  switch (format) {
    case kFormatOemText: {
      const ByteConversion oem(CP_OEMCP, CP_ACP);
      return StreamContains(path, 0, -1, lowerNeedle, lower, &oem);
    }
    case kFormatText:
    case kFormatText2:
      return StreamContains(path, 0, -1, lowerNeedle, lower, nullptr);
    case kFormatContainer: {
      PMF_HANDLE_PTR pmf = nullptr;
      if (PMF_OpenRead(path.c_str(), pmf) != CVL_OK) return false;
      std::int32_t position = 0, length = 0;
      bool oemText = false;
      // The container only serves to locate the text body. StreamContains reads that range from
      // the file itself, so the handle can be closed first.
      const int found = message::FindPmfTextBody(*pmf, position, length, oemText);
      PMF_Close(pmf);
      if (found != 1 || length <= 0) return false;
      const ByteConversion oem(CP_OEMCP, CP_ACP);
      return StreamContains(path, position, length, lowerNeedle, lower, oemText ? &oem : nullptr);
    }
    default:
      return false;
  }
}

// Owned jointly by the ContentSearch and its thread. The request, services, event name and limit
// are set in the constructor and not changed afterwards; the flags and the hit count are atomic.
struct ContentSearch::State {
  SearchRequest request;
  Services services;
  std::u16string eventName;
  std::uint64_t limit = 0;
  std::atomic<bool> cancel{false}, done{true};
  std::atomic<std::size_t> hits{0};
  std::mutex lock;
  std::condition_variable ended;

  bool Stopped() const { return cancel.load() || services.sessionGone(); }
  bool Fetch(std::uint32_t mid);
  void Run();
};

// Waits in up to kFetchWaits slices and checks Stopped between them, so a lost session is noticed
// as well. True only means that the event was set, which Stop does too; the caller must look for
// the file again.
bool ContentSearch::State::Fetch(std::uint32_t mid) {
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, eventName.c_str()));
  if (!event) return false;
  // The named event may already exist and still be set from before. The reset has to precede the
  // request, or it could wipe out the answer.
  ResetEvent(event.get());
  if (!services.requestFetch || !services.requestFetch(request.resultWindow, mid)) {
    if (services.releaseFetch) services.releaseFetch(request.resultWindow);
    return false;
  }
  for (int i = 0; i < kFetchWaits; ++i) {
    if (services.wait(event.get(), kFetchWaitMs)) return true;
    if (Stopped()) break;
  }
  if (services.releaseFetch) services.releaseFetch(request.resultWindow);
  return false;
}

void ContentSearch::State::Run() {
  done.store(false);
  const AnsiCase lower(CP_ACP);
  const std::string needle = lower.Lower(request.text);
  std::vector<std::uint32_t> kinds;
  if (request.inbox) kinds.push_back(directory::kKindInbox);
  if (request.outbox) kinds.push_back(directory::kKindOutbox);
  for (const std::uint32_t kind : kinds) {
    if (Stopped()) break;
    for (const std::uint32_t mid : services.ids(kind)) {
      if (Stopped()) break;
      JRNREC record;
      if (!services.readRecord(mid, kind, record)) continue;
      // An empty needle is found at position 0 and so matches here. A subject hit saves reading
      // the document.
      bool match = request.subject && lower.Lower(record.subject()).find(needle) != std::string::npos;
      if (!match && request.content) {
        std::string file = services.localFile(record);
        if (file.empty()) {
          // The length test comes first, so a document at or over the limit is not requested. The
          // record is read again because its file name may have changed with the fetch.
          if (record.u32(jrn::kLength) >= limit || !Fetch(mid) || !services.readRecord(mid, kind, record)) continue;
          file = services.localFile(record);
          if (file.empty()) {
            SearchTrace().info("The document for mid %u could not be fetched, DownLoad %d ", mid,
                               static_cast<int>(std::min<std::uint64_t>(limit, INT32_MAX)));
            continue;
          }
        }
        match = DocumentContains(file, record.u32(jrn::kFormat), needle);
      }
      // A match completed after a cancel is dropped here, not posted.
      if (!match || cancel.load()) continue;
      auto notice = std::make_unique<veldra::JournalNotice>();
      notice->mid = mid;
      notice->box = kind;
      veldra::PostJournal(request.resultWindow, veldra::JournalEv::NewRow, std::move(notice));
      hits.fetch_add(1);
    }
  }
  {
    // done changes under the lock, so Stop cannot test it, miss the notification and then sleep
    // out its whole bound.
    std::lock_guard guard(lock);
    done.store(true);
  }
  ended.notify_all();
}

ContentSearch::ContentSearch(SearchRequest request, Services services, int sessionNumber, int downloadOption)
    : state_(std::make_shared<State>()) {
  state_->request = std::move(request);
  state_->services = WithDefaults(std::move(services));
  char name[32];
  std::snprintf(name, sizeof name, "Fetching%d", sessionNumber);
  state_->eventName = win32::MultiByteToWide(name);
  state_->limit = DownloadLimit(downloadOption);
}

ContentSearch::~ContentSearch() { Stop(); }

// Does nothing until Stop has released an earlier worker, even if that search has already ended.
void ContentSearch::Start() {
  if (worker_.joinable()) return;
  state_->cancel.store(false);
  state_->done.store(false);
  worker_ = std::thread([state = state_] { state->Run(); });
}

bool ContentSearch::Stop(std::chrono::milliseconds bound) {
  // The flag goes up before the event is set, so a worker woken in Fetch finds it.
  state_->cancel.store(true);
  if (!worker_.joinable()) return true;
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, state_->eventName.c_str()));
  if (event) SetEvent(event.get());
  std::unique_lock guard(state_->lock);
  const bool ended = state_->ended.wait_for(guard, bound, [this] { return state_->done.load(); });
  guard.unlock();
  if (ended)
    worker_.join();
  else
    worker_.detach();  // it holds its state by itself and posts nothing more
  return ended;
}

bool ContentSearch::Done() const { return state_->done.load(); }
bool ContentSearch::Cancelled() const { return state_->cancel.load(); }
std::size_t ContentSearch::Hits() const { return state_->hits.load(); }
// Searches on the calling thread. The cancel flag is not cleared here, so after a Stop no entry is
// visited.
void ContentSearch::Run() { state_->Run(); }

}  // namespace journal
