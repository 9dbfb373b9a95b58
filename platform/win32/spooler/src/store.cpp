// Job records of the root's spool: one text file per job beside its data, written whole and
// renamed into place, readable only by their owner; ids from a locked counter file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "spool_internal.h"
#include "win32/root.h"
#include "win32/systime.h"
#include "win32/utf.h"

namespace win32::spooler {
namespace {

// One line per field: no control characters in a value.
std::string StoreValue(const std::u16string& s) {
  // A line break in a document name would otherwise end its line early, and the rest could be read
  // back by LoadJob as another field.
  std::string v = Utf16ToUtf8(s);
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character are negative
  // there and would all turn into spaces.
  for (char& c : v)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return v;
}

std::filesystem::path JobRecordPath(DWORD id) { return SpoolFolder() / (std::to_string(id) + ".job"); }

}  // namespace

// File access goes by the calling thread's fsuid and fsgid, which may be set to a job's owner. For
// a process running as root this puts them back to the effective ids until the object goes. Nested
// objects are fine: the inner one finds the ids already equal, returns early and restores nothing.
SpoolerFiles::SpoolerFiles() {
  if (geteuid() != 0) return;
  int uid = setfsuid(uid_t(-1)), gid = setfsgid(gid_t(-1));  // an invalid id only answers the current one
  if (uid == int(geteuid()) && gid == int(getegid())) return;
  uid_ = uid, gid_ = gid;
  setfsgid(getegid());
  setfsuid(geteuid());
}

SpoolerFiles::~SpoolerFiles() {
  // A negative uid_ means the constructor switched nothing, so there is nothing to put back.
  if (uid_ < 0) return;
  setfsgid(gid_t(gid_));
  setfsuid(uid_t(uid_));
}

std::filesystem::path SpoolFolder() {
  SpoolerFiles self;
  std::filesystem::path dir = SystemRoot() / "spool";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Set on each call, so a folder that already existed with a wider mode is narrowed too. Failures
  // here are not reported; a caller notices when it opens a file inside.
  chmod(dir.c_str(), 0700);
  return dir;
}

// Answers an open descriptor the caller must close, or -1. O_EXCL makes an existing name fail, so
// a caller that reuses a name must remove the old file first.
int CreatePrivateFile(const std::filesystem::path& path) {
  SpoolerFiles self;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The counter file holds the next id to give out: reading 41 answers 41 and stores 42. A missing,
// empty or zero counter starts at 1, and 99999 is followed by 1. The answer 0 means failure.
DWORD NewJobId() {
  SpoolerFiles self;
  std::filesystem::path counter = SpoolFolder() / "next-job";
  int fd = open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  // Held from the read to the write, so two processes cannot read the same number.
  flock(fd, LOCK_EX);
  char buf[32] = {};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  DWORD id = n > 0 ? DWORD(std::strtoul(buf, nullptr, 10)) : 0;
  if (id == 0) id = 1;
  std::string next = std::to_string(id + 1 > 99999 ? 1 : id + 1);
  bool ok = ftruncate(fd, 0) == 0 && pwrite(fd, next.data(), next.size(), 0) == ssize_t(next.size());
  flock(fd, LOCK_UN);
  close(fd);
  // An id whose successor could not be stored is not given out, since the next caller would read
  // the same one.
  return ok ? id : 0;
}

std::filesystem::path JobDataPath(DWORD id) { return SpoolFolder() / (std::to_string(id) + ".spl"); }

bool SaveJob(const JobRecord& job) {
  SpoolerFiles self;
  std::ostringstream o;
  o << "id=" << job.id << "\nprinter=" << StoreValue(job.printer) << "\ndocument=" << StoreValue(job.document)
    << "\nuser=" << StoreValue(job.user) << "\nmachine=" << StoreValue(job.machine)
    << "\ndatatype=" << StoreValue(job.datatype) << "\noutput=" << StoreValue(job.output)
    << "\nowner=" << job.owner << "\nstatus=" << job.status << "\npages=" << job.pages << "\nsize=" << job.size
    << "\ncopies=" << job.copies << "\nsubmitted=" << job.submitted << "\ncups=" << (job.cups ? 1 : 0) << "\ncupsjob=" << job.cupsJob
    << "\ndata=" << job.data.string() << "\ndelivered=" << job.delivered.string() << "\n";
  // The part file lies in the same folder, so the rename replaces the record in one step and a
  // reader finds either the old record or the new one.
  std::filesystem::path path = JobRecordPath(job.id), part = path;
  part += ".part";
  // A part file left by an interrupted save would make the exclusive create below fail.
  std::filesystem::remove(part);
  int fd = CreatePrivateFile(part);
  if (fd < 0) return false;
  std::string text = o.str();
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // close comes first in the condition so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(part);
    return false;
  }
  return true;
}

std::optional<JobRecord> LoadJob(DWORD id) {
  SpoolerFiles self;
  std::ifstream in(JobRecordPath(id));
  if (!in) return std::nullopt;
  JobRecord job;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits, so "document=a=b" gives the value "a=b". Lines without one and
    // unknown keys are skipped, and fields not in the file keep their defaults.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), v = line.substr(eq + 1);
    auto num = [&] { return std::strtoull(v.c_str(), nullptr, 10); };
    if (key == "id") job.id = DWORD(num());
    else if (key == "printer") job.printer = Utf8ToUtf16(v);
    else if (key == "document") job.document = Utf8ToUtf16(v);
    else if (key == "user") job.user = Utf8ToUtf16(v);
    else if (key == "machine") job.machine = Utf8ToUtf16(v);
    else if (key == "datatype") job.datatype = Utf8ToUtf16(v);
    else if (key == "output") job.output = Utf8ToUtf16(v);
    else if (key == "owner") job.owner = uid_t(num());
    else if (key == "status") job.status = DWORD(num());
    else if (key == "pages") job.pages = DWORD(num());
    else if (key == "size") job.size = DWORD(num());
    else if (key == "copies") job.copies = short(num());
    else if (key == "submitted") job.submitted = num();
    else if (key == "cups") job.cups = v == "1";
    else if (key == "cupsjob") job.cupsJob = DWORD(num());
    else if (key == "data") job.data = v;
    else if (key == "delivered") job.delivered = v;
  }
  // A record whose id disagrees with its file name counts as no job.
  if (job.id != id) return std::nullopt;
  return job;
}

std::vector<JobRecord> LoadJobs() {
  SpoolerFiles self;
  std::vector<JobRecord> jobs;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(SpoolFolder(), ec)) {
    // Passes over the data files, the counter and unfinished "12.job.part" files, whose extension
    // is ".part".
    if (e.path().extension() != ".job") continue;
    DWORD id = DWORD(std::strtoul(e.path().stem().c_str(), nullptr, 10));
    if (auto job = LoadJob(id)) jobs.push_back(*job);
  }
  // Oldest first; the id settles equal times so that the order is stable between calls.
  std::sort(jobs.begin(), jobs.end(), [](const JobRecord& a, const JobRecord& b) {
    return a.submitted != b.submitted ? a.submitted < b.submitted : a.id < b.id;
  });
  return jobs;
}

// Paused jobs and jobs in error still count as queued; only deleted, printed or complete ones do
// not.
bool JobQueued(const JobRecord& job) {
  return !(job.status & (JOB_STATUS_DELETED | JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE));
}

ULONGLONG NowFileTime() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

std::u16string UserNameOf(uid_t uid) {
  struct passwd pw, *res = nullptr;
  char buf[1024];
  // A uid without a passwd entry, or whose entry does not fit the buffer, is named by its number.
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return Utf8ToUtf16(res->pw_name);
  return Utf8ToUtf16(std::to_string(uid));
}

std::u16string CurrentUserName() { return UserNameOf(geteuid()); }

std::vector<JobRecord> Jobs() { return LoadJobs(); }

std::optional<JobRecord> FindJob(DWORD id) { return LoadJob(id); }

}  // namespace win32::spooler
