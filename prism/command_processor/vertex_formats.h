#pragma once
// Sizes and counts of GX vertex attributes, colour channel ids, and the names
// of GX enumerations for log and error messages.
#include <cstdint>
#include <string>

namespace prism::command_processor {

// GXAttr values used by the command processor.
inline constexpr uint32_t kAttrPnMtxIdx = 0;
inline constexpr uint32_t kAttrTex0MtxIdx = 1;
inline constexpr uint32_t kAttrPos = 9;
inline constexpr uint32_t kAttrNrm = 10;
inline constexpr uint32_t kAttrClr0 = 11;
inline constexpr uint32_t kAttrClr1 = 12;
inline constexpr uint32_t kAttrTex0 = 13;
inline constexpr uint32_t kAttrTex7 = 20;
inline constexpr uint32_t kAttrPosMtxArray = 21;
inline constexpr uint32_t kAttrNrmMtxArray = 22;
inline constexpr uint32_t kAttrTexMtxArray = 23;
inline constexpr uint32_t kAttrLightArray = 24;
inline constexpr uint32_t kAttrNbt = 25;

// GXAttrType.
inline constexpr uint32_t kAttrNone = 0;
inline constexpr uint32_t kAttrDirect = 1;
inline constexpr uint32_t kAttrIndex8 = 2;
inline constexpr uint32_t kAttrIndex16 = 3;

// GX_NRM_NBT3, the normal count whose binormal and tangent carry own indices.
inline constexpr uint32_t kNrmNbt3 = 2;

// Bytes per component; -1 for a type the attribute cannot have.
int try_comp_type_size(uint32_t attr, uint32_t type);
// Number of components; -1 for an attribute or count that does not exist.
int try_comp_cnt_count(uint32_t attr, uint32_t cnt);
// Channel slot 0 or 1 of a GXChannelID; -1 for any other id.
int try_color_channel_index(uint32_t id);

// The same, fatal on a value outside the tables.
uint32_t comp_type_size(uint32_t attr, uint32_t type);
uint32_t comp_cnt_count(uint32_t attr, uint32_t cnt);
uint32_t color_channel_index(uint32_t id);

std::string tex_mtx_name(uint32_t mtx);
std::string attr_name(uint32_t attr);
std::string attr_type_name(uint32_t type);
std::string comp_type_name(uint32_t type);
std::string comp_cnt_name(uint32_t cnt);
std::string channel_id_name(uint32_t id);

}  // namespace prism::command_processor
