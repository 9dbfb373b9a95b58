// Resource identifiers of the agent panel's bitmap strips (shared by the script and the code).
#pragma once

#define IDB_AGENT_CAMPAIGN_ITEMS 2101
#define IDB_AGENT_PAGE_TABS 2102
#define IDB_AGENT_INDICATORS 2103
#define IDB_AGENT_BUTTON_KIT 2104
#define IDB_AGENT_DIRECTION 2105
