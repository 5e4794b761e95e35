#pragma once
// Host replacements of the game's DVD calls: files from the disc through
// prism's DVD layer or from the file-substitution providers, with the drive's
// read time modelled through the scheduler.

#include "src/recomp/console/dvd/providers/virtual_file.h"
#include "src/recomp/ctx.h"

namespace recomp::dvd {

// The provider chain, asked in slot order. The slot that answered is stored
// when asked for.
VirtualFileId lookupVirtualDvdPath(const char* path, ProviderSlot* slot = nullptr);
bool isVirtualDvdFile(VirtualFileId id);
u32 virtualFileSize(VirtualFileId id);
s32 readVirtualDvdFile(VirtualFileId id, void* dst, u32 length, u32 offset);

// Whether a guest buffer may receive a transfer; refusals are logged.
bool checkDvdDestination(u32 address, u32 size, const char* what, u32 lr);
// Modelled drive time of a read: (bytes / 3,000,000 + 0.01) s times the
// read-time factor (1 / QV_DVD_SPEED, default 0.1), fixed at first use.
double dvdReadDelay(u32 bytes);

void hle_fn_800071D0(Ctx& c);
void hle_DVDInit(Ctx& c);
void hle_DVDGetDriveStatus(Ctx& c);
void hle_DVDCheckDisk(Ctx& c);
void hle_DVDGetCommandBlockStatus(Ctx& c);
void hle_DVDConvertPathToEntrynum(Ctx& c);
void hle_DVDOpen(Ctx& c);
void hle_DVDFastOpen(Ctx& c);
void hle_DVDClose(Ctx& c);
void hle_DVDReadPrio(Ctx& c);
void hle_DVDReadAsyncPrio(Ctx& c);
void hle_DVDPrepareStreamAsync(Ctx& c);
void hle_DVDCancelStream(Ctx& c);
void hle_DVDOpenDir(Ctx& c);
void hle_DVDReadDir(Ctx& c);
void hle_DVDCloseDir(Ctx& c);

}  // namespace recomp::dvd
