// The request texts the agent panel sends to the server's ACD ("ZVK:ACD") and telephony
// ("ZVK:CTI") services, and the agent state names.
//
// Every builder refuses (gives nothing) a value that would change the text's parameters: a
// double quote in any value, a blank in a value written without quotes, or a result longer than
// the 511 characters a transaction query holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agentpanel {

inline constexpr char kAcdAddress[] = "ZVK:ACD";
inline constexpr char kCtiAddress[] = "ZVK:CTI";
inline constexpr std::size_t kAcdRequestMax = 511;

// The variables requested with every MONAGENT registration, in request order.
inline constexpr char kMonitorVarView[] =
    "&SCEA&LCEA&NWC&NLWT&NCEP&LAID&NSFV&NSFF&NSFE&NWS&AWT&SCID&SCEI&NACA&SRDI";

// Agent states: 0 none, 1 INACTIVE ... 7 DEVERROR, 8..16 USERDEF1..USERDEF9, 17 USERDEF0.
inline constexpr int kAgentStateNone = 0;
inline constexpr int kAgentStateInactive = 1;
inline constexpr int kAgentStateLogout = 2;
inline constexpr int kAgentStateLogin = 3;
inline constexpr int kAgentStateReady = 4;
inline constexpr int kAgentStateBreak = 5;
inline constexpr int kAgentStateWorkNotReady = 6;
inline constexpr int kAgentStateDevError = 7;
inline constexpr int kAgentStateUserDefFirst = 8;
inline constexpr int kAgentStateUserDefLast = 17;

// The state number of a STATE= value (any case); 0 for an unknown name.
int AgentStateFromName(std::string_view name);
// The STATE= name of a state number 1..17; empty otherwise.
std::string AgentStateName(int state);

enum class CampaignOutcome { kReady, kFailed };

// The seven schedule numbers: century, year in century, month, day, hour, minute, second.
using CampaignSchedule = std::array<int, 7>;

namespace acd_request {

std::optional<std::string> AgentState(std::string_view user, std::string_view state_name);
std::optional<std::string> AgentMessages(std::string_view user, bool messages_on);
// campaigns_on: "OFF"; otherwise "ONPOWER" with power dialling, else "ON".
std::optional<std::string> AgentCampaigns(std::string_view user, bool campaigns_on,
                                          bool power_dial);
std::optional<std::string> AgentDevice(std::string_view user, std::string_view device);
std::optional<std::string> AgentLogoutOther(std::string_view other_agent);
std::optional<std::string> MonitorOn(std::string_view user, std::string_view reply,
                                     std::string_view var_view = kMonitorVarView);
std::optional<std::string> MonitorOff(std::string_view user, std::string_view reply);
std::optional<std::string> CampaignRegister(std::string_view user, std::string_view reply);
std::optional<std::string> CampaignUnregister(std::string_view user, std::string_view reply);
std::optional<std::string> UrlRegister(std::string_view user, std::string_view reply);
std::optional<std::string> UrlUnregister(std::string_view user, std::string_view reply);
std::optional<std::string> CampaignQuery(std::string_view user, std::string_view reply);
// status: the chosen status text, or none.
std::optional<std::string> CampaignItemDone(std::string_view campaign, std::string_view item,
                                            CampaignOutcome outcome, std::string_view user,
                                            std::optional<std::string_view> status);
std::optional<std::string> CampaignReschedule(std::string_view campaign, std::string_view item,
                                              const CampaignSchedule& schedule);
// class_index: 1-based.
std::optional<std::string> CallClass(std::int32_t call_id, int class_index);
std::string QueryCapabilities();
// Goes to kCtiAddress.
std::optional<std::string> PhoneCall(std::string_view caller, std::string_view callee);

}  // namespace acd_request
}  // namespace agentpanel
