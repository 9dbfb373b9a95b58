// Resource and command numbers of the voice engine (document, view, settings dialog).
#pragma once

// Commands of the view's buttons.
#define ID_WAVE_PLAY 33900
#define ID_WAVE_PAUSE 33901
#define ID_WAVE_STOP 33902
#define ID_WAVE_RECORD 33903
#define ID_WAVE_PLAY_TEL 33904
#define ID_WAVE_RECORD_TEL 33905
#define ID_WAVE_BACK 33906
#define ID_WAVE_FORWARD 33907
#define ID_WAVE_SETTINGS 33908
#define ID_WAVE_APPEND 33910
#define ID_WAVE_LOOP_START 33911
#define ID_WAVE_LOOP_END 33912
#define ID_WAVE_HANGUP 33913
#define ID_WAVE_PICKUP 33914
// Sent by the 250 ms position timer.
#define ID_WAVE_UPDATE_POSITION 35947

// Child windows of the view.
#define IDC_WAVE_POSITION 34567
#define IDC_WAVE_VOLUME 34566
#define IDC_WAVE_STATUS 59393

// Strings.
#define IDS_WAVE_PAUSED 1224
#define IDS_WAVE_PLAYING 1225
#define IDS_WAVE_STOPPED 1226
#define IDS_WAVE_RECORDING 1227
#define IDS_WAVE_CAPTION_PRODUCT 11007
#define IDS_WAVE_LENGTH 12023
#define IDS_WAVE_POSITION 12024
#define IDS_WAVE_VOLUME 12025
#define IDS_WAVE_PHONE 12027
#define IDS_WAVE_EMPTY_NOT_SENT 12054

// The settings dialog and its controls.
#define IDD_WAVE_SETTINGS 12026
#define IDC_WAVE_PLAY_DEVICE 8011
#define IDC_WAVE_SERVER_NUMBER 8012
#define IDC_WAVE_LOCAL_PHONE 8212
#define IDC_WAVE_VOICE_FORMAT 4036
#define IDC_WAVE_SEEK_STEP 12048

// Toolbar bitmaps: low colour, high colour and hot images of each of the ten toolbars.
#define IDB_WAVE_FIRST 12019
#define IDB_WAVE_LAST 12053

// The control, its about box and its property page.
#define IDD_WAVE_ABOUT 12002
#define IDB_WAVE_TOOLBOX 12003
#define IDS_WAVE_PROPPAGE_NAME 12005
#define IDS_WAVE_PROPPAGE_CAPTION 12006
#define IDD_WAVE_PROPPAGE 12007
#define IDS_WAVE_CONTROL_TYPE_NAME 12009
