#pragma once
// The memory-card API: two slots (A = 0, B = 1), each backed by a store (a
// GCI folder by default, or a raw card image), with the console SDK's CARD
// calls on top. Called from the guest thread that runs the game's card calls;
// there is no lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "prism/card/card_types.h"

namespace prism::card {

using CardCallback = void (*)(std::int32_t slot, std::int32_t result);

// What backs a slot. The numbers are the ones store paths and the card
// setting's files know the kinds by.
enum class CardStore : std::int32_t { None = 0, GciFolder = 1, RawImage = 2 };
// The card setting's store mode (0 raw card image, 1 GCI folder): the only
// place that number means a store; anything else is None.
CardStore store_from_mode(std::int32_t mode);

// The store of both slots (a GCI folder by default).
void set_card_mode(CardStore store);
CardStore card_mode_kind();
// Store of slot i: None for a bad slot, before CARDInit or with no path.
CardStore card_kind(std::uint32_t slot);

// "JAP" for a game code ending in 'J', "EUR" for 'P', else "USA".
std::string region_name(const char* gameCode);
// base/region/"Card A|B" (a GCI folder) or base/"MemoryCard{A|B}.{region}.raw"
// (a raw image); empty for an empty base, no store or a game code that is
// not 4 characters.
std::filesystem::path compose_store_path(const std::filesystem::path& base, const char* gameCode, CardStore kind,
                                         std::uint32_t slot);
// The other emulator's card of a slot when it exists on this machine.
std::filesystem::path find_other_emulator_card(std::uint32_t slot, const std::string& region, bool gci);

// The running disc's game code, used to name stores before CARDInit.
void set_disc_game_code(const char* gameCode);

// Path of a slot's store as absolute UTF-8 (the slot's own path when kind is
// its current kind, else the path that kind would get); the length
// including the terminating zero, 0 for no store or a bad slot.
std::size_t slot_path(const char* gameCode, CardStore kind, std::uint32_t slot, char* buffer, std::size_t size);
// Reloads a slot's store from its path; the load result (0 when nothing to do).
std::int32_t remount(std::uint32_t slot);

// Whether CARDInit has run (the set-up calls are refused after it).
bool initialised();
// The slot's store (null before CARDInit or for a bad slot); for tests and tools.
ICard* slot_store(std::uint32_t slot);
// Forgets every slot, path and setting (tests only).
void reset_for_test();

}  // namespace prism::card

extern "C" {
using prism::card::CardCallback;
using prism::card::CardFileInfo;
using prism::card::CardStatus;

void CARDSetBasePath(const char* path, std::uint32_t slot);
void CARDDetectDolphin(std::uint32_t slot);
void CARDInit(const char* gameCode, const char* makerCode);

std::int32_t CARDProbe(std::uint32_t slot);
std::int32_t CARDProbeEx(std::uint32_t slot, std::int32_t* memSize, std::int32_t* sectorSize);
std::int32_t CARDMount(std::uint32_t slot);
std::int32_t CARDMountAsync(std::uint32_t slot, void* workArea, CardCallback detach, CardCallback attach);
std::int32_t CARDUnmount(std::uint32_t slot);
std::int32_t CARDCheck(std::uint32_t slot);
std::int32_t CARDCheckEx(std::uint32_t slot, std::int32_t* transferred);
std::int32_t CARDCheckAsync(std::uint32_t slot, CardCallback callback);
std::int32_t CARDCheckExAsync(std::uint32_t slot, std::int32_t* transferred, CardCallback callback);
std::int32_t CARDFormat(std::uint32_t slot);
std::int32_t CARDFormatAsync(std::uint32_t slot, CardCallback callback);
std::int32_t CARDFreeBlocks(std::uint32_t slot, std::int32_t* bytesFree, std::int32_t* filesFree);
std::int32_t CARDGetSectorSize(std::uint32_t slot, std::uint32_t* size);
std::int32_t CARDGetSerialNo(std::uint32_t slot, std::uint64_t* serial);
std::int32_t CARDGetEncoding(std::uint32_t slot, std::uint16_t* encoding);

std::int32_t CARDCreate(std::uint32_t slot, const char* name, std::uint32_t size, CardFileInfo* info);
std::int32_t CARDCreateAsync(std::uint32_t slot, const char* name, std::uint32_t size, CardFileInfo* info,
                             CardCallback callback);
std::int32_t CARDOpen(std::uint32_t slot, const char* name, CardFileInfo* info);
std::int32_t CARDFastOpen(std::uint32_t slot, std::int32_t fileNo, CardFileInfo* info);
std::int32_t CARDClose(CardFileInfo* info);
std::int32_t CARDDelete(std::uint32_t slot, const char* name);
std::int32_t CARDDeleteAsync(std::uint32_t slot, const char* name, CardCallback callback);
std::int32_t CARDFastDelete(std::uint32_t slot, std::int32_t fileNo);
std::int32_t CARDFastDeleteAsync(std::uint32_t slot, std::int32_t fileNo, CardCallback callback);
std::int32_t CARDRename(std::uint32_t slot, const char* oldName, const char* newName);
std::int32_t CARDRenameAsync(std::uint32_t slot, const char* oldName, const char* newName, CardCallback callback);
std::int32_t CARDGetStatus(std::uint32_t slot, std::int32_t fileNo, CardStatus* status);
std::int32_t CARDSetStatus(std::uint32_t slot, std::int32_t fileNo, const CardStatus* status);
std::int32_t CARDSetStatusAsync(std::uint32_t slot, std::int32_t fileNo, const CardStatus* status,
                                CardCallback callback);
std::int32_t CARDRead(CardFileInfo* info, void* buffer, std::int32_t length, std::int32_t offset);
std::int32_t CARDReadAsync(CardFileInfo* info, void* buffer, std::int32_t length, std::int32_t offset,
                           CardCallback callback);
std::int32_t CARDWrite(CardFileInfo* info, const void* buffer, std::int32_t length, std::int32_t offset);
std::int32_t CARDWriteAsync(CardFileInfo* info, const void* buffer, std::int32_t length, std::int32_t offset,
                            CardCallback callback);

void CARDSetCodes(std::uint32_t slot, const char* gameCode, const char* makerCode);
std::int32_t CARDGetFlag(void);
std::int32_t CARDSetFlag(std::int32_t value);
std::int32_t CARDReservedNoCard1(std::uint32_t slot);
std::int32_t CARDReservedNoCard2(std::uint32_t slot);
std::int32_t CARDReservedNoCard3(void);

// Accepted and ignored.
std::int32_t CARDGetAttributes(std::uint32_t slot, std::int32_t fileNo, std::uint8_t* attributes);
std::int32_t CARDGetMemSize(std::uint32_t slot, std::uint16_t* size);
std::int32_t __CARDGetStatusEx(std::uint32_t slot, std::int32_t fileNo, void* entry);
std::int32_t CARDGetXferredBytes(std::uint32_t slot);
std::int32_t CARDSetAttributesAsync(std::uint32_t slot, std::int32_t fileNo, std::uint8_t attributes,
                                    CardCallback callback);
std::int32_t CARDSetAttributes(std::uint32_t slot, std::int32_t fileNo, std::uint8_t attributes);
std::int32_t __CARDSetStatusEx(std::uint32_t slot, std::int32_t fileNo, void* entry);
}
