// Feeds arbitrary server texts to the agent panel: the first line follows the keyword of a
// monitor report (the rest of the input is its variable block), of a campaign item and of the
// replies to the panel's requests. The panel must keep a state it knows, one list entry per item
// and campaign, and a page it has.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/fake_agent_service.h"
#include "agentpanel/agent_panel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace agentpanel;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string text = input.substr(0, end);
  const std::string block = end == std::string::npos ? std::string() : input.substr(end + 1);

  testing::FakeAgentClient client;
  testing::FakeAgentDirectory directory;
  testing::FakeAgentNumbers numbers;
  directory.fields["SRV1/ALICE/ACD_PHONE"] = "+4989201";
  CTpx tpx(client, directory, numbers);
  tpx.Start(0xC000, "");
  tpx.Login();
  AgentPanelView view;
  CQueueAgentDlg panel(tpx, view, AgentPanelSettings{}, [] { return 0u; });
  client.dbsync = {{1, "SRV1", 0, 0}};
  panel.OnTpxApi(3, 0);
  client.replies = {{1, "QUERY CAPABILITIES", 0}};
  panel.OnTpxApi(5, 1);

  client.transactions.push_back({nullptr, "MONAGENTSTATUS USER=\"ALICE\" " + text,
                                 std::vector<std::uint8_t>(block.begin(), block.end())});
  client.transactions.push_back({nullptr, "CAMPGET USER=ALICE " + text, {}});
  client.transactions.push_back({nullptr, "CAMPGET USER=ALICE " + text, {}});
  panel.OnTpxApi(4, 1);
  for (const char* keyword : {"PHONECALL ", "CAMPSTATE ", "MONAGENT ", "AGENT "}) {
    client.replies.push_back({1, keyword + text, 1});
    panel.OnTpxApi(5, 1);
  }
  panel.SelectCampaignItem(0);
  panel.OnCommand(kIdDial);
  panel.OnTimer(kTimerSecond);

  if (panel.State() < 0 || panel.State() > kAgentStateUserDefLast) __builtin_trap();
  if (panel.Page() < 0 || panel.Page() > 2) __builtin_trap();
  const auto& items = panel.Items();
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t k = i + 1; k < items.size(); ++k)
      if (items[i].item == items[k].item && items[i].campaign == items[k].campaign)
        __builtin_trap();
  return 0;
}
