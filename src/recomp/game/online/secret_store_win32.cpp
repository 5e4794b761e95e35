// The store on Windows: DPAPI seals the password for the current user; the
// sealed bytes go into settings.ini as base64.
#define WIN32_LEAN_AND_MEAN
#include <wincrypt.h>
#include <windows.h>

#include <string>
#include <vector>

#include "src/recomp/game/online/secret_store.h"

namespace recomp::online::secret::platform {
namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each group of three bytes into four characters, padding a short last group with '='. The
// single byte 0x4D gives v = 0x4D0000, whose top two 6-bit groups are 19 and 16, so the text is
// "TQ==".
std::string encode(const BYTE* data, DWORD size) {
    std::string out;
    for (DWORD i = 0; i < size; i += 3) {
        const unsigned v = (data[i] << 16) | ((i + 1 < size ? data[i + 1] : 0) << 8) | (i + 2 < size ? data[i + 2] : 0);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64[v & 63] : '=';
    }
    return out;
}

// Collects 6 bits per character and emits a byte once 8 are held. For "TQ==", 19 and 16 make 1232
// in 12 bits; shifted right by 4 that is 77, or 0x4D, and the 4 spare bits are dropped.
bool decode(const std::string& text, std::vector<BYTE>& out) {
    unsigned v = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        // The length 64 leaves the table's terminating zero out of the search, so a zero byte in
        // the text is rejected.
        const char* at = std::char_traits<char>::find(kBase64, 64, ch);
        if (!at) return false;
        v = (v << 6) | static_cast<unsigned>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>(v >> bits));
        }
    }
    return true;
}

}  // namespace

bool keyringAvailable() { return false; }
bool keyringStore(const std::string&) { return false; }
bool keyringLookup(std::string&) { return false; }
void keyringClear() {}
bool fileStore(const std::filesystem::path&, const std::string&) { return false; }
bool fileLookup(const std::filesystem::path&, std::string&) { return false; }
void fileClear(const std::filesystem::path&) {}

// DPAPI allocates the output buffer, which must be freed with LocalFree once its bytes are
// encoded. The const_cast is there because DATA_BLOB has no const pointer; the input is just read.
bool seal(const std::string& secret, std::string& sealed) {
    DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Tandry online password", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    sealed = encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

// Text that does not decode, or decodes to nothing, is turned away before DPAPI is called. On
// failure the caller's string is left as it was.
bool unseal(const std::string& sealed, std::string& secret) {
    std::vector<BYTE> bytes;
    if (!decode(sealed, bytes) || bytes.empty()) return false;
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    // The length comes from the blob, since the unsealed bytes carry no terminating zero.
    secret.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace recomp::online::secret::platform
