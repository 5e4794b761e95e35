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

}  // namespace support
