/*
 * Accepts trace calls in printf form, discards them and returns 0.
 */
#include "cheapcvl/cvl_status.h"

int cvl_Trace(int, int, const char*, ...) { return 0; }
