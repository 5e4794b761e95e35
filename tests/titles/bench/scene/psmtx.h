// A game's matrix library in paired singles (psmtx.S) and its C twin for the
// host build (psmtx_native.c): the same products, fused sums and roundings,
// so both builds compute the same bits.
#pragma once

#include "../../anim/anim.h"

// ab = a * b, as mtxConcat does, with each slot's sums fused.
void psMtxConcat(const Mtx34* a, const Mtx34* b, Mtx34* ab);
// dst[i] = m * src[i] for n position triples.
void psMtxMultVecArray(const Mtx34* m, const f32* src, f32* dst, u32 n);
