// The message-list items of the views, built from the journal record maps, and the short preview
// texts of the autopreview: a cache of the 40 most recent and the MidText section of the per-user
// settings file. Used on the user-interface thread; every map access takes the map's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "directory/journal_record.h"
#include "foundation/smi_date.h"

// One item of a message list: where its record comes from (41 inbox, 42 outbox, 43 the server
// journal), the message id, whether it is a pending send job, the inbox folder as text, and the
// one sort value of the view's sort column.
class CFileObject {
 public:
  using SortValue = std::variant<std::monostate, std::string, std::uint32_t, SmiDate>;

  CFileObject(std::uint32_t kind, std::uint32_t mid, int pending, std::string folder = {});

  std::uint32_t Kind() const { return kind_; }
  std::uint32_t Mid() const { return mid_; }
  bool Pending() const { return pending_ != 0; }
  const std::string& Folder() const { return folder_; }
  const SortValue& Sort() const { return sort_; }
  void SetSort(SortValue value) { sort_ = std::move(value); }

 private:
  std::uint32_t kind_;
  std::uint32_t mid_;
  int pending_;
  std::string folder_;
  SortValue sort_;
};

namespace mailbox {

inline constexpr std::uint32_t kFilterUnread = 0x2000;
inline constexpr std::uint32_t kFilterFlagged = 0x4000;

// The journal walk of the journal view: the entry after (folder, message id) of the user's
// journal, false at the end. Null restores the default, the journal walk request
// (JournalNextEntry).
using JournalWalker = std::function<bool(const std::string& userAddress, int walkKind, std::uint32_t folder,
                                         std::uint32_t mid, directory::JRNREC& entry, std::uint16_t box)>;
void SetJournalWalker(JournalWalker walker);

// Fills `items` (emptied first) for a list kind: 7 an inbox folder, 8/63/64 the outbox lists (64
// with the pending send jobs after), 9 the messages of one contact (`contact` is its user id), 28
// the journal view. `sortColumn` -1: no sort values.
void FillMidList(int listKind, std::uint32_t folder, int sortColumn, std::vector<std::unique_ptr<CFileObject>>& items,
                 const std::string& contact, std::uint32_t filterFlags);
// The sort value of a record for a column, of the column's sort class.
CFileObject::SortValue SortValueOf(const directory::JRNREC& record, int sortColumn);

// Opens a message for the preview: a send document of the inbox entry in view mode 3 that frees
// itself, with `fetch` asking the server for the document first. The main frame installs it;
// without one nothing is opened.
using PreviewOpener = std::function<void(std::uint32_t mid, bool fetch)>;
void SetPreviewOpener(PreviewOpener opener);

// Content types of the autopreview.
inline constexpr int kPreviewText = 4;
inline constexpr int kPreviewFax = 16;
inline constexpr int kPreviewVoice = 64;
inline constexpr int kPreviewOther = 0x40000;

// The preview text of a message and its place in the cache; the content type, 0 when there is
// nothing to show yet (the message is then opened or fetched for the preview once).
int GetAutopreviewText(std::uint32_t mid, std::string& text, int& index);
// Writes the MidText value of a message from its content file and its document format; the
// inbox map's copy remembers the content type. False when the settings file cannot be written.
bool StoreMidText(const std::string& contentFile, std::uint32_t mid, std::uint32_t format);
// The MidText value StoreMidText writes for a file's content and format.
std::string MidTextValue(const std::string& contentFile, std::uint32_t format);
// Empties the autopreview cache (tests, logout).
void ClearAutopreviewCache();

}  // namespace mailbox
