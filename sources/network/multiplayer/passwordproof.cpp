// The password proof of the handshake (nettle's HMAC-SHA-256).
#include "network/multiplayer/passwordproof.h"

#include <string.h>
#include <sys/random.h>

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include "core/system/log.h"

// Supplies the pieces of a challenge and answer: random bytes for a nonce, a keyed hash that binds
// the password to that nonce and one player id, and a comparison of two such hashes. Key and id
// bytes are laid out by shifts, so machines of either byte order compute the same proof.
int __MakePasswordNonce(uint8_t nonce[kProofNonceSize])
{
    // getrandom may return fewer bytes than asked, so each pass fills only the rest.
    size_t got = 0;
    while (got < kProofNonceSize)
    {
        const ssize_t n = getrandom(nonce + got, kProofNonceSize - got, 0);
        if (n <= 0)
        {
            LogError("__MakePasswordNonce", "the system gave no random bytes");
            return 1;
        }
        got += size_t(n);
    }
    return 0;
}

void __MakePasswordProof(const char16_t* password, const uint8_t nonce[kProofNonceSize], int32_t playerId,
                         uint8_t proof[kProofSize])
{
    // The key: the password's units, low byte first.
    uint8_t key[64];
    size_t keyLength = 0;
    // The key takes at most 32 units; a null password leaves it empty.
    for (int i = 0; password && password[i] && keyLength + 2 <= sizeof(key); ++i)
    {
        key[keyLength++] = uint8_t(password[i] & 0xFF);
        key[keyLength++] = uint8_t(password[i] >> 8);
    }
    // Player id 258 becomes the bytes 2, 1, 0, 0.
    const uint8_t id[4] = {uint8_t(playerId), uint8_t(playerId >> 8), uint8_t(playerId >> 16), uint8_t(playerId >> 24)};
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, keyLength, key);
    hmac_sha256_update(&context, kProofNonceSize, nonce);
    hmac_sha256_update(&context, sizeof(id), id);
    hmac_sha256_digest(&context, kProofSize, proof);
    // Unlike a plain memset, these clears are not optimised away.
    explicit_bzero(key, sizeof(key));
    explicit_bzero(&context, sizeof(context));
}

bool __ProofsEqual(const uint8_t a[kProofSize], const uint8_t b[kProofSize])
{
    return memeql_sec(a, b, kProofSize) != 0;
}
