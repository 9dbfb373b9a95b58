// The ACD peer of the test server. Texts are read with the agent panel's own parser so that both
// sides agree on quoting; the replies follow the formats the panel evaluates.
#include "testing_server/acd_service.h"

#include <algorithm>
#include <cstdlib>

#include <sstream>

#include "testing_server/acd_var_block.h"

#include "agentpanel/transaction_parser.h"

namespace testing_server {

namespace {

// Tag of the extra object that carries a variable block; PushText adds it only when the block is
// not empty.
constexpr std::uint32_t kAcdAttachmentTag = 41;

std::string AcdParam(const agentpanel::CTransactionParser& p, const char* name) {
  return p.GetValue(name);
}

}  // namespace

// Keeps a plain pointer to the server and registers handlers that capture this object, so each
// must outlive its use by the other. The verbs share one handler, and Handle tells them apart.
void AcdService::Serve(MessagingServer& server) {
  server_ = &server;
  for (const char* verb : {"QUERY", "AGENT", "MONAGENT", "CAMPREG", "FORURL", "CAMPQUERY",
                           "CAMPSTATE", "CALLCLASS", "PHONECALL"}) {
    server.SetTransactionHandler(verb, [this](const TransactionRequest& r) {
      TransactionReply reply = Handle(r);
      // Runs after Handle has returned and let go of lock_, which the calls below take themselves.
      // The items are handed to the server before the reply to the CAMPQUERY is.
      if (r.verb == "CAMPQUERY") ResendCampaignItems(r.query);
      return reply;
    });
  }
}

// Parses the query again to find the user. The loop runs over the copy that CampaignItems returns,
// so lock_ is free during each push; a user without a monitor gets nothing.
void AcdService::ResendCampaignItems(const std::string& query) {
  agentpanel::CTransactionParser p("CAMPQUERY");
  p.Match(query);
  const std::string user = AcdParam(p, "USER");
  for (const CampaignItem& item : CampaignItems(user)) PushText(user, CampaignGetText(user, item));
}

void AcdService::SetCapabilities(bool supported) {
  std::lock_guard g(lock_);
  capabilities_ = supported;
}

// Sets both directions of the assignment: phone_owner_ lets Handle refuse the device to another
// agent, and the agent's entry, created if needed, reports it in status texts.
void AcdService::SetPhoneOwner(const std::string& device, const std::string& agent) {
  std::lock_guard g(lock_);
  phone_owner_[device] = agentpanel::AcdUpper(agent);
  agents_[agentpanel::AcdUpper(agent)].device = device;
}

// Stores the state as given, whereas an AGENT request upper-cases it first.
void AcdService::SetAgentState(const std::string& user, const std::string& state,
                               bool after_call) {
  std::lock_guard g(lock_);
  Agent& a = agents_[agentpanel::AcdUpper(user)];
  a.state = state;
  a.after_call = after_call;
}

// Returns a copy, so the caller needs no lock. Looking up an unknown user does not create an
// entry, unlike the requests in Handle.
std::optional<AcdService::Agent> AcdService::FindAgent(const std::string& user) const {
  std::lock_guard g(lock_);
  auto it = agents_.find(agentpanel::AcdUpper(user));
  if (it == agents_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> AcdService::Requests() const {
  std::lock_guard g(lock_);
  return requests_;
}

// Takes no lock itself: the caller holds lock_, because the agent is passed as a reference into
// agents_.
std::string AcdService::MonitorText(const std::string& user, const Agent& a,
                                    const std::string& cause) const {
  std::string text = "MONAGENTSTATUS USER=\"" + user + "\" CAUSE=" + cause + " DEVICE=\"" +
                     a.device + "\" STATE=" + a.state + " OFSTATE=" + a.messages +
                     " CAMPSTATE=" + a.campaigns;
  if (a.after_call) text += " -BAC ";
  return text;
}

// Holds lock_ from start to end, so it must not call the push methods, which lock it again. The
// order is: log the request, answer QUERY, update the campaign lists, use up a scripted reply,
// then give the built-in answer.
TransactionReply AcdService::Handle(const TransactionRequest& r) {
  std::lock_guard g(lock_);
  requests_.push_back(r.query);
  const std::string& verb = r.verb;
  // QUERY returns before the scripted replies are looked at, so a script cannot change its answer;
  // SetCapabilities does.
  if (verb == "QUERY") return {capabilities_ ? 1u : 0u, r.query, std::nullopt};

  agentpanel::CTransactionParser p(verb);
  p.Match(r.query);
  const std::string user = agentpanel::AcdUpper(AcdParam(p, "USER"));
  // Stands before the scripted replies, so the lists change even when a script supplies the
  // answer.
  if (verb == "CAMPSTATE") {
    // An item reported done leaves its agent's list, whoever the agent is.
    const std::string item = AcdParam(p, "ITEM");
    const std::string campaign = AcdParam(p, "CAMPAIGN");
    for (auto& [agent, list] : items_) {
      // Both fields must match: item 5 of one campaign stays when item 5 of another is reported.
      std::erase_if(list, [&](const CampaignItem& i) {
        return i.item == item && i.campaign == campaign;
      });
    }
  }
  // Scripted texts are used first in, first out, one for each request. When the queue is empty the
  // built-in answer returns. A scripted AGENT or MONAGENT reply leaves the agent's entry as it
  // was.
  if (auto s = scripted_.find(verb); s != scripted_.end() && !s->second.empty()) {
    std::string text = s->second.front();
    s->second.erase(s->second.begin());
    return {1, text, std::nullopt};
  }
  if (verb == "AGENT") {
    if (user.empty()) return {1, "AGENT DESCRIPTION=ERROR ERRORSTR=\"no user\"", std::nullopt};
    Agent& a = agents_[user];
    const std::string device = AcdParam(p, "DEVICE");
    if (!device.empty()) {
      auto owner = phone_owner_.find(device);
      // An agent may name its own phone again. For another agent's phone the request ends here,
      // before device or state is changed.
      if (owner != phone_owner_.end() && owner->second != user) {
        return {1,
                "AGENT DESCRIPTION=ERROR ERRORSTR=\"Telephone '" + device +
                    "' already in use by agent '" + owner->second + "'\" DEVICE=" + device,
                std::nullopt};
      }
      phone_owner_[device] = user;
      a.device = device;
    }
    if (const std::string s = AcdParam(p, "STATE"); !s.empty()) {
      a.state = agentpanel::AcdUpper(s);
      // The device was handled first, so a request with both DEVICE and STATE=LOGOUT ends with the
      // phone free. Clearing the device keeps a second LOGOUT from releasing a phone that another
      // agent has taken since.
      if (a.state == "LOGOUT" && !a.device.empty()) {
        phone_owner_.erase(a.device);
        a.device.clear();
      }
    }
    // A missing parameter leaves the earlier value in place.
    if (const std::string s = AcdParam(p, "OFSTATE"); !s.empty()) a.messages = s;
    if (const std::string s = AcdParam(p, "CAMPSTATE"); !s.empty()) a.campaigns = s;
    return {1, "AGENT DESCRIPTION=OK", std::nullopt};
  }
  if (verb == "MONAGENT") {
    Agent& a = agents_[user];
    // Monitoring ends when no REPLY address is given or the query ends in OFF. PushText reads an
    // empty address as "not monitored".
    if (p.GetValue("REPLY").empty() || r.query.ends_with(" OFF")) {
      a.monitor_address.clear();
    } else {
      a.monitor_address = AcdParam(p, "REPLY");
      // Pushes go to the session the request came in on. A later MONAGENT replaces address and
      // session, so an agent has one monitor at a time.
      a.session = r.session;
    }
    std::string text = "MONAGENT STATE=" + a.state + " OFSTATE=" + a.messages +
                       " CAMPSTATE=" + a.campaigns;
    if (a.after_call) text += " -BAC ";
    return {1, text, std::nullopt};
  }
  if (verb == "CAMPSTATE")
    return {1, "CAMPSTATE STATE=" + AcdParam(p, "STATE") + " DESCRIPTION=OK", std::nullopt};
  // Without a script, CAMPREG, FORURL, CAMPQUERY, CALLCLASS and PHONECALL get this plain
  // confirmation.
  return {1, verb + " DESCRIPTION=OK", std::nullopt};
}

// Copies address and session under lock_ and sends after releasing it, so a slow send does not
// hold up requests. Returns false for an unknown or unmonitored user and before Serve was called.
bool AcdService::PushText(const std::string& user, const std::string& text,
                          const std::string& block) {
  std::string address;
  std::uint32_t session = 0;
  {
    std::lock_guard g(lock_);
    auto it = agents_.find(agentpanel::AcdUpper(user));
    if (it == agents_.end() || it->second.monitor_address.empty() || !server_) return false;
    address = it->second.monitor_address;
    session = it->second.session;
  }
  Message m = TransactionMessage("ZVK:" + server_->options().system_name + "/ACD", address, text);
  if (!block.empty()) m.objects.push_back(Object::Data(kAcdAttachmentTag, block));
  return server_->Send(session, std::move(m));
}

// Builds the text under lock_ and releases it before PushText, which locks again. The text names
// the user in capitals, as stored in agents_.
bool AcdService::PushMonitorStatus(const std::string& user, const std::string& cause,
                                   const std::string& block) {
  std::string text;
  {
    std::lock_guard g(lock_);
    auto it = agents_.find(agentpanel::AcdUpper(user));
    if (it == agents_.end()) return false;
    text = MonitorText(it->first, it->second, cause);
  }
  return PushText(user, text, block);
}

// Leaves out empty optional fields: user anna, campaign Spring and item 5 give CAMPGET USER="ANNA"
// CAMPAIGN="Spring" ITEM=5.
std::string AcdService::CampaignGetText(const std::string& user, const CampaignItem& item) {
  std::string text = "CAMPGET USER=\"" + agentpanel::AcdUpper(user) + "\" CAMPAIGN=\"" +
                     item.campaign + "\" ITEM=" + item.item;
  if (!item.comment.empty()) text += " COMMENT=\"" + item.comment + "\"";
  if (!item.mode.empty()) text += " MODE=" + item.mode;
  if (!item.schedule.empty()) text += " SCHEDULE=" + item.schedule;
  return text;
}

// The item is listed before it is sent and stays listed if the push fails, so a later CAMPQUERY
// sends it again. Pushing the same item twice lists it twice.
bool AcdService::PushCampaignItem(const std::string& user, const CampaignItem& item) {
  {
    std::lock_guard g(lock_);
    items_[agentpanel::AcdUpper(user)].push_back(item);
  }
  return PushText(user, CampaignGetText(user, item));
}

// Removes the first entry with this item number, whatever its campaign. The message goes out even
// when nothing was found.
bool AcdService::PushCampaignGone(const std::string& user, const std::string& item) {
  {
    std::lock_guard g(lock_);
    auto& list = items_[agentpanel::AcdUpper(user)];
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const CampaignItem& i) { return i.item == item; });
    if (it != list.end()) list.erase(it);
  }
  return PushText(user, "CAMPCHN USER=\"" + agentpanel::AcdUpper(user) + "\" ITEM=" + item);
}

std::vector<AcdService::CampaignItem> AcdService::CampaignItems(const std::string& user) const {
  std::lock_guard g(lock_);
  auto it = items_.find(agentpanel::AcdUpper(user));
  return it == items_.end() ? std::vector<CampaignItem>{} : it->second;
}

// The verb must be in capitals, because the server upper-cases a request's verb before Handle
// looks it up here.
void AcdService::ScriptReply(const std::string& verb, const std::string& text) {
  std::lock_guard g(lock_);
  scripted_[verb].push_back(text);
}

namespace {

// The monitored variables a script line may set: number in the monitor set and kind.
struct AcdScriptVar {
  const char* name;
  int number;
  char kind;  // n number, t text, l list, p pair
};
constexpr AcdScriptVar kAcdScriptVars[] = {
    {"SCEA", 7, 't'},  {"LAID", 16, 'l'}, {"LCEA", 17, 'l'}, {"NLWT", 18, 'n'},
    {"NWC", 19, 'n'},  {"NCEP", 20, 'n'}, {"NSFV", 21, 'n'}, {"NSFF", 22, 'n'},
    {"NSFE", 23, 'n'}, {"NWS", 24, 'n'},  {"AWT", 25, 'p'},  {"NACA", 28, 'n'},
    {"SRDI", 29, 't'}};

// Reads name=value pairs up to the end of the line: "NWC=3 LAID=a;b" gives number 19 the value 3
// and list 16 the elements a and b. Blanks end a pair, so values cannot hold them. On false,
// earlier pairs are already in the block and the caller must drop it.
bool AcdScriptBlock(std::istream& in, AcdVarBlock& block) {
  std::string pair;
  while (in >> pair) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = pair.substr(0, eq);
    const std::string value = pair.substr(eq + 1);
    const AcdScriptVar* var = nullptr;
    for (const AcdScriptVar& v : kAcdScriptVars)
      if (name == v.name) var = &v;
    if (!var) return false;
    switch (var->kind) {
      case 'n': block.Number(var->number, std::atoi(value.c_str())); break;
      // The script sets only the second number of a pair; the first is 0.
      case 'p': block.Pair(var->number, 0, std::atoi(value.c_str())); break;
      case 't': block.Text(var->number, value); break;
      default: {
        std::vector<std::string> items;
        std::istringstream parts(value);
        // An empty value gives no elements, and "a;;b" gives three, the middle one empty.
        for (std::string e; std::getline(parts, e, ';');) items.push_back(e);
        block.List(var->number, items);
      }
    }
  }
  return true;
}

}  // namespace

// Takes one line of the form "command user arguments". False means an unknown command, a missing
// argument or a push that did not go out.
bool AcdService::Run(const std::string& line) {
  std::istringstream in(line);
  std::string command, user;
  in >> command >> user;
  if (user.empty()) return false;
  if (command == "status") {
    std::string cause;
    in >> cause;
    return !cause.empty() && PushMonitorStatus(user, cause);
  }
  if (command == "state") {
    std::string state, bac;
    in >> state >> bac;
    if (state.empty()) return false;
    // Any third argument other than "bac", or none, clears the after-call flag.
    SetAgentState(user, state, bac == "bac");
    return true;
  }
  if (command == "vars") {
    std::string cause;
    in >> cause;
    AcdVarBlock block;
    if (cause.empty() || !AcdScriptBlock(in, block)) return false;
    return PushMonitorStatus(user, cause, block.Bytes());
  }
  if (command == "item") {
    CampaignItem item;
    in >> item.campaign >> item.item >> item.mode;
    return !item.item.empty() && PushCampaignItem(user, item);
  }
  if (command == "gone") {
    std::string item;
    in >> item;
    return !item.empty() && PushCampaignGone(user, item);
  }
  if (command == "reply") {
    std::string text;
    // Skips the blanks before the text, then takes the rest of the line with its inner blanks.
    std::getline(in >> std::ws, text);
    if (text.empty()) return false;
    ScriptReply(user, user + " " + text);  // "reply VERB TEXT": the verb stands in `user`
    return true;
  }
  if (command == "send") {
    std::string text;
    std::getline(in >> std::ws, text);
    return !text.empty() && PushText(user, text);
  }
  return false;
}

}  // namespace testing_server
