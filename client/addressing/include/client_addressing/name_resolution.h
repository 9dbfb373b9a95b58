#pragma once
// Turning the text of an addressing line into server addresses, entry by entry, against the
// directory seen through a narrow interface (the session supplies the real one).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_addressing/entry_syntax.h"

namespace veldra::addressing {

// One directory user (or a user id) as resolution sees it: its id and its field values.
struct DirectoryUser {
  std::string id;
  std::map<std::string, std::string> values;  // field name (NAME, SMTP, PREFERRED, ...) -> value

  const std::string* Value(std::string_view key) const;
};

enum class GroupKind { CorrelGroup, PrivateGroup, DistributionList };

// Message numbers resolution shows (caption "Error").
enum ResolutionMessage : int {
  kMsgServiceOnServerAddress = 9034,  // "Do not specify any additional service ..."
  kMsgGroupMissing = 9046,            // "Group '%s' in the recipient address does not exist."
  kMsgShortIdMissing = 9073,          // "Could not find short-ID '%s'"
  kMsgUserIdNoAddress = 9113,         // "User ID '%s' has no valid address in the database."
  kMsgNameNoAddress = 9114,           // "Name '%s' has no valid address in the database."
};

// What resolution asks of the directory and the session.
class ResolutionDirectory {
 public:
  virtual ~ResolutionDirectory() = default;
  // The user a display name denotes; `ask` lets the user choose among several matches.
  virtual std::optional<DirectoryUser> FindByName(std::string_view name, bool ask) = 0;
  // The USER object of the correl database with this id.
  virtual std::optional<DirectoryUser> FindUserId(std::string_view id) = 0;
  // The id of the session's group or list with this display name (case ignored).
  virtual std::optional<std::string> FindGroup(std::string_view name, GroupKind kind) = 0;
  // Whether the session node's directory registers the system as a node ("NODE_" + system).
  virtual bool IsRegisteredNode(std::string_view system) = 0;
  // Whether the field holds telephone numbers (its values are normalised in addresses).
  virtual bool IsNumberField(std::string_view key) = 0;
  // The internal number form for the logged-in user.
  virtual std::string NormalizeNumber(std::string_view number) = 0;
  // The directory user whose number field holds this normalised number, if any.
  virtual std::optional<DirectoryUser> UserOfNumber(std::string_view normalized) = 0;
  virtual std::string SessionNode() = 0;
  // Shows one message with its argument texts filled in.
  virtual void ShowMessage(int id, const std::vector<std::string>& arguments) = 0;
};

// How the addressing control that owns the text is configured.
struct ResolutionOptions {
  bool showMessages = false;
  bool askOnAmbiguity = false;
  bool phoneMode = false;
  bool preferSms = false;
  ComposeKind compose = ComposeKind::Other;
};

// The outputs of one call; every vector holds one element per resolved entry (the e-mail and
// name vectors per directory user or SMTP entry).
struct ResolutionResult {
  bool ok = false;  // every entry resolved
  std::vector<std::string> addresses;
  std::vector<std::string> displayTexts;
  std::vector<int> kinds;  // 0 as the directory knows it, 1 chosen explicitly, 2 not determined
  std::vector<std::string> emailAddresses;
  std::vector<std::string> names;
  std::string lastName;
  bool internalOnly = true;  // every entry is a directory user who can log in
};

// Resolves every entry of the line; the first entry that cannot be resolved ends the call
// (after at most one message) and the outputs keep what the earlier entries produced.
ResolutionResult ResolveNames(std::string_view line, ResolutionDirectory& directory,
                              const ResolutionOptions& options);

// The preferred service of a user: in phone mode the first phone service it has a value for;
// otherwise its explicit PREFERRED value (SMS in place of FAXG3 when SMS is preferred).
std::optional<std::string> PreferredService(const DirectoryUser& user, bool phoneMode,
                                            bool preferSms);

}  // namespace veldra::addressing
