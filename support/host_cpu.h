#pragma once
// What the processor this program runs on offers the game module's code.

namespace support {

// FMA3, with the operating system saving the AVX state it needs.
bool hostHasFma();

}  // namespace support
