/*
 * Registers the library's A-law and mu-law converters, a decoder and an encoder for each format.
 */
#include "richcvl/voice_device.h"

#include "richcvl/voice_codecs.h"
#include "win32/mmsystem.h"

void cvl_RegisterWaveCodecs() {
  win32::RegisterWaveCodec(WAVE_FORMAT_ALAW, cvl_ALawToLinear, cvl_LinearToALaw);
  win32::RegisterWaveCodec(WAVE_FORMAT_MULAW, cvl_MuLawToLinear, cvl_LinearToMuLaw);
}
