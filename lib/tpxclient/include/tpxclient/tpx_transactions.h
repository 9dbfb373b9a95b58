// Transactions: short text requests (at most 511 characters, optionally with one attachment) to
// an address, answered with a status and a text. Sending, synchronous calls, answering received
// requests, and the hand-over of received requests and answers to the host: through the
// functions it exports by name ("APL_PrivTransactionReceive", "APL_PrivTransactionReceiveReply";
// callback mode) or queued with a posted message (codes 4 and 5, value 1; message mode).
//
// The APL_ functions return 1 or 0 and log every failure under "TpxApi". Texts travel in the OEM
// code page; the ...A variants convert from and to the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tpxclient/tpx_api.h"

// The transaction record (object tag 40).
namespace transaction_record {
inline constexpr std::size_t kSize = 1548;
inline constexpr std::size_t kReserved = 0;
inline constexpr std::size_t kStatus = 4;
inline constexpr std::size_t kSender = 8;
inline constexpr std::size_t kRecipient = 72;
inline constexpr std::size_t kQuery = 1036;
inline constexpr std::size_t kQuerySize = 512;
}  // namespace transaction_record

// Attachment modes.
inline constexpr std::uint32_t APL_TRANSACTION_NONE = 0;
inline constexpr std::uint32_t APL_TRANSACTION_FILE = 1;
inline constexpr std::uint32_t APL_TRANSACTION_DATA = 2;
// Longest data attachment the length check lets through (the message must still fit 4096 bytes).
inline constexpr std::uint32_t APL_TRANSACTION_DATA_MAX = 3000;

// A received request: a 4096-byte copy of its message, owned by the host until it answers with
// APL_TransactionReply (which frees it).
using TransactionHandle = void*;

// The host's callbacks.
using TransactionReceiveProc = int (*)(TransactionHandle handle, const char* sender,
                                       const char* recipient, const char* query,
                                       std::uint32_t attachment_type, const void* attachment,
                                       std::uint32_t attachment_length);
using TransactionReceiveReplyProc = int (*)(const char* answering, const char* requesting,
                                            std::uint32_t status, const char* query,
                                            std::uint32_t call_id, std::uint32_t attachment_type,
                                            const void* attachment,
                                            std::uint32_t attachment_length);

int APL_TransactionSend(const char* recipient, std::uint32_t call_id, const char* query,
                        std::uint32_t mode = 0, const void* attachment = nullptr,
                        std::uint32_t length = 0);
int APL_TransactionSendSimple(const char* recipient, const char* query);
int APL_TransactionSendA(const char* recipient, std::uint32_t call_id, const char* query,
                         std::uint32_t mode = 0, const void* attachment = nullptr,
                         std::uint32_t length = 0);
int APL_TransactionSendSimpleA(const char* recipient, const char* query);

int APL_TransactionReply(TransactionHandle handle, std::uint32_t status, const char* query,
                         std::uint32_t mode = 0, const void* attachment = nullptr,
                         std::uint32_t length = 0);
int APL_TransactionReplySimple(TransactionHandle handle, const char* query, std::uint32_t status);
int APL_TransactionReplyA(TransactionHandle handle, std::uint32_t status, const char* query,
                          std::uint32_t mode = 0, const void* attachment = nullptr,
                          std::uint32_t length = 0);
int APL_TransactionReplySimpleA(TransactionHandle handle, const char* query, std::uint32_t status);

// Synchronous calls. answer_query receives 512 bytes; out_attachment receives at most
// *attachment_length bytes of an answer's attachment, and *attachment_length then the
// attachment's full length. timeout_ms 0 = the default of tpx::call. Any output may be null.
int APL_TransactionCallEx(const char* recipient, std::uint32_t call_id, const char* query,
                          std::uint32_t mode, const void* attachment, std::uint32_t length,
                          std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                          std::uint32_t* timed_out, std::uint16_t* attachment_type,
                          void* out_attachment, std::uint32_t* attachment_length);
int APL_TransactionCall(const char* recipient, std::uint32_t call_id, const char* query,
                        std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                        std::uint32_t* timed_out);
int APL_TransactionCallSimple(const char* recipient, const char* query, std::uint32_t timeout_ms,
                              std::uint32_t* status, char* answer_query, std::uint32_t* timed_out);
int APL_TransactionCallSimpleExA(const char* recipient, const char* query,
                                 std::uint32_t timeout_ms, std::uint32_t* status,
                                 char* answer_query, std::uint32_t* timed_out,
                                 std::uint16_t* attachment_type, void* out_attachment,
                                 std::uint32_t* attachment_length);
int APL_TransactionCallExA(const char* recipient, std::uint32_t call_id, const char* query,
                           std::uint32_t mode, const void* attachment, std::uint32_t length,
                           std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                           std::uint32_t* timed_out, std::uint16_t* attachment_type,
                           void* out_attachment, std::uint32_t* attachment_length);
int APL_TransactionCallA(const char* recipient, std::uint32_t call_id, const char* query,
                         std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                         std::uint32_t* timed_out);
int APL_TransactionCallSimpleEx(const char* recipient, const char* query,
                                std::uint32_t timeout_ms, std::uint32_t* status,
                                char* answer_query, std::uint32_t* timed_out,
                                std::uint16_t* attachment_type, void* out_attachment,
                                std::uint32_t* attachment_length);
int APL_TransactionCallSimpleA(const char* recipient, const char* query, std::uint32_t timeout_ms,
                               std::uint32_t* status, char* answer_query,
                               std::uint32_t* timed_out);

// Message mode: the oldest queued request / answer. Addresses need 64 bytes, the query 512;
// attachment receives at most *attachment_length bytes (all of it when attachment_length is
// null) and *attachment_length then the attachment's length.
int APL_TransactionGet(TransactionHandle* handle, char* sender, char* recipient, char* query,
                       std::uint32_t* attachment_type, void* attachment,
                       std::uint32_t* attachment_length);
int APL_TransactionGetA(TransactionHandle* handle, char* sender, char* recipient, char* query,
                        std::uint32_t* attachment_type, void* attachment,
                        std::uint32_t* attachment_length);
int APL_TransactionGetReply(char* answering, char* requesting, std::uint32_t* status, char* query,
                            std::uint32_t* call_id, std::uint32_t* attachment_type,
                            void* attachment, std::uint32_t* attachment_length);
int APL_TransactionGetReplyA(char* answering, char* requesting, std::uint32_t* status,
                             char* query, std::uint32_t* call_id,
                             std::uint32_t* attachment_type, void* attachment,
                             std::uint32_t* attachment_length);

namespace tpx {

// The process-wide switch that converts texts handed to callbacks from OEM to ANSI.
bool ansi_conversion(bool on);
bool ansi_conversion();

bool TransactionGet(TransactionHandle* handle, char* sender, char* recipient, char* query,
                    std::uint32_t* attachment_type, void* attachment,
                    std::uint32_t* attachment_length);
bool TransactionGetA(TransactionHandle* handle, char* sender, char* recipient, char* query,
                     std::uint32_t* attachment_type, void* attachment,
                     std::uint32_t* attachment_length);
bool TransactionGetReply(char* answering, char* requesting, std::uint32_t* status, char* query,
                         std::uint32_t* call_id, std::uint32_t* attachment_type, void* attachment,
                         std::uint32_t* attachment_length);
bool TransactionGetReplyA(char* answering, char* requesting, std::uint32_t* status, char* query,
                          std::uint32_t* call_id, std::uint32_t* attachment_type,
                          void* attachment, std::uint32_t* attachment_length);

// Opening and closing, as start-up, set_transaction_mode and clean-up do it.
bool AplOpenTransactionInterface(HMODULE module, const MessageTarget& target);
void AplCloseTransactionInterface();

}  // namespace tpx
