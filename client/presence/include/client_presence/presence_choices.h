// Presence data as pictures and choices, without the image lists themselves: the image index and
// background colour of a state name (predefined states begin with an "@" keyword), the icon index
// of a colleague's combined login and phone state, and the entries of the profile and busy
// choosers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ClientUserPresence;

using PresenceColour = std::uint32_t;  // 0x00BBGGRR

struct PresenceStateClass {
  bool has_suffix = false;
  bool is_keyword = false;
  PresenceColour colour = 0xFFFFFF;
  int image = 9;
};
PresenceStateClass ClassifyStateName(const std::string& name);
int GetStateImageIndex(const std::string& name, bool* has_suffix = nullptr);
PresenceColour GetStateColour(const std::string& name);
// The image of the presence's current PR_STATE name (local time); 9 without a presence.
int GetPresenceStateImage(const ClientUserPresence* presence);
// Login state x phone busy; 2 without a presence, for a dead one or one not monitored.
int GetPresenceImageIndex(const ClientUserPresence* presence);
int PresenceImageIndexOf(int login_state, bool phone_busy);

struct PresenceChoices {
  std::vector<std::string> captions;
  std::vector<std::string> values;
};
// The user's profiles: value = key, caption = display name [+ ", " + comment], cut to 50 + "...".
void FillProfileChoices(const std::string& user, PresenceChoices& out, const char* language);
// "<NO>", "<YES>", then per presence group its key and "not:" + key. `texts` supplies the string
// table's captions 17017, 17018, 17146 and 17016 in that order.
struct BusyChoiceTexts {
  std::string not_busy = "Not busy";
  std::string busy_for_everyone = "Busy for everyone";
  std::string do_not_disturb_for = "'Do Not Disturb' for ";
  std::string not_busy_for = "Not busy for ";
};
void FillBusyChoices(const std::string& user, PresenceChoices& out, const BusyChoiceTexts& texts = {});
// Cuts a caption longer than 50 characters to 50 and appends "...".
std::string CutPresenceCaption(const std::string& caption);
