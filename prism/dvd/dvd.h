// prism's DVD layer: the console SDK's DVD interface for host code, over the
// user's disc image.
//
// One disc per process. Reads and seeks are command blocks queued for one DVD
// read thread; completions are reported through the block's callback (called
// on the thread that executed the command, without any lock held). The file
// table is prism's own flat copy of the disc's table, into which overlay
// files can be merged (dvd_fst.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct DVDCommandBlock;
struct DVDFileInfo;

typedef void (*DVDCBCallback)(int32_t result, DVDCommandBlock* block);
typedef void (*DVDCallback)(int32_t result, DVDFileInfo* fileInfo);

// The disc's identity: game code, maker code, then header bytes 6-9 (disc
// number, version, streaming flag, buffer size); the rest stays zero.
struct DVDDiskID {
    char gameName[4];
    char company[2];
    uint8_t diskNumber;
    uint8_t gameVersion;
    uint8_t streaming;
    uint8_t streamingBufSize;
    uint8_t padding[22];
};
static_assert(sizeof(DVDDiskID) == 32);

// Host form of the SDK's command block.
struct DVDCommandBlock {
    DVDCommandBlock* next;
    DVDCommandBlock* prev;
    uint32_t command;
    int32_t state;
    uint32_t offset;
    uint32_t length;
    void* addr;
    uint32_t currTransferSize;
    uint32_t transferredSize;
    DVDDiskID* id;
    DVDCBCallback callback;
    void* userData;  // the open file's data source (prism::dvd::CommandDataBase), or null
};

struct DVDFileInfo {
    DVDCommandBlock cb;
    uint32_t startAddr;
    uint32_t length;
    DVDCallback callback;
};
static_assert(sizeof(DVDFileInfo) == 88);

// Flat table indices: entryNum is the directory's entry number, location the
// next index to read, next the index past the directory's last descendant.
struct DVDDir {
    uint32_t entryNum;
    uint32_t location;
    uint32_t next;
};

struct DVDDirEntry {
    uint32_t entryNum;
    int32_t isDir;
    const char* name;  // null for an empty name
};

// Command codes and block states.
inline constexpr uint32_t kDvdCommandRead = 1;
inline constexpr uint32_t kDvdCommandSeek = 2;
inline constexpr uint32_t kDvdCommandReadAbs = 4;
inline constexpr uint32_t kDvdCommandPrepareStream = 6;

inline constexpr int32_t kDvdStateEnd = 0;
inline constexpr int32_t kDvdStateBusy = 1;
inline constexpr int32_t kDvdStateWaiting = 2;
inline constexpr int32_t kDvdStateRefused = 9;
inline constexpr int32_t kDvdStateCanceled = 10;
inline constexpr int32_t kDvdStateError = -1;

inline constexpr int32_t kDvdResultError = -1;
inline constexpr int32_t kDvdResultRefused = -2;
inline constexpr int32_t kDvdResultCanceled = -6;

extern "C" {

int32_t DVDConvertPathToEntrynum(const char* path);
int DVDFastOpen(int32_t entryNum, DVDFileInfo* fileInfo);
int DVDOpen(const char* path, DVDFileInfo* fileInfo);
int DVDClose(DVDFileInfo* fileInfo);

int DVDReadBlockAsync(DVDCommandBlock* block, void* addr, int32_t length, int32_t offset, DVDCBCallback callback);
int DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, DVDCallback callback,
                     int32_t prio);
int DVDReadAbsAsyncPrio(DVDCommandBlock* block, void* addr, int32_t length, int32_t offset, DVDCBCallback callback,
                        int32_t prio);
int DVDSeekBlockAsync(DVDCommandBlock* block, int32_t offset, DVDCBCallback callback);
int DVDSeekFileAsync(DVDFileInfo* fileInfo, int32_t offset, DVDCallback callback, int32_t prio);
// Synchronous: bytes read, -1 on error, -6 when cancelled.
int32_t DVDReadPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, int32_t prio);
int32_t DVDSeekFile(DVDFileInfo* fileInfo, int32_t offset, int32_t prio);

void DVDCancel(DVDCommandBlock* block);
int DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback);
void DVDCancelAllCommands(void);
int DVDCancelAllCommandsAsync(DVDCBCallback callback);
int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block);

int DVDGetCurrentDir(char* path, uint32_t capacity);
int DVDSetCurrentDir(const char* path);
int DVDEntrynumToPath(int32_t entryNum, char* path, uint32_t capacity);
int DVDOpenDirByEntry(int32_t entryNum, DVDDir* dir);
int DVDOpenDir(const char* path, DVDDir* dir);
int DVDReadDir(DVDDir* dir, DVDDirEntry* entry);
int DVDCloseDir(DVDDir* dir);
void DVDRestartDir(DVDDir* dir);

// No audio is streamed: a valid request is answered as refused.
int DVDPrepareStreamAsync(DVDFileInfo* fileInfo, uint32_t length, uint32_t offset, DVDCallback callback);

int DVDReadDiskID(DVDCommandBlock* block, DVDDiskID* diskID, DVDCBCallback callback);
DVDDiskID* DVDGetCurrentDiskID(void);
// 0 while a disc is open, 4 (no disc) otherwise.
int32_t DVDGetDriveStatus(void);
// Two identities match when the game codes match (an empty code matches any),
// the maker codes are set and match, and disc number and version each match
// or either is 255.
int DVDCompareDiskID(const DVDDiskID* a, const DVDDiskID* b);
DVDDiskID* DVDGenerateDiskID(DVDDiskID* id, const char* game, const char* company, uint8_t diskNumber, uint8_t version);

// Overlay files: outside the disc, opened and read through this interface like
// disc files. Nothing in the program registers any; the rebuild then yields
// the disc's own table.
struct PrismDvdOverlayCallbacks {
    void* (*open)(void* user, uint64_t size);
    void (*close)(void* handle);
    int64_t (*read)(void* handle, void* dst, uint64_t length);
    int64_t (*seek)(void* handle, int64_t offset, int whence);
};
struct PrismDvdOverlayFile {
    const char* path;  // absolute disc path ("/dir/name")
    void* user;
    uint64_t size;
};
void prism_dvd_overlay_callbacks(const PrismDvdOverlayCallbacks* callbacks);
// Registers the list (replacing the last one) and rebuilds the table; fills
// entry_nums[i] with item i's entry number, -1 for a skipped item. Fatal when
// the callbacks were not set first.
bool prism_dvd_overlay_files(const PrismDvdOverlayFile* items, size_t count, int32_t* entry_nums);

}  // extern "C"

namespace prism::dvd {

// A data source of one open file (or of the whole disc).
class CommandDataBase {
public:
    virtual ~CommandDataBase() = default;
    // Bytes read, 0 at the end, negative on error.
    virtual int64_t read(void* dst, uint64_t length) = 0;
    // whence 0 from the start; the new position or negative on error.
    virtual int64_t seek(int64_t offset, int whence) = 0;
};

// Opens the image (stopping the read thread and closing any disc first).
bool open_disc(const char* path);
bool disc_open();
// The data partition's main.dol; null and 0 without a disc. The bytes stay
// owned by the layer until the disc is closed.
const uint8_t* partition_dol(uint32_t* size);
// The 4-byte game code of the open disc as a big-endian word (0 without one).
uint32_t game_code();
// Entries of the disc's own table at the last rebuild (root included).
uint32_t disc_entry_count();

void stop_read_thread();
void close_disc();
// Stops the read thread and closes the disc.
void shutdown();

// Rebuilds the flat table from the disc's table and the overlay list; false
// when no partition is open.
bool rebuild_fst();

}  // namespace prism::dvd
