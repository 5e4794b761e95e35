#pragma once
// Digests, from the system's libcrypto.

#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

// SHA-1 of a block of memory (main.dol identification, build keys).
void sha1(std::uint8_t out[20], const void* data, std::size_t length);

// SHA-256 fed in pieces (a download checked block by block). Every call
// after a failure fails too, so a broken digest never passes for a good one.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool update(const void* data, std::size_t length);
    // The digest; no update may follow.
    bool finish(std::uint8_t out[32]);

private:
    void* ctx_ = nullptr;  // EVP_MD_CTX
    bool ok_ = false;
};

// Bytes as lower-case hexadecimal digits, two per byte.
std::string hexText(const std::uint8_t* bytes, std::size_t length);

}  // namespace support
