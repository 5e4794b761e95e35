// The texture title's packing of its texels into the console's layouts.
#pragma once

#include "scene.h"
#include "title.h"

// Sizes in bytes of each packed texture.
#define TEX_I8_BYTES (TEX_SIZE * TEX_SIZE)
#define TEX_RGB565_BYTES (TEX_SIZE * TEX_SIZE * 2)
#define TEX_RGB5A3_BYTES (TEX_SIZE * TEX_SIZE * 2)
#define TEX_RGBA8_BYTES (TEX_SIZE * TEX_SIZE * 4)
#define TEX_C8_BYTES (TEX_SIZE * TEX_SIZE)
#define TEX_PALETTE_BYTES (256 * 2)
#define TEX_CMPR_BYTES (TEX_SIZE * TEX_SIZE / 2)

#ifdef __cplusplus
extern "C" {
#endif
void textures_encode(u8* i8, u8* rgb565, u8* rgb5a3, u8* rgba8, u8* c8, u8* palette, u8* cmpr);
#ifdef __cplusplus
}
#endif
