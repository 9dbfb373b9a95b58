// The settings sheet's values (Configure): read from the panel, its store and the user's
// directory record; applied on OK.
#include <cstddef>
#include <iterator>
#include <string>

#include "agentpanel/acd_requests.h"
#include "agentpanel/agent_panel.h"
#include "agentpanel/panel_texts.h"
#include "agentpanel/tpx_events.h"

namespace agentpanel {

namespace {

constexpr int kTextWrapUpRange = 1023;
constexpr int kTextCtiNumber = 1008;
constexpr int kWrapUpSecondsMax = 300;

// The directory fields of the ACD page's boxes, in the page's order.
constexpr const char* kConfigurationFields[] = {"ACD_DISPLAY", "ACD_AUTOANSWER", "ACD_POWERDIAL",
                                                "ACD_URLSUPPORT", "ACD_URLSTDWEB"};

// The order here must match kConfigurationFields, since one index selects both the directory field
// and the box. The pointer leads into the page passed in, so the same table serves reading and
// writing. The index is not checked; callers loop over the field list.
bool* ConfigurationBox(AgentAcdPage& page, std::size_t i) {
  bool* boxes[] = {&page.display, &page.auto_answer, &page.power_dial, &page.url_support,
                   &page.url_std_web};
  return boxes[i];
}

}  // namespace

// Fills the general page from the settings, except the start with Windows, which is asked for
// separately. The ACD page stays unset when the client cannot be started, and ApplyConfiguration
// then skips everything that belongs to it.
AgentConfiguration CQueueAgentDlg::ReadConfiguration() {
  AgentConfiguration c;
  AgentGeneralPage& g = c.general;
  g.always_on_top = settings_.always_on_top;
  g.start_with_windows = AgentStartsWithWindows();
  g.auto_login = settings_.auto_login;
  g.auto_logout = settings_.auto_logout;
  g.auto_page_flip = settings_.auto_page_flip;
  g.confirm_close = settings_.confirm_close;
  g.show_auto_wrap_up = settings_.show_auto_wrap_up;
  g.transparent_auto_wrap_up = settings_.transparent_auto_wrap_up;
  g.auto_show_icon = settings_.auto_show_icon;

  if (!tpx_.Started()) tpx_.Start(0, "");
  if (!tpx_.Started()) return c;
  AgentAcdPage a;
  const std::string& user = tpx_.UserName();
  a.phone = phone_.empty() ? std::string() : tpx_.DisplayNumber(phone_);
  if (auto cti = tpx_.ReadUserAttribute(user, "PHONE"))
    a.cti_text = AgentTextFormat(AgentText(kTextCtiNumber), {tpx_.DisplayNumber(*cti)});
  a.wrap_up_seconds = wrap_up_seconds_;
  // A box is ticked only when its field holds exactly X; a missing field reads as not ticked.
  for (std::size_t i = 0; i < std::size(kConfigurationFields); ++i)
    *ConfigurationBox(a, i) = tpx_.ReadUserAttribute(user, kConfigurationFields[i]).value_or("") == "X";
  a.prompt_profile = tpx_.PromptFlag();
  a.profile = tpx_.Profile();
  a.profiles = tpx_.StoredProfiles();
  a.privileged = tpx_.HasPrivilege("SYS_ADVUSER") || tpx_.HasPrivilege("SYS_SUPERVISOR");
  a.roaming = tpx_.ReadParameter("ACDPARA", "GLOBAL", "ROAMING_AGENTS").value_or("") == "2";
  c.acd = a;
  return c;
}

// Both checks run before anything is changed, so a false result leaves the settings and the
// directory as they were.
bool CQueueAgentDlg::ApplyConfiguration(const AgentConfiguration& c,
                                        const std::string& module_path) {
  if (c.acd) {
    const AgentAcdPage& a = *c.acd;
    // Only a privileged user's wrap-up time is stored further down, so only that one is checked; 0
    // and 300 are both accepted.
    if (a.privileged && (a.wrap_up_seconds < 0 || a.wrap_up_seconds > kWrapUpSecondsMax)) {
      view_.MessageBox(kTextWrapUpRange, AgentText(kTextWrapUpRange), AgentMessageIcon::kWarning);
      return false;
    }
    if (a.phone.empty()) {
      const int id = a.privileged || a.roaming ? 1003 : 1020;
      view_.MessageBox(id, AgentText(id), AgentMessageIcon::kWarning);
      return false;
    }
  }
  const AgentGeneralPage& g = c.general;
  settings_.always_on_top = g.always_on_top;
  settings_.auto_login = g.auto_login;
  settings_.auto_logout = g.auto_logout;
  settings_.auto_page_flip = g.auto_page_flip;
  settings_.confirm_close = g.confirm_close;
  settings_.show_auto_wrap_up = g.show_auto_wrap_up;
  settings_.transparent_auto_wrap_up = g.transparent_auto_wrap_up;
  settings_.auto_show_icon = g.auto_show_icon;
  WriteAgentPanelNumber("TransparentAutoWrapUp", g.transparent_auto_wrap_up ? 1 : 0);
  if (!SetAgentStartsWithWindows(g.start_with_windows, module_path))
    tpx_.Log("the start with Windows could not be changed");

  if (c.acd) {
    const AgentAcdPage& a = *c.acd;
    const std::string& user = tpx_.UserName();
    tpx_.SetPromptFlag(a.prompt_profile);
    if (a.privileged) {
      wrap_up_seconds_ = a.wrap_up_seconds;
      tpx_.WriteUserAttribute(user, "ACD_BRAFTERCALL", std::to_string(a.wrap_up_seconds));
      // ConfigurationBox needs a page it may modify, and the one passed in is const, hence the
      // copy.
      AgentAcdPage boxes = a;
      for (std::size_t i = 0; i < std::size(kConfigurationFields); ++i)
        tpx_.WriteUserAttribute(user, kConfigurationFields[i],
                                *ConfigurationBox(boxes, i) ? "X" : "");
      // The new value is passed along, so RegisterUrl need not read back the attribute written
      // just above. With the box cleared it withdraws an existing registration.
      RegisterUrl(a.url_support, a.url_support ? 1 : 0);
    }
    if (a.privileged || a.roaming)
      Send(acd_request::AgentDevice(user, tpx_.NormalizeNumber(a.phone)));
    const bool logged_in = tpx_.ClientState() == 2;
    // A changed profile needs a new connection: ResetConnection logs out, the profile is set only
    // once the client is no longer logged in, and then Login runs. If no profile was set before,
    // the other branch is taken.
    if (!tpx_.Profile().empty() && tpx_.Profile() != a.profile) {
      ResetConnection();
      if (tpx_.ClientState() != 2) tpx_.SetProfile(a.profile);
      tpx_.Login();
    } else {
      if (!logged_in) tpx_.SetProfile(a.profile);
      // Starts the panel's animation, which runs until OnOwnDatabaseSynced clears the flag.
      synchronising_ = true;
      tpx_.StartDbSync();
    }
  }
  Refresh();
  return true;
}

}  // namespace agentpanel
