// The wizard sheet is the real one now (wizard/framework); this header stays for its includers.
#pragma once

#include "wizard/wizard_framework.h"
