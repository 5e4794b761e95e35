#pragma once
// A map's furniture as the viewer places it: the rows of the map archive's
// furniture table ("jmp/furnitureinfo" in "/Map/map<N>.szp", read with the
// one JMP codec) and each piece's placement matrix.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/recomp/game/jmp/jmp.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

using unused2::jmpHash;

struct FurnitureRow {
    std::string modelName;   // dmd_name: the model's file name without ".bin", at most 32 bytes
    std::uint32_t room = 0;  // room_no
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 3> rotation{0, 0, 0};  // degrees about X, Y and Z
    std::array<float, 3> scale{1, 1, 1};
};

// 3x4 affine matrices, row-major.
using Affine = std::array<float, 12>;

// The rows of a furniture table's bytes, in table order: none without the
// dmd_name or room_no field or for a table the codec refuses; a table cut
// short keeps the rows that fit; rows named "" or "(null)" are left out.
// Missing positions and angles read 0, missing scales 1.
std::vector<FurnitureRow> furnitureRows(const Bytes& table);
// The table of map N from the disc; none without the archive or the entry.
std::vector<FurnitureRow> readFurniture(int map);

// A x B: row i of the result is the sum over j of A[i][j] times row j of B,
// with A[i][3] added to its translation.
Affine mulAffine(const Affine& a, const Affine& b);
// Rz * Ry * Rx * S (angles in degrees), translated to the position: a
// point is scaled, turned about X, then Y, then Z, then moved.
Affine furniturePlacement(const std::array<float, 3>& position, const std::array<float, 3>& rotation,
                          const std::array<float, 3>& scale);

}  // namespace recomp::viewer
