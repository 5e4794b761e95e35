#pragma once
// Fuzz entries shared by the libFuzzer targets and the replay test: any
// bytes must give a valid or an invalid image, never a crash or a stray read.
#include <cstddef>
#include <cstdint>

int fuzz_dds(const uint8_t* data, size_t size);
int fuzz_png(const uint8_t* data, size_t size);
