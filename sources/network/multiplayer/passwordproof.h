#pragma once
// The password proof of the handshake: the server gives each connection a random nonce, and a
// client proves that it knows the session password with HMAC-SHA-256 keyed with the password's
// UTF-16 units (little-endian, without the terminator) over the nonce and its player id (a
// little-endian i32). The password itself never travels.

#include <cstdint>

enum
{
    kProofNonceSize = 16,
    kProofSize = 32,
};

// Fills the nonce from the system's random source: 0, or 1 when it gave too few bytes (logged).
int __MakePasswordNonce(uint8_t nonce[kProofNonceSize]);
// The proof of the password (null: empty) for the nonce and the player id.
void __MakePasswordProof(const char16_t* password, const uint8_t nonce[kProofNonceSize], int32_t playerId,
                         uint8_t proof[kProofSize]);
// Compares two proofs in a time that does not depend on where they differ.
bool __ProofsEqual(const uint8_t a[kProofSize], const uint8_t b[kProofSize]);
