// Resource ids of the journal views.
#pragma once
