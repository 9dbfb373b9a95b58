/*
 * Turns state names, login states and directory entries into image numbers, colours and chooser
 * lists. State images and colours both come from one prefix match against a keyword table, while
 * colleague icons combine login state with the phone's busy flag. The chooser functions walk the
 * user's directory entries with a cursor and fill two parallel lists, so a selected row's index
 * finds its stored value.
 */
#include "client_presence/presence_choices.h"

#include "client_presence/presence_client.h"
#include "client_presence/presence_directory.h"

namespace {

struct PresenceKeyword {
  const char* keyword;
  int image;
  PresenceColour colour;
};
// "@WORK@HOME" comes before "@WORK": the first keyword that starts the name counts.
constexpr PresenceKeyword kPresenceKeywords[] = {
    {"@WORK@HOME", 5, 0xFFFFFF},   {"@WORK", 0, 0xD5FFFF},        {"@APPOINTMENT", 1, 0xC6CBE3},
    {"@PAUSE", 2, 0xBCECD5},       {"@HOLIDAY", 3, 0x97D4B3},     {"@HOME", 4, 0xBCF4FF},
    {"@BUSINESTRIP", 6, 0xFFFFFF}, {"@BE_RIGHT_BACK", 7, 0xFFFFFF},
};

}  // namespace

// A plain prefix test: "@WORK" gives image 0 without suffix, "@WORK.Desk" the same image with one.
// Free names get image 8 and, like an empty name, count as having a suffix and stay white.
PresenceStateClass ClassifyStateName(const std::string& name) {
  PresenceStateClass c;
  c.has_suffix = true;
  if (name.empty()) return c;  // image 9
  for (const auto& k : kPresenceKeywords) {
    const std::string keyword = k.keyword;
    if (name.compare(0, keyword.size(), keyword) == 0) {
      c.is_keyword = true;
      c.has_suffix = name.size() > keyword.size();
      c.image = k.image;
      c.colour = k.colour;
      return c;
    }
  }
  c.image = 8;
  return c;
}

int GetStateImageIndex(const std::string& name, bool* has_suffix) {
  const PresenceStateClass c = ClassifyStateName(name);
  if (has_suffix) *has_suffix = c.has_suffix;
  return c.image;
}

PresenceColour GetStateColour(const std::string& name) { return ClassifyStateName(name).colour; }

int GetPresenceStateImage(const ClientUserPresence* presence) {
  if (!presence) return 9;
  PresenceProperties::StateValue state;
  // The result is ignored because only the name matters here; if it stays empty, the image is 9.
  presence->GetProperties().GetState(2, true, state);
  return GetStateImageIndex(state.name);
}

int PresenceImageIndexOf(int login_state, bool phone_busy) {
  switch (login_state) {
    case kLoginOn: return phone_busy ? 3 : 0;
    case kLoginIdle: return phone_busy ? 6 : 5;
    case kLoginIdleLong: return phone_busy ? 8 : 7;
    case kLoginOff:
    case kLoginAppearOffline: return phone_busy ? 4 : 1;
    // No login state and no access land here, whatever the phone does.
    default: return 2;
  }
}

int GetPresenceImageIndex(const ClientUserPresence* presence) {
  // Null must be tested first, since the other tests dereference the pointer.
  if (!presence || presence->GetProperties().IsDead() || !presence->IsMonitoring()) return 2;
  return PresenceImageIndexOf(presence->GetProperties().GetLoginState(), presence->GetProperties().IsBusy1());
}

// The dots come on top of the limit: 51 characters become 53, while 50 stay as they are.
std::string CutPresenceCaption(const std::string& caption) {
  return caption.size() > 50 ? caption.substr(0, 50) + "..." : caption;
}

void FillProfileChoices(const std::string& user, PresenceChoices& out, const char* language) {
  out.captions.clear();
  out.values.clear();
  T_CORREL cursor;
  std::string key, caption, comment;
  while (NextProfile(user, key, &caption, cursor, language)) {
    // Joined before the cut, so name and comment share the 50 characters.
    if (ReadProfileField(user, key, "COMMENT", comment, 4097) && !comment.empty()) caption += ", " + comment;
    out.values.push_back(key);
    out.captions.push_back(CutPresenceCaption(caption));
  }
}

// Group n, counted from 0, fills rows 2+2n and 3+2n; both lists must grow together.
void FillBusyChoices(const std::string& user, PresenceChoices& out, const BusyChoiceTexts& texts) {
  out.captions = {texts.not_busy, texts.busy_for_everyone};
  out.values = {"<NO>", "<YES>"};
  T_CORREL cursor;
  std::string key, name;
  while (NextPresenceGroup(user, key, &name, cursor)) {
    out.values.push_back(key);
    out.captions.push_back(texts.do_not_disturb_for + " " + name);
    out.values.push_back("not:" + key);
    out.captions.push_back(texts.not_busy_for + " " + name);
  }
}
