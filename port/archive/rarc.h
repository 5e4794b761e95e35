// The game's archives: RARC trees and their Yaz0/Yay0 containers. The one
// shared reader and writer for every part that reads or rebuilds one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port::archive {

using Bytes = std::vector<uint8_t>;

struct Node {
    std::string name;  // compared exactly
    bool isDirectory = false;
    uint16_t id = 0xFFFF;         // 0xFFFF: none assigned yet
    uint8_t attribute = 0x11;     // as stored; 0x11 for nodes made here
    Bytes data;                   // a file's bytes
    int32_t directoryIndex = -1;  // a directory entry's target; -1 for a file
};

struct Directory {
    std::string name;
    std::vector<Node> nodes;  // without "." and ".."
};

struct Archive {
    std::vector<Directory> directories;  // [0] is the root
    uint16_t nextFileId = 0;
};

// The disc's file calls as readDiscFile needs them. The DVD layer installs
// them; until then every disc file reads as missing.
struct DiscFileCalls {
    void* user = nullptr;
    // Opens a disc path; on success stores a handle and the file's length.
    bool (*open)(void* user, const char* path, void** file, uint32_t* length) = nullptr;
    // Reads length bytes at offset; bytes read, negative on error or cancel.
    int32_t (*read)(void* user, void* file, void* dst, int32_t length, int32_t offset, int32_t priority) = nullptr;
    void (*close)(void* user, void* file) = nullptr;
};
void setDiscFileCalls(const DiscFileCalls& calls);

// A whole disc file ("/Map/map2.szp"); empty when missing, empty or unreadable.
Bytes readDiscFile(const std::string& path);

bool parse(Archive& archive, const Bytes& bytes);
// Path inside the archive, relative to the root ("jmp/furnitureinfo").
Node* find(Archive& archive, std::string_view path);
const Node* find(const Archive& archive, std::string_view path);
void replaceFile(Archive& archive, std::string_view path, Bytes bytes);
void removeFile(Archive& archive, std::string_view path);
Bytes build(const Archive& archive);
uint16_t nameHash(std::string_view name);

// Yaz0 or Yay0 by magic; anything else is returned as it is.
Bytes decompress(const Bytes& bytes);
// The same for data from outside the program (disc files that packs and mods
// replace): false, with out empty, when the stated size is above maxSize or a
// back-reference reaches before the start. A stream that ends early gives
// what it decoded.
bool decompressChecked(const Bytes& bytes, uint64_t maxSize, Bytes& out);
// A Yay0 container holding the data as literals.
Bytes encodeYay0(const Bytes& bytes);

}  // namespace port::archive
