// Resource identifiers of the agent panel's bitmap strips and icons (shared by the script and the code).
#pragma once

#define IDB_AGENT_CAMPAIGN_ITEMS 2101
#define IDB_AGENT_PAGE_TABS 2102
#define IDB_AGENT_INDICATORS 2103
#define IDB_AGENT_BUTTON_KIT 2104
#define IDB_AGENT_DIRECTION 2105
// Icons, 32 x 32 and 16 x 16: the panel's window, the message window's exclamation mark and
// information.
#define IDI_AGENT_PANEL 2110
#define IDI_AGENT_EXCLAMATION 2111
#define IDI_AGENT_INFORMATION 2112
