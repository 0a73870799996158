// Enciphered blocks of the remote protocol's login exchange: the login block (user name and
// password) of request 20, the re-connect secret that a successful login hands the client and
// the client shows again at re-connect. A block travels as two items, its length N (i32) and
// its N bytes, enciphered under the connection's cipher context whether or not the messages
// themselves are; the sender pads it with zero bytes to a whole number of cipher blocks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/remote_message.h"
#include "engine/core/secret_text.h"

namespace tavrix {

class TDataEngine;
struct TCryptoContext;

// Length of the re-connect secret.
inline constexpr int32_t kReconnectSecretSize = 16;
// Length of a re-connect proof: the attempt number (u64, little-endian) and HMAC-MD5 of it
// under the secret. The number must grow from one accepted re-connect to the next, so a
// captured re-connect cannot be sent again.
inline constexpr int32_t kReconnectProofSize = 24;
// Largest login block accepted: two length bytes and two texts of at most 255 characters.
inline constexpr int32_t kMaxLoginBlockSize = 520;

void WriteCipheredBlock(TDataEngine& engine, TCryptoContext& cipher, TRemoteMessage& message,
                        const TSecretText& plain);
// Raises the message error when the block is longer than `max_size` or not whole cipher blocks.
TSecretText ReadCipheredBlock(TDataEngine& engine, TCryptoContext& cipher, TRemoteMessage& message,
                              int32_t max_size);

// The login block's plain bytes: L1, the user name, L2, the password (each text cut to 255).
TSecretText MakeLoginBlock(const std::string& user_name, const TSecretText& password);
// False when the block does not hold the two texts.
bool ParseLoginBlock(const TSecretText& block, std::string& user_name, TSecretText& password);

// Random bytes for a re-connect secret.
TSecretText NewReconnectSecret();
// The proof of re-connect attempt `attempt` with `secret`.
TSecretText MakeReconnectProof(const TSecretText& secret, uint64_t attempt);
// The attempt number a proof names (0 when it is too short to hold one).
uint64_t ReconnectProofAttempt(const TSecretText& proof);

}  // namespace tavrix
