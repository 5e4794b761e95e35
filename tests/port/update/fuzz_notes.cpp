// libFuzzer: release-notes rendering and the digest lookup on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "port/update/release_notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<port::update::NoteLine> lines;
    const std::string plain = port::update::renderReleaseNotes(text, lines);
    for (const auto& l : lines) {
        // A blank entry must have no text and an entry of another kind must have some, so the kind
        // alone says whether there is anything to show.
        if (l.kind == port::update::kNoteBlank ? !l.text.empty() : l.text.empty()) std::abort();
        if (l.text.find('\n') != std::string::npos) std::abort();
    }
    // An empty list is fine, but a trailing blank line is not.
    if (!lines.empty() && lines.back().kind == port::update::kNoteBlank) std::abort();
    const std::string digest = port::update::findSha256InNotes(text, "pkg.zip");
    // An empty digest means no match; otherwise it must be well formed.
    if (!digest.empty() && !port::update::isSha256Hex(digest)) std::abort();
    return 0;
}
