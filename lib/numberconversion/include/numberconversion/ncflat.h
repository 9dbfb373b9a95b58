/* The flat call interface of the number conversion: plain records and free functions with
 * narrow (ANSI code page) texts, usable from C and from foreign runtimes. No exception crosses
 * it: the conversions answer result codes (1 success, -97 invalid expression, -98 missing
 * configuration item, -99 no rule matched, -100 any other failure, among them an engine that was
 * not started), the other operations false or an empty answer.
 *
 * Records are initialised by their Init functions in storage of the caller and freed by their
 * Destroy functions. Their fields are owned as documented and are read through the accessors. */
#ifndef VELDRA_NUMBERCONVERSION_NCFLAT_H
#define VELDRA_NUMBERCONVERSION_NCFLAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A growable narrow text (opaque). */
typedef struct NCText NCText;
NCText* NCTextCreate(void);
void NCTextFree(NCText* text);
const char* NCTextGet(const NCText* text);

typedef struct NCVariableEntry {
  NCText* name;
  NCText* value;
} NCVariableEntry;

void NCVariableEntryInit(NCVariableEntry* entry);
void NCVariableEntryDestroy(NCVariableEntry* entry);

/* An ordered list of entries; the list owns its array and the entries. */
typedef struct NCVariableList {
  void* entries;
} NCVariableList;

void NCVariableListInit(NCVariableList* list);
void NCVariableListInitCopy(NCVariableList* list, const NCVariableList* other);
void NCVariableListClear(NCVariableList* list);
void NCVariableListDestroy(NCVariableList* list);
int NCVariableListCount(const NCVariableList* list);
/* Null for an index out of range. */
const NCVariableEntry* NCVariableListAt(const NCVariableList* list, int index);
/* 0 when an entry of that name (exact comparison) exists. */
int NCVariableListAdd(NCVariableList* list, const char* name, const char* value);
/* 0 when there is no entry of that name. */
int NCVariableListRemove(NCVariableList* list, const char* name);
void NCVariableListAssign(NCVariableList* list, const NCVariableList* other);

/* A phone number with its variables; the handle owns both. */
typedef struct NCNumberHandle {
  NCVariableList* variables; /* cached list of the number's variables, may be null */
  void* number;              /* the number (opaque) */
  NCText* text;              /* the last text handed out */
} NCNumberHandle;

void NCNumberHandleInit(NCNumberHandle* handle);
void NCNumberHandleInitText(NCNumberHandle* handle, const char* text);
void NCNumberHandleDestroy(NCNumberHandle* handle);
/* Texts valid until the number changes or the next text request on the handle. */
const char* NCNumberHandleGetText(NCNumberHandle* handle);
const char* NCNumberHandleGetPrefixedNumber(NCNumberHandle* handle);
const char* NCNumberHandleGetNumber(NCNumberHandle* handle);
/* 0 international ("+"), 1 private ("p"), 2 external (not normalised). */
int NCNumberHandleGetForm(const NCNumberHandle* handle);
void NCNumberHandleSetForm(NCNumberHandle* handle, int form);
void NCNumberHandleSetNumber(NCNumberHandle* handle, const char* number);
void NCNumberHandleSetText(NCNumberHandle* handle, const char* text);
/* The number's variables; the library's constant empty list when it has none. */
const NCVariableList* NCNumberHandleGetVariables(NCNumberHandle* handle);
void NCNumberHandleSetVariables(NCNumberHandle* handle, const NCVariableList* variables);

/* Requests: the caller owns everything they point to; null fields are left at their defaults. */
typedef struct NCNormalizeInput {
  const char* number;
  const char* client;
  const char* connectPoint;
  const NCVariableList* variables;
} NCNormalizeInput;

typedef struct NCLocalizeInput {
  NCNumberHandle* number;
  const char* client;
  const char* connectPoint;
  const NCVariableList* variables;
} NCLocalizeInput;

typedef struct NCCallTypeInput {
  NCNumberHandle* number;
  const char* client;
  const char* connectPoint;
  const NCVariableList* variables;
  const char* location;
} NCCallTypeInput;

void NCNormalizeInputInit(NCNormalizeInput* input, const char* number);
void NCLocalizeInputInit(NCLocalizeInput* input, NCNumberHandle* number);
void NCCallTypeInputInit(NCCallTypeInput* input, NCNumberHandle* number);

typedef struct NCNormalizeOutput {
  NCNumberHandle number;
  NCVariableList variables;
} NCNormalizeOutput;

typedef struct NCLocalizeOutput {
  NCText* number;
  NCVariableList variables;
} NCLocalizeOutput;

void NCNormalizeOutputInit(NCNormalizeOutput* output);
void NCNormalizeOutputDestroy(NCNormalizeOutput* output);
void NCLocalizeOutputInit(NCLocalizeOutput* output);
void NCLocalizeOutputDestroy(NCLocalizeOutput* output);

/* Starts the engine for the application on the configuration root (a system path); 1 when it
 * runs. NCReleaseLib stops it. */
int NCInitLib(const char* application, const char* rootPath);
void NCReleaseLib(void);

int NCNormalize(const NCNormalizeInput* input, NCNormalizeOutput* output);
int NCNormalizeText(const char* number, NCNumberHandle* output);
int NCLocalize(const NCLocalizeInput* input, NCLocalizeOutput* output);
int NCLocalizeNumber(NCNumberHandle* number, NCText* output);
/* The call type's code (2 international … 8 not set), or an error code. */
int NCCheckCallType(const NCCallTypeInput* input);
int NCCheckCallTypeOfNumber(NCNumberHandle* number);
int NCRegisterClient(const char* client);
int NCUnregisterClient(const char* client);
int NCGetUserConnectPoint(const char* clientType, const char* user, NCText* output);
void NCGetUserVariables(const char* user, NCVariableList* output);
/* The names joined with ";"; 0 for an unknown client. */
int NCGetConnectPoints(const char* client, NCText* output);
int NCGetLocations(NCText* output);
int NCCallTypeToCode(int callType);
const char* NCResultName(int code);

#ifdef __cplusplus
}
#endif

#endif
