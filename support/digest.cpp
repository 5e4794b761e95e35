/*
 * Computes SHA-1 in one call and SHA-256 in pieces through OpenSSL's EVP interface, and spells
 * bytes as hexadecimal. A Sha256 object goes from constructor through its updates to one finish,
 * with ok_ carrying a failure forward.
 */
#include "support/digest.h"

#include <openssl/evp.h>

#include <cstring>

namespace support {

void sha1(std::uint8_t out[20], const void* data, std::size_t length) {
    unsigned int size = 0;
    // EVP_Digest only fails when the library cannot allocate; a zero digest
    // then never matches a real one.
    if (EVP_Digest(data, length, out, &size, EVP_sha1(), nullptr) != 1 || size != 20) std::memset(out, 0, 20);
}

Sha256::Sha256() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ctx_ = ctx;
    ok_ = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

bool Sha256::update(const void* data, std::size_t length) {
    // ok_ is tested first, so a context that is null or has failed never reaches EVP_DigestUpdate.
    ok_ = ok_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, length) == 1;
    return ok_;
}

bool Sha256::finish(std::uint8_t out[32]) {
    unsigned int size = 0;
    ok_ = ok_ && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &size) == 1 && size == 32;
    const bool done = ok_;
    // With ok_ cleared, a later update or finish returns false instead of touching the finalised
    // context.
    ok_ = false;
    return done;
}

std::string hexText(const std::uint8_t* bytes, std::size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High nibble first: 0xA7 becomes "a7".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace support
