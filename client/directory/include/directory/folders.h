// The user's message folders, kept in the system database: the well-known folders of the system
// (entries of the "FOLDER" object "WELLKNOWN", values "$inbox", "$sent", ...) and the user folders
// (entries of the user's "INBOX" object: key the folder number from 256, value "#" + the path, a
// "/"-separated list of names). Descriptions of the well-known folders per language come from the
// "FOLDERDESC" object named by the well-known folder's key.
#pragma once

#include <string>

#include "dba/correl.h"
#include "dba/cursors.h"

namespace database {

// A forward iterator over folders: the well-known folders first, then the user folders in key
// order. A default-constructed iterator is the end.
class folder_iterator {
 public:
  folder_iterator() = default;
  // All folders of the user. A user id of 64 characters or more throws std::invalid_argument.
  explicit folder_iterator(const std::string& user);
  // exact: positioned on the folder with exactly that path (a user folder first, else a
  // well-known folder with that short name), or at the end; not exact: the user folders whose
  // path begins with the text.
  folder_iterator(const std::string& user, const std::string& path, bool exact);

  folder_iterator& next();
  folder_iterator& operator++() { return next(); }

  bool at_end() const { return phase_ == Phase::kEnd; }
  const std::string& path() const { return path_; }
  // 0 "$inbox", 1 "$draft", -1 the other well-known folders; the key for a user folder.
  long number() const { return number_; }
  bool well_known() const { return phase_ == Phase::kWellKnown; }
  // The directory record of the current folder.
  const T_CORREL& record() const { return record_; }

  friend bool operator==(const folder_iterator& a, const folder_iterator& b) {
    return a.at_end() == b.at_end() && (a.at_end() || a.record_.a_id == b.record_.a_id);
  }
  friend bool operator!=(const folder_iterator& a, const folder_iterator& b) { return !(a == b); }

 private:
  enum class Phase { kWellKnown, kUser, kEnd };
  void Settle();  // moves on from the cursor's position to the next folder that qualifies
  void StartUserPhase();

  std::string user_;
  std::string prefix_;
  Phase phase_ = Phase::kEnd;
  bool single_ = false;  // an exact search: one folder at most
  std::string path_;
  long number_ = 0;
  T_CORREL record_{};
  DBA_ObjectCursor cursor_;
  DBA_ObjectCursor end_;
};

// The description of a path whose first name is a well-known short name, in the language
// ("ENGLISH", ...): the description followed by the rest of the path. False otherwise, or on
// any failure.
bool folder_display_name(const std::string& language, const std::string& path, std::string& out);

}  // namespace database

namespace dba {
// The key of the well-known folder with that short name; throws std::runtime_error when there is
// none.
std::string wellknown_shortname(const std::string& short_name);
}  // namespace dba

namespace directory {

// The short names the client treats as well-known folders.
bool IsWellKnownShortName(const std::string& name);
// Not empty, no "/", not beginning with "$".
bool IsValidFolderName(const std::string& name);
// All names valid; the first may be a well-known short name when `well_known_first` allows it.
bool IsValidFolderPath(const std::string& path, bool well_known_first);

// Creates a user folder; the new number (at least 256), 0 on failure (no credentials, path over
// 62 characters, invalid or existing, or under "$sent", "$outbox" or "$trash").
long CreateFolder(const std::string& user, const std::string& path);
// Renames the folder's last name to `new_name`, its subfolders with it. False when a name is
// invalid, the folder is well-known or missing, the new path exists or would be too long.
bool RenameFolder(const std::string& user, const std::string& path, const std::string& new_name);
// Deletes a user folder; with `with_subfolders` its subfolders too, else only when it has none.
// Messages in the folder are not touched.
bool DeleteFolder(const std::string& user, const std::string& path, bool with_subfolders);

}  // namespace directory
