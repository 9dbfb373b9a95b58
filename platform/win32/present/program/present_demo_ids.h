// Ids of the presenter demo's resource script.
#pragma once

#define IDD_DEMO 100
#define IDC_DEMO_NAME 1001
#define IDC_DEMO_KEEP 1002
#define IDC_DEMO_LIST 1003
