#pragma once
// The search of the find-contact dialogs: records of the private database, then of the shared
// one, whose chosen field contains a text. The worker touches no window: it hands batches of rows
// to `post` (the dialog posts them to its own thread, which inserts them), each batch tagged with
// the search's generation so that a batch of a stopped or superseded search is dropped.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veldra::addressing {

struct ContactRecord {
  std::string key;  // the record key (user id)
  std::map<std::string, std::string> values;
};

class ContactDirectory {
 public:
  virtual ~ContactDirectory() = default;
  // Visits the USER records of one database in database order; stops when `visit` says false.
  virtual void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) = 0;
  // Whether the field holds telephone numbers.
  virtual bool IsNumberField(std::string_view key) = 0;
  // A stored number in the login user's display form.
  virtual std::string DisplayNumber(std::string_view stored) = 0;
};

struct ContactRow {
  std::string key;
  bool isPrivate = false;
  std::string name;
  std::array<std::string, 4> numbers;  // PHONE, GSM, PRIVTEL, VOICE in display form
  std::string field;                   // the searched field's value (empty for NAME)
};

struct ContactQuery {
  std::string key = "NAME";  // a directory key or "USERID"
  std::string text;          // contained anywhere, case ignored; empty matches every record
  std::string tenant;        // the login user's tenant; shared records of others are skipped
  bool numberColumns = true; // the dial and stand-alone dialogs show the four numbers
};

// Runs one search on the calling thread; rows go to `post` in batches of `batchSize`. Returns
// false when `stop` ended it (rows already posted stay).
bool RunContactSearch(ContactDirectory& directory, const ContactQuery& query,
                      const std::atomic<bool>& stop,
                      const std::function<void(std::vector<ContactRow>)>& post,
                      std::size_t batchSize = 64);

// One search at a time, on a worker thread.
class ContactSearchWorker {
 public:
  using Post = std::function<void(std::uint64_t generation, std::vector<ContactRow> rows,
                                  bool finished)>;
  ContactSearchWorker(std::shared_ptr<ContactDirectory> directory, Post post);
  ~ContactSearchWorker();
  ContactSearchWorker(const ContactSearchWorker&) = delete;
  ContactSearchWorker& operator=(const ContactSearchWorker&) = delete;

  // Find Now: stops the running search, waits for it and starts a new one.
  std::uint64_t Start(ContactQuery query);
  // Stop, OK and Cancel: sets the stop flag and waits for the worker. The worker only posts, so
  // the wait cannot deadlock on the dialog's thread.
  void Stop();
  // Waits for the running search to end by itself (its batches are then all posted).
  void Wait();
  // Whether a posted batch belongs to the search started last (others are dropped).
  bool IsCurrent(std::uint64_t generation) const;

 private:
  std::shared_ptr<ContactDirectory> directory_;
  Post post_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::atomic<std::uint64_t> generation_{0};
  std::thread thread_;
  std::mutex mutex_;
};

// Mode 3: the recipient entry of a record, "NAME [TYPE]" or the name alone. The type is SMS for
// a short text message (format 7) when the record has an SMS value, else its preferred service.
std::string RecipientEntryFor(const ContactRecord& record, int sendFormat);

}  // namespace veldra::addressing
