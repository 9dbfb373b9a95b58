// The login and transaction requests the end-to-end client programs send through the client
// library, and the readers of their answers. One definition for both programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tpxclient/smi.h"

namespace e2e_client {

inline constexpr std::uint32_t kTransactionSize = 1548;

// A text put into a fixed field, always terminated inside it.
void PutText(std::uint8_t* field, std::size_t size, const std::string& text);

// A login request for user, keyed with the password's name hash.
SmiMessagePtr LoginRequest(const std::string& self, const std::string& system,
                           const std::string& user, const std::string& password);
// The user a login answer confirms; empty when the server refused the login.
std::string ConfirmedUser(const std::vector<std::uint8_t>& answer);

// Fills a transaction record (kTransactionSize bytes, zeroed) with sender, recipient and query.
void FillTransaction(std::uint8_t* record, const std::string& self, const std::string& system,
                     const std::string& query);
SmiMessagePtr TransactionRequest(const std::string& self, const std::string& system,
                                 const std::string& query);

// The status and the answer text of the transaction record in an answer; false without one.
bool TransactionReply(const std::vector<std::uint8_t>& answer, std::uint32_t& status,
                      std::string& text);

}  // namespace e2e_client
