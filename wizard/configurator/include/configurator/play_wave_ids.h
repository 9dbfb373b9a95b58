// Resource numbers of the prompt playback dialog.
#pragma once

#define IDD_PLAY_WAVE 142
#define IDC_PLAY_WAVE_CONTROL 1135
