// The overlay build's archive tools: strict counterparts of port::archive on
// whole byte vectors. They keep no state, and every failure throws a
// std::runtime_error whose text is one of these:
//
//   "truncated archive"          a header, node or entry field, a Yay0 flag
//                                word or link past the end
//   "not a RARC archive"         shorter than 64 bytes, or no "RARC" magic
//   "RARC directory loop"        directories nest 64 deep, or a directory
//                                is reached a second time
//   "RARC entries overlap"       directories list more entries in all than
//                                the entry table holds
//   "RARC names too long"        the member paths pass 64 MiB in all
//   "RARC member out of range"   a member's data runs past the end
//   "RARC data section out of range"  the data section ends past the end
//   "archive too large"          a rewrite would pass 4 GiB
//   "bad Yay0 data" / "bad Yaz0 data"  a byte needed past the end of the
//                                input, or a stated size the input cannot
//                                reach
//   "bad Yay0 back-reference" / "bad Yaz0 back-reference"  a distance
//                                before the first byte
//   "stated size too large"      a stated size above 256 MiB
//
// Decoded output is always exactly the stated size (a last run that would
// overshoot is cut), for Yay0 and Yaz0 alike, as port::archive::decompress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

using Bytes = std::vector<std::uint8_t>;

// Bounded big-endian reads; "truncated archive" past the end.
std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t offset);
// Overwrites four bytes in place; "truncated archive" past the end.
void writeBe32(Bytes& bytes, std::size_t position, std::uint32_t value);

// Yay0 or Yaz0 (16 bytes or more, by magic) decoded; anything else copied.
Bytes decompressSzp(const Bytes& bytes);
Bytes decodeYay0(const Bytes& bytes);
Bytes decodeYaz0(const Bytes& bytes);
// A store-only Yay0 container: 16 + 4 * ceil(n / 32) bytes more than its data.
Bytes packYay0(const Bytes& bytes);

// One file of an archive.
struct RarcEntry {
    std::size_t entryOffset = 0;   // absolute offset of its 20-byte entry record
    std::uint8_t attributes = 0;   // 0x10 preloaded to MRAM, 0x20 to ARAM
    std::uint32_t dataOffset = 0;  // from the start of the data section
    std::uint32_t dataSize = 0;
};
// Member path ("text/event08.txt", below the root) to its entry, in
// byte-wise path order; a later file of the same path replaces the earlier.
using RarcIndex = std::map<std::string, RarcEntry>;

// The files reached from the root directory; "." and ".." are not followed.
RarcIndex parseRarc(const Bytes& archive);
Bytes rarcMember(const Bytes& archive, const RarcEntry& entry);
// The archive with the member's data replaced: the header, tables and data
// section kept, the new data appended on a 32-byte boundary and padded to
// one, the member's entry and the header's sizes updated. The old data
// stays in place, unreferenced; bytes behind the data section are dropped.
Bytes replaceRarcMember(const Bytes& archive, const RarcEntry& entry, const Bytes& member);

}  // namespace setup
