// Resource ids of the settings dialogs.
#pragma once

// Ties the settings code to its dialogs, bitmaps, controls and strings by number. The number given
// here has to equal the one the resource itself carries, or creating the dialog, finding the
// control or loading the string fails at run time while the code still compiles. Control ids need
// to be unique within one dialog, and several numbers here serve two dialogs. Dialog, control and
// string ids are looked up separately, so their ranges may interleave.
#define IDD_INBOX_RULES            660
#define IDD_DEPUTY                 674
#define IDB_RULE_ICONS             7264

#define IDC_RULES_LIST             8110
#define IDC_RULES_DELETE           8109
#define IDC_RULES_DOWN             1331
#define IDC_RULES_UP               1330
#define IDC_RULES_NEW_FOLDER       8250
// The caller routing page uses 8161 and 8171 as well, for its editor and frame. The two templates
// are separate windows, so GetDlgItem and the message maps don't mix them up.
#define IDC_RULES_WIZARD           8161
#define IDC_RULES_FRAME            8171
#define IDC_RULES_NEW_FOLDER_RULE  8108
#define IDC_RULES_NEW_FLAG_RULE    8185
#define IDC_RULES_CONTACT_OR_GROUP 4744
#define IDC_RULES_FOLDER           4742
#define IDC_RULES_GROUP            4743
#define IDC_RULES_FLAG             3099
#define IDC_RULES_ADDRESS          1323

#define IDC_DEPUTY_NAME            8114
#define IDC_DEPUTY_ENABLE          4021

#define IDS_DELETED_MESSAGES       981
#define IDS_RULE_FROM_GROUP        1418
#define IDS_RULE_FROM_CONTACT      1419
#define IDS_RULE_FOLDER_LINE       1420
#define IDS_RULE_FOLDER_WIZARD     1421
#define IDS_DEPUTY_INVALID         534
#define IDS_DEPUTY_WRITE_FAILED    9074
#define IDS_RULES_INVALID          9068
#define IDS_RULE_FLAG_LINE         9069
#define IDS_RULE_FLAG_WIZARD       9070
#define IDS_RULE_FLAGGED_WORD      9071
#define IDS_RULE_READ_WORD         9072
#define IDS_RULE_UNSAFE            9073
#define IDS_RULES_SAVE_FAILED      11000
#define IDS_RULES_LANGUAGE         11086

#define IDD_PAGE_FAX_OUTPUT        618
#define IDD_PAGE_GENERAL           637
#define IDD_PAGE_SIGNATURES        638
#define IDD_PAGE_INTERFACE         628

#define IDC_G3_WINDOWS             3051
#define IDC_G3_DEVICE              3053
#define IDC_G3_PRINTER             3054
#define IDC_G3_ROUTE               4003
#define IDC_G3_ROUTE_PRINTER       4002
#define IDC_G4_WINDOWS             3055
#define IDC_G4_DEVICE              3057
#define IDC_G4_PRINTER             3058
#define IDC_G4_ROUTE               3065
#define IDC_G4_ROUTE_PRINTER       4035
#define IDC_G4_GROUP               8210

#define IDC_PLAY_VOICE_ON          8011
#define IDC_OWN_PHONE              8012
#define IDC_MAIL_FORMAT            4036
#define IDC_STATIONERY_PAPER       8035
#define IDC_DELETE_ON_LOGOUT       8208
#define IDC_HISTORY_LAST           8211
#define IDC_MONITOR_PHONE          8235
#define IDC_LOCAL_PHONE            8212
#define IDC_OS_TIME_ZONE           8214
#define IDC_NOTIFY_MAIL            8213

#define IDC_SIGNATURE_CHOICE       8014
#define IDC_SIGNATURE_TEXT         3046
#define IDC_SIGNATURE_NEW          8015
#define IDC_SIGNATURE_REPLY        8016
#define IDC_SIGNATURE_FORWARD      8017
#define IDC_SIGNATURE_SMS          8018
#define IDC_SIGNATURE_DEFAULT1     8089
#define IDC_SIGNATURE_BY_KIND      8090

#define IDC_SOUND_GREET            8196
#define IDC_SOUND_MAIL             8195
#define IDC_SOUND_CALL             8194
#define IDC_POPUP_MAIL             8192
#define IDC_POPUP_CALL             8193
#define IDC_SUBJECT_WARNING        3088
#define IDC_DOWNLOAD_LIMIT         8232
#define IDC_BALLOON_TIME           8294
#define IDC_VOICE_LANGUAGE         8111
#define IDC_GUI_LANGUAGE           8234

#define IDS_LOCAL_PHONE_MISSING    1187
#define IDS_LANGUAGE_RESTART       9170
// The language names are not one run of numbers: 9162 to 9169 are consecutive, then come 9172,
// 9244 and 9245. An id can't be worked out as the first one plus an index: 9162 + 8 gives 9170,
// which is IDS_LANGUAGE_RESTART.
#define IDS_LANG_DUTCH             9162
#define IDS_LANG_ENGLISH           9163
#define IDS_LANG_GERMAN            9164
#define IDS_LANG_FRENCH            9165
#define IDS_LANG_SPANISH           9166
#define IDS_LANG_PORTUGUESE        9167
#define IDS_LANG_PORTUGUESE_BR     9168
#define IDS_LANG_ITALIAN           9169
#define IDS_LANG_ENGLISH_US        9172
#define IDS_LANG_RUSSIAN           9244
#define IDS_LANG_TURKISH           9245

#define IDD_OBJECT_ACCESS          657
#define IDD_ADD_MEMBERS            658
#define IDC_ACCESS_TYPE            8077
#define IDC_ACCESS_LIST            8082
#define IDC_ACCESS_REMOVE          8040
#define IDC_ACCESS_ADD             8039
// The number edit and the object combo share one place in the dialog. OnInitDialog moves the combo
// over the edit and shows one of the two, depending on the object type.
#define IDC_ACCESS_NUMBER          8078
#define IDC_ACCESS_OBJECT          8291
// This control id and 9240 lie among the access string ids 9235 to 9241. They don't clash, since a
// control is found in its window and a string in the string table.
#define IDC_ACCESS_OBJECT_LABEL    9238
#define IDC_ACCESS_DYNAMIC_LABEL   9240
#define IDC_ACCESS_DYNAMIC         8079
#define IDC_ACCESS_DYNAMIC_ADD     8299
#define IDC_MEMBERS_ADD_USER       8096
#define IDC_MEMBERS_LABEL          8094
#define IDC_MEMBERS_ADD_GROUP      8095
#define IDC_MEMBERS_DELETE         13187
// Equals IDC_ACCESS_DYNAMIC of dialog 657. The picker opens on top of that dialog, but each looks
// the id up among its own children.
#define IDC_MEMBERS_CHOSEN         8079
#define IDC_MEMBERS_LIST           8081
#define IDC_MEMBERS_GROUP          8080

#define IDS_GROUP_OR_USER          321
#define IDS_USERS_IN_GROUP         323
#define IDS_ACCESS_EXISTS          840
#define IDS_TYPE_AGENT             867
#define IDS_DYNAMIC_GROUP_EMPTY    9142
#define IDS_ACCESS_USER_GROUP      9153
#define IDS_ACCESS_TYPE            9154
#define IDS_TYPE_PHONE             9235
#define IDS_TYPE_ACD_GROUP         9236
#define IDS_TYPE_SKILL             9237
// A format string: the object type's text is passed as its one argument, so every translation
// needs exactly one string placeholder.
#define IDS_ACCESS_CAPTION         9239
#define IDS_ACCESS_WRITE_FAILED    9241
// Above 32767, so it has to stay in an unsigned type: as a signed 16-bit value it would become
// 38507 - 65536 = -27029.
#define IDS_ACCESS_DEFAULT         38507

#define IDD_CALLER_ROUTING         671
#define IDB_ROUTING_ICONS          7304
#define IDC_ROUTING_LIST           8176
#define IDC_ROUTING_EDITOR         8161
#define IDC_ROUTING_FRAME          8171
#define IDC_ROUTING_NUMBER         8178
#define IDC_ROUTING_GROUP          4745
#define IDC_ROUTING_SKILL          3067
#define IDC_ROUTING_ADD_GROUP_RULE 8039
#define IDC_ROUTING_ADD_GLOBAL     8177
#define IDC_ROUTING_DELETE         13187
#define IDS_ROUTING_GLOBAL_LINE    1423
#define IDS_ROUTING_GROUP_LINE     1424
#define IDS_ROUTING_GLOBAL_EDITOR  1425
#define IDS_ROUTING_GROUP_EDITOR   1426
#define IDS_ROUTING_WRITE_FAILED   9243
#define IDS_ROUTING_NOT_DIALABLE   9246
