// Ids of the presenter tests' resource script.
#pragma once

#define IDD_PRESENT 300
#define IDC_PRESENT_NAME 3001
#define IDC_PRESENT_KEEP 3002
#define IDC_PRESENT_LIST 3003
