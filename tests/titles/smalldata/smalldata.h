/*
 * Gives main.c access to the variables, constants and update function that data.c defines.
 */
#pragma once
#include "title.h"

extern s32 sd_counter;
extern u16 sd_half;
extern u8 sd_bytes[8];
extern s64 sd_wide;
extern u32 sd_zero;
extern u8 sd_flag;
extern const u32 sd_const_word;
extern const float sd_const_scale;
extern const double sd_const_half;
extern const s16 sd_const_pair[2];

void sd_bump(s32 by);
