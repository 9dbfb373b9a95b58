// Dialogs and controls of the message functions' windows.
#pragma once

#define IDD_OPTIONS_TRACKING 681
#define IDD_MESSAGE_TRACKING 686
#define IDC_TRACK_NONREAD 3089
#define IDC_TRACK_DELIVERY 3090
#define IDC_TRACK_NONDELIVERY 3091
#define IDC_TRACK_READ 8254
#define IDC_TRACK_REPLY 8257
#define IDC_TRACK_STATIC 8258
