#pragma once
// Texture-wrap analysis and the record-reading helpers of the pairing and
// the replay. Scrolling textures keep their texture-matrix translation in a
// small range by jumping back by a whole unit now and then; the analysis
// finds those jumps between a new tape B and its predecessor A, so the
// texture blend slides the short way instead of back through a repeat.
//
// All of it reads tapes only; analyseTexWrap writes B's tables and runs in
// the pairing, before B is published.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/records.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// Fills B's texWrapTables (B's partners must be known).
void analyseTexWrap(const Tape& a, Tape& b);

// The big-endian float value i of a record (NaN when it lies outside).
float recordValue(const std::vector<u8>& bytes, const MatrixRecord& r, u32 i);
// Component i of the position of vertex `vertex` of a draw record.
float vertexValue(const std::vector<u8>& bytes, const MatrixRecord& r, u32 vertex, u32 i);
// Kind, value count and stride are equal.
bool sameShape(const MatrixRecord& a, const MatrixRecord& b);

// The camera position -R^T t of a 3x4 view matrix.
Point viewEye(const View& v);
// Distance between the eyes and the angle in degrees between the viewing
// directions (the third rows).
void viewDifference(const View& a, const View& b, float& distance, float& angle);
// The rows of the 3x3 part have length 1 and are pairwise orthogonal, each
// within 0.002.
bool isOrthonormal(const View& v);
// A 12-value record's translation in world space, through its view.
bool recordWorldPosition(const Tape& t, const MatrixRecord& r, Point& out);

// The test mode's report over three consecutive tapes (b paired with a, c
// with b): "[interp] match ..." and the jerky and billboard lines.
void matchReport(const Tape& a, const Tape& b, const Tape& c);

}  // namespace recomp::interp
