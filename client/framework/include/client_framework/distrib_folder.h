// One folder of the server's distribution file store as the client sees it: listed once, one
// record per entry, files fetched into local temporary copies on demand, local files uploaded
// under generated server names with the name the user knows stored as the file's "REALNAME" key,
// files deleted. All remote steps go through the client library's distribution commands
// (tpxclient/tpx_distrib.h); local copies get their names from the session's unique-name rule.
//
// Names are UTF-8. Server names are the folder path (used as a prefix exactly as given, so it
// carries its own trailing '/') followed by the file's name. Accessors that take an array index
// throw CInvalidArgException* for an index outside the records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tpx::distrib {
struct Node;
}

namespace client {

struct DISTRIB_FILENAME {
  // The listing entry's values: the size, then the two halves of its date record (little endian).
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
  bool isFolder = false;
  std::string serverName;   // the full name in the store
  std::string displayName;  // what the user is shown
  std::string title;        // the "REALNAME" key, may be empty
  std::string localCopy;    // empty until fetched
};

// The shared server-name rule: the source without blanks, '/', '\\', double quotes and control
// characters, at most `maxLength` characters, in upper case.
std::string MakeServerFileStem(const std::string& source, std::size_t maxLength);

class DistribFolder {
 public:
  // `randomNumber` gives the three digits (0-999) of the second server-name candidate; by
  // default a generator seeded from the system's random source.
  explicit DistribFolder(std::function<int()> randomNumber = {});
  ~DistribFolder();
  DistribFolder(const DistribFolder&) = delete;
  DistribFolder& operator=(const DistribFolder&) = delete;

  // Lists the folder (only when none was read yet) and appends one record per entry; false when
  // the listing failed or a folder was read already.
  bool Read(const std::string& folder);
  const std::string& Folder() const { return folder_; }

  // The record of a listing entry with its title (the display-name rules).
  static DISTRIB_FILENAME RecordOf(const tpx::distrib::Node& node, const std::string& title);

  int GetCount() const { return static_cast<int>(records_.size()); }
  const DISTRIB_FILENAME& Record(int index) const;
  // By array index, or by file index (the n-th entry that is not a folder) when `byFile` is set.
  const std::string& GetName(int index, bool byFile = false) const;
  const std::string& GetDisplayName(int index, bool byFile = false) const;
  const std::string& GetRealName(int index, bool byFile = false) const;
  std::uint32_t GetValue(int index) const;
  bool IsSubFolder(int index) const;
  // The array index of the n-th non-folder entry; -1 when there is none or n < 0.
  int FileIndex(int n) const;
  int GetFileCount() const;

  // The local copy of an entry: an existing copy is reused while its file exists, otherwise the
  // file is fetched into a new local file. False (and `path` empty) when the fetch failed.
  bool FetchLocalCopy(int index, std::string& path, bool byFile = false);
  // The first entry whose server name is exactly `serverName`; false when none matches.
  bool FetchByServerName(const std::string& serverName, std::string& path);
  bool FetchByName(const std::string& serverName, std::string& path, std::string& displayName);

  // The server name of the first entry whose title equals the file name's last component
  // (after the last '\\' or '/'), ignoring case.
  bool FindServerNameByTitle(const std::string& fileName, std::string& serverName) const;
  // A title not used in the folder: the file name's last component, else "stem(n).ext" from 2 on.
  std::string MakeUniqueName(const std::string& fileName) const;
  // A server name not used in the folder: folder + cleaned stem (20) + "." + extension, else
  // folder + stem (10) + three random digits + "." + extension, tried once. False when neither
  // is free or the file name leaves no stem.
  bool MakeServerName(const std::string& extension, const std::string& fileName, std::string& name);

  // Uploads a local file under a new server name and sets its "REALNAME" to a title made unique
  // from `wantedName` (the local file's name when empty). 1 on success, 0 otherwise. The records
  // are not changed.
  int Upload(const std::string& localPath, const std::string& wantedName, std::string* title = nullptr,
             std::string* serverName = nullptr);
  // Removes the n-th file from the store, then its local copy and its record; false (nothing
  // changed) when the server refused.
  bool Delete(int fileIndex);
  // Hands the local copy of the n-th file over to the caller: its path (empty when it has none),
  // which the listing then no longer deletes.
  std::string DetachLocalCopy(int fileIndex);
  // Deletes every local copy that exists and clears the folder path (a later Read lists again);
  // the records stay.
  void DeleteLocalCopies();

 private:
  int Index(int index, bool byFile) const;
  bool HasServerName(const std::string& name) const;
  bool HasTitle(const std::string& title) const;

  std::vector<DISTRIB_FILENAME> records_;
  std::string folder_;
  std::function<int()> random_;
};

}  // namespace client
