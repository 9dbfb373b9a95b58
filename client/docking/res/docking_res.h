// Resource ids of the docking framework.
#pragma once
#define IDS_DOCK_PREVIEW 877
