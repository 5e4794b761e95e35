#pragma once
// What the processor this program runs on offers the game module's code.

namespace support {

// FMA3, with the operating system saving the AVX state it needs.
bool hostHasFma();

// The x86-64 level (1 to 4, as the psABI names them: 2 adds SSE4.2 and
// POPCNT, 3 AVX2, FMA, BMI and MOVBE, 4 AVX-512 F/BW/CD/DQ/VL) the processor
// and the operating system's saved state allow; 0 off x86-64.
int hostX86Level();

}  // namespace support
