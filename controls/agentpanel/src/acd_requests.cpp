/*
 * Builds the text requests the panel sends to the server and maps agent states between their names
 * and numbers. Builders that carry text values hand a list of pieces to AcdCompose, which checks
 * the values, adds quotes where asked and enforces the length limit. A result of nullopt means
 * that the request could not be formed, so the caller has to test it before sending. Nothing is
 * kept between calls.
 */
#include "agentpanel/acd_requests.h"

#include <initializer_list>

#include "agentpanel/transaction_parser.h"

namespace agentpanel {

namespace {

// The position fixes the number: a state is its index plus one, so READY at index 3 is state 4 and
// USERDEF0 at the end is 17. Inserting or moving a name would shift the numbers used by both
// lookups below.
constexpr std::array<std::string_view, 17> kAcdStateNames = {
    "INACTIVE", "LOGOUT",   "LOGIN",    "READY",    "BREAK",    "WORKNOTREADY",
    "DEVERROR", "USERDEF1", "USERDEF2", "USERDEF3", "USERDEF4", "USERDEF5",
    "USERDEF6", "USERDEF7", "USERDEF8", "USERDEF9", "USERDEF0"};

// One piece of a request: literal text, a value in double quotes, or a bare value.
struct AcdRequestPart {
  // The kind decides checking as well as output: a kLiteral piece is copied unchecked, so it must
  // be text that the code itself produced.
  enum Kind { kLiteral, kQuoted, kBare } kind;
  // A view, not a copy: the text behind it has to live until AcdCompose has returned.
  std::string_view text;
};

// The request text has no escaping, so a double quote inside a value would end it early. Such a
// value is refused, not altered. An empty value passes.
bool AcdValueIsSafe(std::string_view value, bool quoted) {
  for (char c : value) {
    if (c == '"' || c == '\0' || c == '\r' || c == '\n') return false;
    // A bare value has nothing to hold it together, so a space would split it: A B after REPLY=
    // would read as REPLY=A and a separate word.
    if (!quoted && c == ' ') return false;
  }
  return true;
}

std::optional<std::string> AcdCompose(std::initializer_list<AcdRequestPart> parts) {
  std::string out;
  for (const AcdRequestPart& p : parts) {
    if (p.kind != AcdRequestPart::kLiteral && !AcdValueIsSafe(p.text, p.kind == AcdRequestPart::kQuoted))
      return std::nullopt;
    if (p.kind == AcdRequestPart::kQuoted) out += '"';
    out += p.text;
    if (p.kind == AcdRequestPart::kQuoted) out += '"';
  }
  // The limit covers the finished text, with keywords and quotes; a text of exactly kAcdRequestMax
  // characters still passes.
  if (out.size() > kAcdRequestMax) return std::nullopt;
  return out;
}

AcdRequestPart Lit(std::string_view t) { return {AcdRequestPart::kLiteral, t}; }
AcdRequestPart Quoted(std::string_view t) { return {AcdRequestPart::kQuoted, t}; }
AcdRequestPart Bare(std::string_view t) { return {AcdRequestPart::kBare, t}; }

// Common shape of the requests with a reply address: CAMPREG, ann, R1 and " OFF" give CAMPREG
// USER="ann" REPLY=R1 OFF. The tail must bring its own leading space.
std::optional<std::string> AcdUserReply(std::string_view keyword, std::string_view user,
                                        std::string_view reply, std::string_view tail) {
  return AcdCompose({Lit(keyword), Lit(" USER="), Quoted(user), Lit(" REPLY="), Bare(reply),
                     Lit(tail)});
}

}  // namespace

// Ignores case; an unknown or empty name gives kAgentStateNone.
int AgentStateFromName(std::string_view name) {
  for (std::size_t i = 0; i < kAcdStateNames.size(); ++i) {
    if (AcdEqualNoCase(name, kAcdStateNames[i])) return static_cast<int>(i) + 1;
  }
  return kAgentStateNone;
}

// Gives an empty string for a number outside 1 to 17, which SendState uses to recognise a state it
// cannot request.
std::string AgentStateName(int state) {
  if (state < 1 || state > static_cast<int>(kAcdStateNames.size())) return {};
  return std::string(kAcdStateNames[state - 1]);
}

namespace acd_request {

std::optional<std::string> AgentState(std::string_view user, std::string_view state_name) {
  return AcdCompose({Lit("AGENT USER="), Quoted(user), Lit(" STATE="), Bare(state_name)});
}

// The flag is the present state, not the wanted one: messages that are on produce OFF, and the
// reverse.
std::optional<std::string> AgentMessages(std::string_view user, bool messages_on) {
  return AcdCompose(
      {Lit("AGENT USER="), Quoted(user), Lit(" OFSTATE="), Lit(messages_on ? "OFF" : "ON")});
}

std::optional<std::string> AgentCampaigns(std::string_view user, bool campaigns_on,
                                          bool power_dial) {
  // Also a toggle on the present state; power_dial only matters when campaigns are being switched
  // on.
  const std::string_view v = campaigns_on ? "OFF" : (power_dial ? "ONPOWER" : "ON");
  return AcdCompose({Lit("AGENT USER="), Quoted(user), Lit(" CAMPSTATE="), Lit(v)});
}

std::optional<std::string> AgentDevice(std::string_view user, std::string_view device) {
  return AcdCompose({Lit("AGENT USER="), Quoted(user), Lit(" DEVICE="), Quoted(device)});
}

std::optional<std::string> AgentLogoutOther(std::string_view other_agent) {
  return AcdCompose({Lit("AGENT USER="), Quoted(other_agent), Lit(" STATE=LOGOUT")});
}

std::optional<std::string> MonitorOn(std::string_view user, std::string_view reply,
                                     std::string_view var_view) {
  return AcdCompose({Lit("MONAGENT USER="), Quoted(user), Lit(" REPLY="), Bare(reply),
                     Lit(" VARVIEW="), Bare(var_view), Lit(" VARPOLL=2")});
}

std::optional<std::string> MonitorOff(std::string_view user, std::string_view reply) {
  return AcdUserReply("MONAGENT", user, reply, " OFF");
}

std::optional<std::string> CampaignRegister(std::string_view user, std::string_view reply) {
  return AcdUserReply("CAMPREG", user, reply, " LOGOUT");
}

std::optional<std::string> CampaignUnregister(std::string_view user, std::string_view reply) {
  return AcdUserReply("CAMPREG", user, reply, " OFF");
}

std::optional<std::string> UrlRegister(std::string_view user, std::string_view reply) {
  return AcdUserReply("FORURL", user, reply, "");
}

std::optional<std::string> UrlUnregister(std::string_view user, std::string_view reply) {
  return AcdUserReply("FORURL", user, reply, " OFF");
}

std::optional<std::string> CampaignQuery(std::string_view user, std::string_view reply) {
  return AcdUserReply("CAMPQUERY", user, reply, "");
}

std::optional<std::string> CampaignItemDone(std::string_view campaign, std::string_view item,
                                            CampaignOutcome outcome, std::string_view user,
                                            std::optional<std::string_view> status) {
  const std::string_view state = outcome == CampaignOutcome::kReady ? "READY" : "FAILED";
  auto text = AcdCompose({Lit("CAMPSTATE CAMPAIGN="), Quoted(campaign), Lit(" ITEM="), Bare(item),
                          Lit(" STATE="), Lit(state), Lit(" USER="), Quoted(user)});
  if (!text || !status) return text;
  auto tail = AcdCompose({Lit(" STATUS="), Quoted(*status)});
  // Each half passed the limit on its own, but their sum can still exceed it, so the joined length
  // is checked again.
  if (!tail || text->size() + tail->size() > kAcdRequestMax) return std::nullopt;
  return *text + *tail;
}

std::optional<std::string> CampaignReschedule(std::string_view campaign, std::string_view item,
                                              const CampaignSchedule& schedule) {
  // The list is made of integers and commas only, so it can go in as a literal. Numbers are not
  // padded: 20, 24, 5 become 20,24,5.
  std::string numbers;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    if (i) numbers += ',';
    numbers += std::to_string(schedule[i]);
  }
  return AcdCompose({Lit("CAMPSTATE CAMPAIGN="), Quoted(campaign), Lit(" ITEM="), Quoted(item),
                     Lit(" STATE=SCHEDULED SCHEDULE="), Lit(numbers)});
}

// Takes integers only and so does not return nullopt; class index 3 is sent as CLASS=CALLCLASS3.
std::optional<std::string> CallClass(std::int32_t call_id, int class_index) {
  return "CALLCLASS ID=" + std::to_string(call_id) + " CLASS=CALLCLASS" +
         std::to_string(class_index);
}

std::string QueryCapabilities() { return "QUERY CAPABILITIES"; }

std::optional<std::string> PhoneCall(std::string_view caller, std::string_view callee) {
  return AcdCompose({Lit("PHONECALL CALLER="), Bare(caller), Lit(" CALLEE="), Bare(callee),
                     Lit(" OPTIONS=USESPEAKER")});
}

}  // namespace acd_request
}  // namespace agentpanel
