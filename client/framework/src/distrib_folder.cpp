/*
 * Presents one server folder as a list of records and moves files between it and the local disk.
 * Read fills the records from the listing, and lookups, name checks and downloads then work on
 * those records rather than asking the server for a new list. A download is kept as the record's
 * local copy and reused until it is detached or cleaned up, at the latest by the destructor.
 * Uploads go under a generated server name, with the readable title stored beside the file under
 * the key "REALNAME". Callers may count over all records or over files alone, and FileIndex
 * translates between the two.
 */
#include "client_framework/distrib_folder.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "afx.h"
#include "client_framework/services.h"
#include "tpxclient/tpx_distrib.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace client {
namespace {

// Maps ASCII letters only, so the result does not depend on the locale and the bytes of multi-byte
// characters stay as they are.
char DistribUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool DistribSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (DistribUpper(a[i]) != DistribUpper(b[i])) return false;
  return true;
}

// Characters a server name never holds: blanks and separators (the name rule), and what would
// break the quoted command argument.
bool DistribDropped(char c) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and the
  // control character test would drop them.
  const auto u = static_cast<unsigned char>(c);
  return c == ' ' || c == '/' || c == '\\' || c == '"' || u < 0x20 || u == 0x7f;
}

// maxLength counts the bytes kept, not those read: "a b/cd" with a limit of 3 gives "abc", or
// "ABC" with upper set.
std::string DistribClean(const std::string& source, std::size_t maxLength, bool upper) {
  std::string out;
  for (char c : source) {
    if (out.size() >= maxLength) break;
    if (!DistribDropped(c)) out += upper ? DistribUpper(c) : c;
  }
  return out;
}

// The last component of a local or server file name: after the last '\\' or '/'.
std::string DistribLastComponent(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string DistribAfterLastSlash(const std::string& name) {
  const std::size_t cut = name.rfind('/');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The error_code overload turns a failed query into false instead of an exception. A directory
// also gives false.
bool DistribFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void DistribRemove(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(path, ec);
}

// Reads four bytes with the lowest first: 01 02 00 00 gives 0x0201, or 513. The top byte is
// widened to unsigned before the shift so that it cannot run into the sign bit of an int.
std::uint32_t DistribWord(const std::uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The wait cursor for the scope of a transfer.
class DistribWaitCursor {
 public:
  // SetCursor returns the cursor it replaces, which the destructor puts back on whichever path
  // leaves the scope.
  DistribWaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~DistribWaitCursor() { SetCursor(previous_); }
  DistribWaitCursor(const DistribWaitCursor&) = delete;
  DistribWaitCursor& operator=(const DistribWaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

}  // namespace

std::string MakeServerFileStem(const std::string& source, std::size_t maxLength) {
  return DistribClean(source, maxLength, true);
}

DistribFolder::DistribFolder(std::function<int()> randomNumber) : random_(std::move(randomNumber)) {
  if (!random_) {
    // The default source yields 0 to 999. The lambda is mutable because the engine it holds
    // advances with each draw.
    random_ = [engine = std::minstd_rand(std::random_device{}())]() mutable {
      return std::uniform_int_distribution<int>(0, 999)(engine);
    };
  }
}

DistribFolder::~DistribFolder() { DeleteLocalCopies(); }

DISTRIB_FILENAME DistribFolder::RecordOf(const tpx::distrib::Node& node, const std::string& title) {
  DISTRIB_FILENAME r;
  r.value1 = node.size;
  r.value2 = DistribWord(node.date.data());
  r.value3 = DistribWord(node.date.data() + 4);
  r.serverName = node.path;
  r.title = title;
  r.isFolder = !node.path.empty() && node.path.back() == '/';
  if (!title.empty()) {
    r.displayName = DistribAfterLastSlash(title);
    // A title without a dot borrows the extension of the server name: title "Report" on
    // "x/AB12.pdf" is displayed as "Report.pdf".
    if (title.find('.') == std::string::npos) {
      const std::size_t dot = node.path.rfind('.');
      const std::size_t slash = node.path.rfind('/');
      // A dot before the last slash belongs to a folder name, so "a.b/FILE" supplies no extension.
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        r.displayName += node.path.substr(dot);
    }
  } else if (r.isFolder) {
    // The closing slash is cut off first, because the text after it would be empty: "a/b/" is
    // displayed as "b".
    r.displayName = DistribAfterLastSlash(node.path.substr(0, node.path.size() - 1));
  } else {
    r.displayName = DistribAfterLastSlash(node.path);
  }
  return r;
}

// Succeeds once per folder: while folder_ is set, further calls return false and change nothing. A
// failed listing leaves folder_ empty, so the call can be repeated.
bool DistribFolder::Read(const std::string& folder) {
  if (!folder_.empty() || folder.empty()) return false;
  std::vector<tpx::distrib::Node> nodes;
  if (!tpx::distrib::ls(folder, 1, nodes)) return false;
  folder_ = folder;
  for (const auto& node : nodes) {
    std::string title;
    // A missing title is no error; the record then takes its display name from the server path.
    if (!tpx::distrib::getkey(node.path, "REALNAME", title)) title.clear();
    records_.push_back(RecordOf(node, title));
  }
  return true;
}

// The range check the accessors rely on. FileIndex answers -1 for a missing file, and that ends
// here in the exception too.
const DISTRIB_FILENAME& DistribFolder::Record(int index) const {
  if (index < 0 || index >= GetCount()) AfxThrowInvalidArgException();
  return records_[static_cast<std::size_t>(index)];
}

int DistribFolder::Index(int index, bool byFile) const { return byFile ? FileIndex(index) : index; }

const std::string& DistribFolder::GetName(int index, bool byFile) const { return Record(Index(index, byFile)).serverName; }
const std::string& DistribFolder::GetDisplayName(int index, bool byFile) const {
  return Record(Index(index, byFile)).displayName;
}
const std::string& DistribFolder::GetRealName(int index, bool byFile) const { return Record(Index(index, byFile)).title; }
std::uint32_t DistribFolder::GetValue(int index) const { return Record(index).value1; }
bool DistribFolder::IsSubFolder(int index) const { return Record(index).isFolder; }

// Finds the n-th file, counting from 0 and skipping folders; n drops by one at each file passed.
// For the records folder, A, B, FileIndex(1) passes A and returns 2.
int DistribFolder::FileIndex(int n) const {
  if (n < 0) return -1;
  for (int i = 0; i < GetCount(); ++i)
    if (!records_[static_cast<std::size_t>(i)].isFolder && n-- == 0) return i;
  return -1;
}

int DistribFolder::GetFileCount() const {
  int n = 0;
  for (const auto& r : records_) n += r.isFolder ? 0 : 1;
  return n;
}

bool DistribFolder::FetchLocalCopy(int index, std::string& path, bool byFile) {
  path.clear();
  const int at = Index(index, byFile);
  Record(at);  // checks the index
  DISTRIB_FILENAME& r = records_[static_cast<std::size_t>(at)];
  // The file is checked as well as the name, so a copy that has since vanished from the disk is
  // downloaded again.
  if (!r.localCopy.empty() && DistribFileExists(r.localCopy)) {
    path = r.localCopy;
    return true;
  }
  SessionServices* session = Session();
  if (!session) return false;
  DistribWaitCursor wait;
  const std::string local = win32::Utf16ToUtf8(session->MakeUniqueUserFileName(u"lgo").GetString());
  if (local.empty()) return false;
  if (!tpx::distrib::get(r.serverName, local)) {
    // Removes whatever a failed transfer may have left. The record learns the name only after
    // success, so it does not point to a broken copy.
    DistribRemove(local);
    return false;
  }
  r.localCopy = local;
  path = local;
  return true;
}

bool DistribFolder::FetchByServerName(const std::string& serverName, std::string& path) {
  std::string displayName;
  return FetchByName(serverName, path, displayName);
}

// The server name must match exactly, including case, unlike in HasServerName. The first match
// decides: if its download fails, the search ends, and displayName stays empty.
bool DistribFolder::FetchByName(const std::string& serverName, std::string& path, std::string& displayName) {
  path.clear();
  displayName.clear();
  for (int i = 0; i < GetCount(); ++i) {
    if (records_[static_cast<std::size_t>(i)].serverName != serverName) continue;
    if (!FetchLocalCopy(i, path)) return false;
    displayName = records_[static_cast<std::size_t>(i)].displayName;
    return true;
  }
  return false;
}

// Any folder part of fileName is ignored, and the rest is compared with the stored titles, not the
// display names. serverName is left untouched when nothing matches.
bool DistribFolder::FindServerNameByTitle(const std::string& fileName, std::string& serverName) const {
  const std::string wanted = DistribLastComponent(fileName);
  for (const auto& r : records_)
    if (DistribSameText(r.title, wanted)) {
      serverName = r.serverName;
      return true;
    }
  return false;
}

bool DistribFolder::HasTitle(const std::string& title) const {
  for (const auto& r : records_)
    if (DistribSameText(r.title, title)) return true;
  return false;
}

bool DistribFolder::HasServerName(const std::string& name) const {
  for (const auto& r : records_)
    if (DistribSameText(r.serverName, name)) return true;
  return false;
}

std::string DistribFolder::MakeUniqueName(const std::string& fileName) const {
  const std::string name = DistribLastComponent(fileName);
  if (!HasTitle(name)) return name;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // Numbering starts at 2: with "plan.txt" taken, the next tries are "plan(2).txt" and
  // "plan(3).txt". The records are finite, so a free number is found.
  for (int n = 2;; ++n) {
    const std::string candidate = stem + "(" + std::to_string(n) + ")." + extension;
    if (!HasTitle(candidate)) return candidate;
  }
}

// Builds folder, cleaned stem and extension: "My long report.txt" becomes "MYLONGREPORT.txt".
// folder_ is put in front without a separator, so it has to bring its own. A stem with nothing
// left after cleaning fails.
bool DistribFolder::MakeServerName(const std::string& extension, const std::string& fileName, std::string& name) {
  std::string stem = DistribLastComponent(fileName);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  const std::string cleaned = MakeServerFileStem(stem, 20);
  if (cleaned.empty()) return false;
  const std::string ext = DistribClean(extension, std::string::npos, false);
  std::string candidate = folder_ + cleaned + "." + ext;
  if (!HasServerName(candidate)) {
    name = candidate;
    return true;
  }
  // When the plain name is taken, one variant is tried: ten characters of the stem plus three
  // digits, such as "MYLONGREPO007.txt" for 7. If that is taken as well, the caller gets false.
  char digits[8];
  // The remainder keeps the number within four characters even with a minus sign, so it fits the
  // buffer whatever the supplied source returns.
  std::snprintf(digits, sizeof digits, "%03d", random_() % 1000);
  candidate = folder_ + cleaned.substr(0, 10) + digits + "." + ext;
  if (HasServerName(candidate)) return false;
  name = candidate;
  return true;
}

int DistribFolder::Upload(const std::string& localPath, const std::string& wantedName, std::string* title,
                          std::string* serverName) {
  // The extension comes from the file's own name, never from a folder on its path.
  const std::string file = DistribLastComponent(localPath);
  const std::size_t dot = file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  std::string server;
  if (!MakeServerName(extension, file, server)) return 0;
  // The wanted name affects the title alone; the server name comes from the local file's name.
  const std::string realName = MakeUniqueName(wantedName.empty() ? file : wantedName);
  DistribWaitCursor wait;
  if (!tpx::distrib::put(localPath, server)) return 0;
  if (!tpx::distrib::setkey(server, "REALNAME", realName)) {
    // A file without its title would show under its generated name: take it back.
    tpx::distrib::rm(server);
    return 0;
  }
  // The output strings are written on success only, so a caller's values survive a failed upload.
  if (title) *title = realName;
  if (serverName) *serverName = server;
  return 1;
}

// Takes a file index, so folders cannot be chosen. The server goes first: if it refuses, the
// record and the local copy stay. Afterwards the indices of later entries drop by one, and index
// values held by callers have to be looked up again.
bool DistribFolder::Delete(int fileIndex) {
  const int at = FileIndex(fileIndex);
  Record(at);  // checks the index
  if (!tpx::distrib::rm(records_[static_cast<std::size_t>(at)].serverName)) return false;
  DistribRemove(records_[static_cast<std::size_t>(at)].localCopy);
  records_.erase(records_.begin() + at);
  return true;
}

std::string DistribFolder::DetachLocalCopy(int fileIndex) {
  const int index = Index(fileIndex, true);
  Record(index);  // throws for an index outside the records, as every accessor does
  std::string path;
  // Emptying the record's path passes the file to the caller: neither DeleteLocalCopies nor the
  // destructor will remove it, and a later fetch downloads a fresh copy. The result is empty if
  // nothing was fetched.
  path.swap(records_[static_cast<std::size_t>(index)].localCopy);
  return path;
}

// Detached copies are not touched, because their records no longer hold a path. The records
// themselves remain.
void DistribFolder::DeleteLocalCopies() {
  for (auto& r : records_) {
    if (DistribFileExists(r.localCopy)) DistribRemove(r.localCopy);
    r.localCopy.clear();
  }
  folder_.clear();
}

}  // namespace client
