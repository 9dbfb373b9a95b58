// A dialog that hosts the queue-agent control, as the agent view will.
#define IDD_AGENT_HOST    29301
#define IDC_AGENT_CONTROL 29302
