// Fuzz entry for the archive readers: decompress by magic, then parse,
// look up and rebuild. Shared by the libFuzzer target and the replay test.
#include <cstddef>
#include <cstdint>

#include "port/archive/rarc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace port::archive;
    Bytes in(data, data + size);
    Bytes raw = decompress(in);
    if (size >= 4) {
        // Also feed the bytes as each container, whatever their magic says.
        for (const char* magic : {"Yaz0", "Yay0"}) {
            Bytes c = in;
            if (c.size() < 16) c.resize(16, 0);
            std::copy(magic, magic + 4, c.begin());
            (void)decompress(c);
        }
    }
    Archive a;
    if (parse(a, raw)) {
        (void)find(a, "d/e/f");
        Bytes out = build(a);
        Archive b;
        (void)parse(b, out);
        replaceFile(b, "new/file", Bytes{1, 2, 3});
        removeFile(b, "g");
        (void)build(b);
    }
    return 0;
}
