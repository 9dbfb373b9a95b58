// Resource identifiers of the agent panel's dialog templates (shared by the script and the code).
#pragma once

#define IDD_AGENT_CONFIRM_CLOSE 190
#define IDC_AGENT_NEVER_SHOW 1095
