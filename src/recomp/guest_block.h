#pragma once
// The system services behind the guest memory block.

#include <cstddef>
#include <cstdint>

namespace recomp::guest_block {

// Reserves and commits a zeroed read-write block. watched is set when the
// system records written pages for it. Null on failure.
void* map(std::size_t size, bool& watched);
// Written pages of a watched block, as host addresses in ascending order,
// without resetting the record. False when the query fails.
bool writtenPages(void* base, std::size_t size, void** pages, std::size_t& count, std::size_t& pageSize);

}  // namespace recomp::guest_block
