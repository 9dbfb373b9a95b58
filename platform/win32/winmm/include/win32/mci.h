// The MCI "waveaudio" device: a wave buffer in memory (opened from a WAVE file, or new and empty)
// that plays through wave output and records from wave input, by command structures
// (mciSendCommandW) or command strings (mciSendStringW), with completion notices (MM_MCINOTIFY)
// to a window and the documented error numbers and texts.
#pragma once

#include "win32/mmsystem.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

inline constexpr UINT MM_MCINOTIFY = 0x3B9;
inline constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;
inline constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x0002;
inline constexpr WPARAM MCI_NOTIFY_ABORTED = 0x0004;
inline constexpr WPARAM MCI_NOTIFY_FAILURE = 0x0008;

// Commands.
inline constexpr UINT MCI_OPEN = 0x0803;
inline constexpr UINT MCI_CLOSE = 0x0804;
inline constexpr UINT MCI_PLAY = 0x0806;
inline constexpr UINT MCI_SEEK = 0x0807;
inline constexpr UINT MCI_STOP = 0x0808;
inline constexpr UINT MCI_PAUSE = 0x0809;
inline constexpr UINT MCI_GETDEVCAPS = 0x080B;
inline constexpr UINT MCI_SET = 0x080D;
inline constexpr UINT MCI_RECORD = 0x080F;
inline constexpr UINT MCI_SAVE = 0x0813;
inline constexpr UINT MCI_STATUS = 0x0814;
inline constexpr UINT MCI_RESUME = 0x0855;
inline constexpr UINT MCI_DELETE = 0x0856;

// Flags common to the commands.
inline constexpr DWORD MCI_NOTIFY = 0x00000001;
inline constexpr DWORD MCI_WAIT = 0x00000002;
inline constexpr DWORD MCI_FROM = 0x00000004;
inline constexpr DWORD MCI_TO = 0x00000008;

inline constexpr DWORD MCI_OPEN_SHAREABLE = 0x00000100;
inline constexpr DWORD MCI_OPEN_ELEMENT = 0x00000200;
inline constexpr DWORD MCI_OPEN_ALIAS = 0x00000400;
inline constexpr DWORD MCI_OPEN_TYPE = 0x00002000;
inline constexpr DWORD MCI_WAVE_OPEN_BUFFER = 0x00010000;

inline constexpr DWORD MCI_SEEK_TO_START = 0x00000100;
inline constexpr DWORD MCI_SEEK_TO_END = 0x00000200;

inline constexpr DWORD MCI_STATUS_ITEM = 0x00000100;
inline constexpr DWORD MCI_STATUS_LENGTH = 0x00000001;
inline constexpr DWORD MCI_STATUS_POSITION = 0x00000002;
inline constexpr DWORD MCI_STATUS_MODE = 0x00000004;
inline constexpr DWORD MCI_STATUS_TIME_FORMAT = 0x00000006;
inline constexpr DWORD MCI_STATUS_READY = 0x00000007;

inline constexpr DWORD MCI_MODE_NOT_READY = 524;
inline constexpr DWORD MCI_MODE_STOP = 525;
inline constexpr DWORD MCI_MODE_PLAY = 526;
inline constexpr DWORD MCI_MODE_RECORD = 527;
inline constexpr DWORD MCI_MODE_SEEK = 528;
inline constexpr DWORD MCI_MODE_PAUSE = 529;
inline constexpr DWORD MCI_MODE_OPEN = 530;

inline constexpr DWORD MCI_SET_TIME_FORMAT = 0x00000400;
inline constexpr DWORD MCI_FORMAT_MILLISECONDS = 0;
inline constexpr DWORD MCI_FORMAT_BYTES = 8;
inline constexpr DWORD MCI_FORMAT_SAMPLES = 9;
inline constexpr DWORD MCI_WAVE_INPUT = 0x00400000;
inline constexpr DWORD MCI_WAVE_OUTPUT = 0x00800000;
inline constexpr DWORD MCI_WAVE_SET_FORMATTAG = 0x00010000;
inline constexpr DWORD MCI_WAVE_SET_CHANNELS = 0x00020000;
inline constexpr DWORD MCI_WAVE_SET_SAMPLESPERSEC = 0x00040000;
inline constexpr DWORD MCI_WAVE_SET_AVGBYTESPERSEC = 0x00080000;
inline constexpr DWORD MCI_WAVE_SET_BLOCKALIGN = 0x00100000;
inline constexpr DWORD MCI_WAVE_SET_BITSPERSAMPLE = 0x00200000;
inline constexpr DWORD MCI_WAVE_SET_ANYINPUT = 0x04000000;
inline constexpr DWORD MCI_WAVE_SET_ANYOUTPUT = 0x08000000;

inline constexpr DWORD MCI_GETDEVCAPS_ITEM = 0x00000100;
inline constexpr DWORD MCI_GETDEVCAPS_CAN_RECORD = 1;
inline constexpr DWORD MCI_GETDEVCAPS_HAS_AUDIO = 2;
inline constexpr DWORD MCI_GETDEVCAPS_HAS_VIDEO = 3;
inline constexpr DWORD MCI_GETDEVCAPS_DEVICE_TYPE = 4;
inline constexpr DWORD MCI_GETDEVCAPS_USES_FILES = 5;
inline constexpr DWORD MCI_GETDEVCAPS_COMPOUND_DEVICE = 6;
inline constexpr DWORD MCI_GETDEVCAPS_CAN_EJECT = 7;
inline constexpr DWORD MCI_GETDEVCAPS_CAN_PLAY = 8;
inline constexpr DWORD MCI_GETDEVCAPS_CAN_SAVE = 9;
inline constexpr DWORD MCI_DEVTYPE_WAVEFORM_AUDIO = 522;

inline constexpr DWORD MCI_RECORD_INSERT = 0x00000100;
inline constexpr DWORD MCI_RECORD_OVERWRITE = 0x00000200;
inline constexpr DWORD MCI_SAVE_FILE = 0x00000100;

// Errors.
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = 259;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
inline constexpr MCIERROR MCIERR_HARDWARE = 262;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
inline constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
inline constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
inline constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
inline constexpr MCIERROR MCIERR_FLAGS_NOT_COMPATIBLE = 284;
inline constexpr MCIERROR MCIERR_FILE_NOT_SAVED = 286;
inline constexpr MCIERROR MCIERR_DEVICE_TYPE_REQUIRED = 287;
inline constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = 289;
inline constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = 293;
inline constexpr MCIERROR MCIERR_INVALID_FILE = 296;
inline constexpr MCIERROR MCIERR_NULL_PARAMETER_BLOCK = 297;
inline constexpr MCIERROR MCIERR_NONAPPLICABLE_FUNCTION = 302;
inline constexpr MCIERROR MCIERR_FILENAME_REQUIRED = 304;
inline constexpr MCIERROR MCIERR_EXTRA_CHARACTERS = 305;
inline constexpr MCIERROR MCIERR_NO_INTEGER = 312;
inline constexpr MCIERROR MCIERR_WAVE_OUTPUTSUNSUITABLE = 326;
inline constexpr MCIERROR MCIERR_WAVE_INPUTSUNSUITABLE = 328;

struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};
struct MCI_WAVE_OPEN_PARMSW {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;
  LPCWSTR lpstrDeviceType;
  LPCWSTR lpstrElementName;
  LPCWSTR lpstrAlias;
  DWORD dwBufferSeconds;
};
struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
};
using MCI_RECORD_PARMS = MCI_PLAY_PARMS;
using MCI_WAVE_DELETE_PARMS = MCI_PLAY_PARMS;
struct MCI_SEEK_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTo;
};
struct MCI_STATUS_PARMS {
  DWORD_PTR dwCallback;
  DWORD_PTR dwReturn;
  DWORD dwItem;
  DWORD dwTrack;
};
struct MCI_GETDEVCAPS_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwReturn;
  DWORD dwItem;
};
struct MCI_WAVE_SET_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTimeFormat;
  DWORD dwAudio;
  UINT wInput;
  UINT wOutput;
  WORD wFormatTag;
  WORD wReserved2;
  WORD nChannels;
  WORD wReserved3;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wReserved4;
  WORD wBitsPerSample;
  WORD wReserved5;
};
struct MCI_SAVE_PARMSW {
  DWORD_PTR dwCallback;
  LPCWSTR lpfilename;
};

// Sends a command to a device (MCI_OPEN: to none; the new device's id comes back in the
// structure). Time values are in the device's time format (milliseconds when opened).
MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
// The same as a command string ("play voice from 0 to 1500 notify"); the answer (status values,
// capabilities, the new device's id after "open") goes to `returnText`.
MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnText, UINT returnLength, HWND callback);
// The text of an error number; FALSE for a number that is no MCI error.
BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length);
