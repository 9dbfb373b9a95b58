/* The shared library of the flat call interface: its functions come whole from the engine's
 * static library. */
#include "numberconversion/ncflat.h"
