// Voice through the sound devices: makes the wave devices play and record the telephony formats
// (A-law, mu-law) with the library's G.711 codecs.
#pragma once

// Registers the codecs with the wave devices; safe to call more than once.
void cvl_RegisterWaveCodecs();
