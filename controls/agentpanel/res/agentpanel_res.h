// Resource identifiers of the agent panel's dialog templates (shared by the script and the code).
#pragma once

#define IDD_AGENT_CONFIRM_CLOSE 190
#define IDC_AGENT_NEVER_SHOW 1095
#define IDD_AGENT_PANEL 2001
#define IDS_AGENT_PAGES 106
#define IDS_AGENT_OFF 120
#define IDC_AGENT_STATUS_BAR 1302
