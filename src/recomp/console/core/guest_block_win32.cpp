// The block is a pagefile-backed section, mapped once per view into a
// placeholder reservation (Windows 10 1803 and later): every view is the same
// memory. The two calls are looked up at run time so that the program still
// starts, and says why it cannot go on, where they are missing.
#include <windows.h>

#include "src/recomp/console/core/guest_block.h"

#ifndef MEM_RESERVE_PLACEHOLDER
#define MEM_RESERVE_PLACEHOLDER 0x00040000
#endif
#ifndef MEM_REPLACE_PLACEHOLDER
#define MEM_REPLACE_PLACEHOLDER 0x00004000
#endif
#ifndef MEM_PRESERVE_PLACEHOLDER
#define MEM_PRESERVE_PLACEHOLDER 0x00000002
#endif

namespace recomp::guest_block {

namespace {

using VirtualAlloc2Fn = PVOID(WINAPI*)(HANDLE, PVOID, SIZE_T, ULONG, ULONG, void*, ULONG);
using MapViewOfFile3Fn = PVOID(WINAPI*)(HANDLE, HANDLE, PVOID, ULONG64, SIZE_T, ULONG, ULONG, void*, ULONG);

// Gives back whatever part of the space is still reserved or mapped.
void release(char* space, std::size_t span) {
    for (char* p = space; p < space + span;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(p, &info, sizeof info) == 0) return;
        char* next = static_cast<char*>(info.BaseAddress) + info.RegionSize;
        if (info.State != MEM_FREE) {
            if (info.Type == MEM_MAPPED) UnmapViewOfFile(info.BaseAddress);
            else VirtualFree(info.BaseAddress, 0, MEM_RELEASE);
        }
        p = next;
    }
}

}  // namespace

void* mapSpace(std::size_t size, std::size_t span, const View* views, std::size_t count) {
    HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    if (!kernel) return nullptr;
    auto virtualAlloc2 = reinterpret_cast<VirtualAlloc2Fn>(GetProcAddress(kernel, "VirtualAlloc2"));
    auto mapViewOfFile3 = reinterpret_cast<MapViewOfFile3Fn>(GetProcAddress(kernel, "MapViewOfFile3"));
    if (!virtualAlloc2 || !mapViewOfFile3) return nullptr;
    const ULONG64 bytes = size;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                        static_cast<DWORD>(bytes), nullptr);
    if (!section) return nullptr;
    char* space = static_cast<char*>(virtualAlloc2(GetCurrentProcess(), nullptr, span,
                                                   MEM_RESERVE | MEM_RESERVE_PLACEHOLDER, PAGE_NOACCESS, nullptr, 0));
    bool ok = space != nullptr;
    for (std::size_t i = 0; ok && i < count; ++i) {
        char* at = space + views[i].at;
        // Splits the placeholder so that exactly this view's range is one
        // (unless it already is: a split of a whole placeholder fails).
        MEMORY_BASIC_INFORMATION info{};
        ok = VirtualQuery(at, &info, sizeof info) != 0;
        const bool whole = ok && info.BaseAddress == at && info.RegionSize == views[i].length;
        ok = ok && (whole || VirtualFree(at, views[i].length, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER) != 0) &&
             mapViewOfFile3(section, GetCurrentProcess(), at, views[i].offset, views[i].length, MEM_REPLACE_PLACEHOLDER,
                            PAGE_READWRITE, nullptr, 0) == at;
    }
    CloseHandle(section);  // the views keep the memory
    if (ok) return space;
    if (space) release(space, span);
    return nullptr;
}

}  // namespace recomp::guest_block
