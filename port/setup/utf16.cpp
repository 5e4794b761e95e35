// UTF-8 to UTF-16, for tool paths and command lines.
#include <cstdint>

#include "port/setup/run_process.h"
#include "port/setup/toolchain.h"

namespace setup {

// Decodes UTF-8 one sequence at a time and emits one or two UTF-16 units for each. Malformed input
// never fails: a bad byte becomes U+FFFD and decoding resumes at the next byte, while a sequence
// cut off by the end of the text becomes one U+FFFD and ends the conversion.
std::u16string widenUtf8(const std::string& text) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + len > text.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool bad = false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc >> 6) != 2) {
                bad = true;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = cp << 6 | (cc & 0x3F);
        }
        if (bad || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

// Counts code units, not characters, so a character above U+FFFF counts as two. No terminator is
// included.
std::size_t utf16Length(const std::string& text) { return widenUtf8(text).size(); }

}  // namespace setup
