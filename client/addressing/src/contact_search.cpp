/*
 * Scans the private and then the shared database for records whose chosen field contains the query
 * text, and turns the matches into display rows. The scan runs synchronously and hands rows out in
 * batches; the worker wraps it in a thread and tags each batch with a generation number. Starting,
 * stopping and waiting share one mutex, held while the thread is joined, so the post callback must
 * not call them: the worker would wait for itself.
 */
#include "client_addressing/contact_search.h"

#include <utility>

#include "client_addressing/name_search.h"

namespace veldra::addressing {

namespace {

const std::string* ContactValue(const ContactRecord& r, const std::string& key) {
  auto it = r.values.find(key);
  return it == r.values.end() ? nullptr : &it->second;
}

}  // namespace

// The stop flag is read once per visited record, so a stop set after the last record still counts
// as a completed search.
bool RunContactSearch(ContactDirectory& directory, const ContactQuery& query,
                      const std::atomic<bool>& stop,
                      const std::function<void(std::vector<ContactRow>)>& post,
                      std::size_t batchSize) {
  const bool byId = query.key == "USERID";
  const bool byName = query.key == "NAME";
  const bool numberField = !byId && directory.IsNumberField(query.key);
  const std::string needle = LowerAnsi(query.text);
  static const std::array<std::string, 4> numberKeys{"PHONE", "GSM", "PRIVTEL", "VOICE"};
  std::vector<ContactRow> batch;
  bool stopped = false;
  for (bool privateDb : {true, false}) {
    directory.WalkUsers(privateDb, [&](const ContactRecord& r) {
      if (stop.load()) {
        stopped = true;
        return false;
      }
      if (!privateDb && !query.tenant.empty()) {
        const std::string* tenant = ContactValue(r, "TENANT");
        if (!tenant || *tenant != query.tenant) return true;
      }
      const std::string* value = byId ? &r.key : ContactValue(r, query.key);
      // A record without the field is skipped even when the search text is empty.
      if (!value) return true;
      bool match = LowerAnsi(*value).find(needle) != std::string::npos;
      // The stored form was tried first; a number also matches as the user sees it, so either
      // spelling finds it.
      if (!match && numberField)
        match = LowerAnsi(directory.DisplayNumber(*value)).find(needle) != std::string::npos;
      if (!match) return true;
      ContactRow row;
      row.key = r.key;
      row.isPrivate = privateDb;
      const std::string* name = ContactValue(r, "NAME");
      row.name = byName ? *value : (name ? *name : std::string());
      if (query.numberColumns)
        for (std::size_t i = 0; i < numberKeys.size(); ++i)
          if (const std::string* n = ContactValue(r, numberKeys[i]))
            row.numbers[i] = directory.DisplayNumber(*n);
      if (!byName) row.field = *value;
      batch.push_back(std::move(row));
      // The exchange leaves an empty batch to refill. With 150 matches and a batch size of 64, two
      // batches of 64 go out here and the last 22 after both walks; one batch may hold rows of
      // both databases.
      if (batch.size() >= batchSize) post(std::exchange(batch, {}));
      return true;
    });
    if (stopped) break;
  }
  if (!batch.empty() && !stopped) post(std::move(batch));
  return !stopped;
}

ContactSearchWorker::ContactSearchWorker(std::shared_ptr<ContactDirectory> directory, Post post)
    : directory_(std::move(directory)), post_(std::move(post)) {}

ContactSearchWorker::~ContactSearchWorker() { Stop(); }

void ContactSearchWorker::Stop() {
  std::lock_guard lock(mutex_);
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

void ContactSearchWorker::Wait() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) thread_.join();
}

std::uint64_t ContactSearchWorker::Start(ContactQuery query) {
  std::lock_guard lock(mutex_);
  if (stop_) stop_->store(true);
  // Assigning to a thread that is still joinable would terminate the program, so the old one is
  // joined first.
  if (thread_.joinable()) thread_.join();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  const std::uint64_t generation = ++generation_;
  // The thread holds its own copies and its own stop flag, and uses no member of the worker.
  thread_ = std::thread([directory = directory_, post = post_, stop, generation,
                         query = std::move(query)] {
    bool finished = RunContactSearch(*directory, query, *stop, [&](std::vector<ContactRow> rows) {
      post(generation, std::move(rows), false);
    });
    // The empty final post marks completion; a stopped search never sends it.
    if (finished) post(generation, {}, true);
  });
  return generation;
}

bool ContactSearchWorker::IsCurrent(std::uint64_t generation) const {
  return generation == generation_.load();
}

std::string RecipientEntryFor(const ContactRecord& record, int sendFormat) {
  const std::string* name = ContactValue(record, "NAME");
  std::string entry = name ? *name : record.key;
  std::string type;
  // Format 7 without a non-empty SMS value falls back to PREFERRED; without that either, the entry
  // is the bare name.
  if (const std::string* sms = ContactValue(record, "SMS"); sendFormat == 7 && sms && !sms->empty())
    type = "SMS";
  else if (const std::string* preferred = ContactValue(record, "PREFERRED"))
    type = *preferred;
  if (!type.empty()) entry += " [" + type + "]";
  return entry;
}

}  // namespace veldra::addressing
