// Store-and-forward: documents handed to the messaging server with a send record (t_send) that
// names originator, recipient and the document's properties; routes, reports, cancellations
// (storno) and fetches; and the delivery of received documents, fetched documents and reports
// to the host, through the functions it exports ("APL_PrivReceiveDocument",
// "APL_PrivReceiveFetchedDocument", "APL_PrivReceiveReport"; callback mode) or queued with a
// posted message (codes 0, 1 and 2, value = the record's mid; message mode).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/smi_date.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tsend.h"

// A recipient-list record of a multi-send.
inline constexpr std::size_t SF_LIST_RECORD_SIZE = 196;
inline constexpr std::uint32_t SF_LIST_RECORD_MARK = 0x12340000;
inline constexpr std::uint16_t SF_DEFAULT_PRIORITY = 5000;

using ReceiveDocumentProc = int (*)(t_send* record);

int APL_XSendDocument(const t_send* record, std::uint32_t request_type);
int APL_SendDocument(const t_send* record);
int APL_SendDocumentA(t_send record);
int APL_RoutDocument(const t_send* record);
int APL_RoutDocumentA(t_send record);
// `next` (t_nst) may be null; `subject` may be null.
int APL_SendDocumentSimpleEx(const char* originator, const char* recipient, const char* file,
                             std::uint32_t format, const char* subject, std::uint32_t priority,
                             const SmiDate* next, std::uint32_t user_value);
int APL_SendDocumentSimple(const char* originator, const char* recipient, const char* file,
                           std::uint32_t format, const char* subject, std::uint32_t priority,
                           const SmiDate* next);
int APL_SendDocumentSimpleExA(const char* originator, const char* recipient, const char* file,
                              std::uint32_t format, const char* subject, std::uint32_t priority,
                              const SmiDate* next, std::uint32_t user_value);
int APL_SendDocumentSimpleA(const char* originator, const char* recipient, const char* file,
                            std::uint32_t format, const char* subject, std::uint32_t priority,
                            const SmiDate* next);
// `recipients`: a null-terminated array of address texts.
int APL_MultiSendDocument(const t_send* record, const char* const* recipients);
int APL_MultiSendDocumentA(t_send record, const char* const* recipients);
int APL_MultiSendDocumentSimpleEx(const char* originator, const char* const* recipients,
                                  const char* file, std::uint32_t format, const char* subject,
                                  std::uint32_t priority, const SmiDate* next,
                                  std::uint32_t user_value);
int APL_MultiSendDocumentSimple(const char* originator, const char* const* recipients,
                                const char* file, std::uint32_t format, const char* subject,
                                std::uint32_t priority, const SmiDate* next);
int APL_MultiSendDocumentSimpleExA(const char* originator, const char* const* recipients,
                                   const char* file, std::uint32_t format, const char* subject,
                                   std::uint32_t priority, const SmiDate* next,
                                   std::uint32_t user_value);
int APL_MultiSendDocumentSimpleA(const char* originator, const char* const* recipients,
                                 const char* file, std::uint32_t format, const char* subject,
                                 std::uint32_t priority, const SmiDate* next);
int APL_SendReport(const t_send* record);
int APL_SendReportA(t_send record);
int APL_SendReportSimple(std::uint32_t mid, std::uint16_t success_code, std::uint32_t status_id,
                         std::uint32_t options, std::uint16_t seconds_ago,
                         std::uint16_t last_value);
int APL_SendStorno(std::uint32_t mid);
int APL_FetchDocument(const char* address, std::uint32_t value, std::uint32_t mid);
// Message mode: the oldest queued item into a 2024-byte record; 0 when none.
int APL_DocumentGet(t_send* record);
int APL_FetchedDocumentGet(t_send* record);
int APL_ReportGet(t_send* record);
int APL_DocumentGetA(t_send* record);
int APL_FetchedDocumentGetA(t_send* record);
int APL_ReportGetA(t_send* record);

namespace tpx {

bool DocumentSend(const t_send& record);
bool DocumentSendA(t_send record);
bool DocumentRoute(const t_send& record);
bool DocumentRouteA(t_send record);
bool DocumentSend(const std::string& originator, const std::string& recipient,
                  const std::string& file, std::uint32_t format, const std::string& subject,
                  std::uint32_t priority, const SmiDate* next, std::uint32_t user_value);
bool DocumentSendA(const std::string& originator, const std::string& recipient,
                   const std::string& file, std::uint32_t format, const std::string& subject,
                   std::uint32_t priority, const SmiDate* next, std::uint32_t user_value);
// Multi-send: the record goes out unchanged with a recipient-list file.
bool DocumentSend(const t_send& record, const std::vector<std::string>& recipients);
bool DocumentSendA(t_send record, const std::vector<std::string>& recipients);
bool DocumentSend(const std::string& originator, const std::vector<std::string>& recipients,
                  const std::string& file, std::uint32_t format, const std::string& subject,
                  std::uint32_t priority, const SmiDate* next, std::uint32_t user_value);
bool DocumentSendA(const std::string& originator, const std::vector<std::string>& recipients,
                   const std::string& file, std::uint32_t format, const std::string& subject,
                   std::uint32_t priority, const SmiDate* next, std::uint32_t user_value);
bool DocumentStorno(std::uint32_t mid);
bool DocumentFetch(const std::string& address, std::uint32_t value, std::uint32_t mid);
// The oldest received (fetched) document. With a target path of 1 to 127 characters its file
// is moved there (copied and removed when a move is not possible) and the record names it.
bool DocumentGet(t_send& record, const std::string& target = {});
bool FetchedDocumentGet(t_send& record, const std::string& target = {});
bool ReportGet(t_send& record);
bool DocumentGetA(t_send& record, const std::string& target = {});
bool FetchedDocumentGetA(t_send& record, const std::string& target = {});
bool ReportGetA(t_send& record);

// The bytes of a recipient list, one 196-byte record per recipient.
std::string RecipientListBytes(const std::vector<std::string>& recipients);

bool AplOpenStoreForwardInterface(HMODULE module, const MessageTarget& target);
void AplCloseStoreForwardInterface();

}  // namespace tpx
