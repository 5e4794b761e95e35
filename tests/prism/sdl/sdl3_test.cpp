// The SDL3-shaped layer: streams, file system, properties, hints and events
// on the real SDL2 underneath.
#include "prism/sdl/sdl3.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace prism::sdl;

namespace {

// A temporary folder and the names of files in it.
struct TempDir : test_support::TempDir {
    // This only builds the path and creates nothing, so a test can also name a file that must be
    // missing. A name with slashes, such as "a/b/c", gives a nested path.
    std::string file(const std::string& name) const { return (path() / name).string(); }
};

// Writes eleven bytes through one stream and reads the tail back through a second one, so the
// bytes have to reach the file and not just a buffer of the writer.
TEST(SdlStreams, ReadsWritesSeeksAndReportsEndOfFile) {
    TempDir dir;
    const std::string p = dir.file("a.bin");
    SDL_IOStream* out = SDL_IOFromFile(p.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SDL_WriteIO(out, "hello world", 11), 11u);
    // The size is asked for before the flush, so it has to count the bytes just written even while
    // they are still buffered.
    EXPECT_EQ(SDL_GetIOSize(out), 11);
    EXPECT_TRUE(SDL_FlushIO(out));
    EXPECT_TRUE(SDL_CloseIO(out));

    SDL_IOStream* in = SDL_IOFromFile(p.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Offset 6 is the "w" of "hello world", which leaves 11 - 6 = 5 bytes. The request for 16
    // therefore comes back short, and that short read is what sets the end-of-file status.
    EXPECT_EQ(SDL_SeekIO(in, 6, SDL_IO_SEEK_SET), 6);
    // Zeroed so that the five bytes read are followed by a terminator, which the string compare
    // needs.
    char buf[16] = {};
    EXPECT_EQ(SDL_ReadIO(in, buf, 16), 5u);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(SDL_GetIOStatus(in), SDL_IO_STATUS_EOF);
    // Writing to a read-only stream fails and says why.
    EXPECT_EQ(SDL_WriteIO(in, "x", 1), 0u);
    // The status was end of file a moment ago; the refused write has to replace it.
    EXPECT_EQ(SDL_GetIOStatus(in), SDL_IO_STATUS_READONLY);
    EXPECT_TRUE(SDL_CloseIO(in));
}

TEST(SdlStreams, ExclusiveCreateRefusesAnExistingFile) {
    TempDir dir;
    const std::string p = dir.file("x");
    // The x asks for exclusive creation: this call makes the file, and the same call on the
    // existing file must then fail.
    SDL_IOStream* a = SDL_IOFromFile(p.c_str(), "wb+x");
    ASSERT_NE(a, nullptr);
    // Clears the error so that the text checked next can come only from the second open.
    SDL_ClearError();
    EXPECT_EQ(SDL_IOFromFile(p.c_str(), "wb+x"), nullptr);
    EXPECT_NE(std::string(SDL_GetError()).find("Couldn't open"), std::string::npos);
    SDL_CloseIO(a);
    EXPECT_EQ(SDL_IOFromFile(dir.file("missing/dir/f").c_str(), "rb"), nullptr);
    EXPECT_EQ(SDL_IOFromFile(nullptr, "rb"), nullptr);
    // The message belongs to the most recent failure, so this check has to stay directly after the
    // call with the null name.
    EXPECT_STREQ(SDL_GetError(), "Parameter 'file' is invalid");
}

TEST(SdlFileSystem, DirectoriesRenameRemoveAndPathInfo) {
    TempDir dir;
    const std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(SDL_CreateDirectory(deep.c_str()));
    EXPECT_TRUE(SDL_CreateDirectory(deep.c_str()));  // already there
    SDL_PathInfo info;
    ASSERT_TRUE(SDL_GetPathInfo(deep.c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_DIRECTORY);

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The size is therefore already 4 when it is asked for.
    std::ofstream(dir.file("f")) << "1234";
    ASSERT_TRUE(SDL_GetPathInfo(dir.file("f").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_FILE);
    EXPECT_EQ(info.size, 4u);
    // A file in the way of a folder path is an error, not a success.
    EXPECT_FALSE(SDL_CreateDirectory(dir.file("f/sub").c_str()));

    EXPECT_TRUE(SDL_RenamePath(dir.file("f").c_str(), dir.file("g").c_str()));
    // The struct still holds the values of the file found above, so a failed lookup has to reset
    // the type and not just return false.
    EXPECT_FALSE(SDL_GetPathInfo(dir.file("f").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_NONE);
    EXPECT_TRUE(SDL_RemovePath(dir.file("g").c_str()));
    EXPECT_TRUE(SDL_RemovePath(dir.file("g").c_str()));   // already gone
    // Folder "a" still holds "b/c", and removal does not descend into it.
    EXPECT_FALSE(SDL_RemovePath(dir.file("a").c_str()));  // not empty
    EXPECT_FALSE(SDL_RenamePath(dir.file("nothing").c_str(), dir.file("h").c_str()));
}

TEST(SdlProperties, TypedValuesAndDefaults) {
    const SDL_PropertiesID p = SDL_CreateProperties();
    ASSERT_NE(p, 0u);
    int x = 0;
    EXPECT_TRUE(SDL_SetPointerProperty(p, "ptr", &x));
    EXPECT_TRUE(SDL_SetStringProperty(p, "str", "text"));
    EXPECT_TRUE(SDL_SetNumberProperty(p, "num", -5));
    EXPECT_TRUE(SDL_SetBooleanProperty(p, "flag", true));
    EXPECT_EQ(SDL_GetPointerProperty(p, "ptr", nullptr), &x);
    EXPECT_STREQ(SDL_GetStringProperty(p, "str", "d"), "text");
    EXPECT_EQ(SDL_GetNumberProperty(p, "num", 0), -5);
    EXPECT_TRUE(SDL_GetBooleanProperty(p, "flag", false));
    EXPECT_EQ(SDL_GetNumberProperty(p, "missing", 42), 42);
    EXPECT_EQ(SDL_GetPointerProperty(p, "str", &x), &x);  // wrong type gives the default
    // An empty name is refused, unlike a name that is merely unknown.
    EXPECT_FALSE(SDL_SetNumberProperty(p, "", 1));
    SDL_DestroyProperties(p);
    // After the destroy the id is dead: setting fails, and reading falls back to the caller's
    // default, 7, instead of the -5 stored earlier.
    EXPECT_FALSE(SDL_SetNumberProperty(p, "num", 1));
    EXPECT_EQ(SDL_GetNumberProperty(p, "num", 7), 7);
}

// Each value is set under one name and read under another, so storing it under the name given is
// not enough to pass.
TEST(SdlHints, RenamedHintsReachSdl2UnderItsName) {
    EXPECT_TRUE(SDL_SetHint("SDL_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE", "1"));
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_GAMECUBE_RUMBLE_BRAKE"), "1");
    EXPECT_TRUE(SDL_SetHint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight"));
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "LandscapeLeft LandscapeRight");
}

TEST(SdlRandom, BitsDoNotRepeat) {
    std::set<Uint64> seen;
    // Two 32-bit draws make one 64-bit value. Among 1000 such values an accidental repeat is
    // practically impossible, while 32 bits alone would collide about once in 8600 runs.
    for (int i = 0; i < 1000; ++i) seen.insert((static_cast<Uint64>(SDL_rand_bits()) << 32) ^ SDL_rand_bits());
    EXPECT_EQ(seen.size(), 1000u);
}

// Counts only types from SDL_EVENT_USER up, so quit and device events leave the number alone. It
// runs on the thread that pushes, and the counter is a plain int, so read it only while no other
// thread is pushing.
bool count_watch(void* userdata, SDL_Event* event) {
    if (event->type >= SDL_EVENT_USER) ++*static_cast<int*>(userdata);
    return true;
}

TEST(SdlEvents, UserEventsRoundTripWithTheirFieldsAndTheNativeEvent) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    // Two types are reserved and the second, first + 1, is used, so the whole block has to work
    // and not just its first number.
    const Uint32 first = SDL_RegisterEvents(2);
    ASSERT_GE(first, static_cast<Uint32>(SDL_EVENT_USER));
    int watched = 0;
    ASSERT_TRUE(SDL_AddEventWatch(count_watch, &watched));
    SDL_Event e{};
    e.type = first + 1;
    e.user.code = 17;
    int marker = 0;
    e.user.data1 = &marker;
    ASSERT_TRUE(SDL_PushEvent(&e));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    SDL_Event bad{};
    bad.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;  // gamepad events come only from devices
    EXPECT_FALSE(SDL_PushEvent(&bad));

    SDL_Event got{};
    bool saw_user = false, saw_quit = false;
    // The queue may hold other events as well, so the loop looks for the two wanted types instead
    // of expecting fixed positions.
    while (SDL_PollEvent(&got)) {
        if (got.type == first + 1) {
            saw_user = true;
            EXPECT_EQ(got.user.code, 17);
            EXPECT_EQ(got.user.data1, &marker);
            // The SDL2 event rides along with the same type number.
            Uint32 native_type;
            // An SDL2 event begins with its 32-bit type, so copying the first four bytes reads it
            // without depending on the pointer's type.
            std::memcpy(&native_type, native_event(got), sizeof native_type);
            EXPECT_EQ(native_type, first + 1);
        }
        if (got.type == SDL_EVENT_QUIT) saw_quit = true;
    }
    EXPECT_TRUE(saw_user);
    EXPECT_TRUE(saw_quit);
    // Two pushes were accepted, but the quit event lies below the user range and the gamepad event
    // was refused, which leaves one.
    EXPECT_EQ(watched, 1);
    SDL_RemoveEventWatch(count_watch, &watched);
    // The watch is gone, so this push must not raise the count. The loop after it empties the
    // queue for the tests that follow.
    ASSERT_TRUE(SDL_PushEvent(&e));
    while (SDL_PollEvent(&got)) {}
    EXPECT_EQ(watched, 1);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(SdlEvents, PushedKeyAndMouseEventsComeBackWithTheirFields) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    SDL_Event pushed[5] = {};
    pushed[0].type = SDL_EVENT_KEY_DOWN;
    pushed[0].key.scancode = 8;
    pushed[0].key.key = 'e';
    pushed[0].key.mod = 0x0001;
    pushed[0].key.down = true;
    pushed[0].key.repeat = true;
    pushed[1].type = SDL_EVENT_KEY_UP;
    pushed[1].key.scancode = 41;
    pushed[2].type = SDL_EVENT_MOUSE_MOTION;
    pushed[2].motion.x = 10;
    pushed[2].motion.y = 20;
    pushed[2].motion.xrel = -3;
    pushed[2].motion.yrel = 4;
    pushed[3].type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    pushed[3].button.button = 3;
    pushed[3].button.down = true;
    pushed[3].button.clicks = 2;
    pushed[4].type = SDL_EVENT_MOUSE_WHEEL;
    // A half step would vanish if the wheel were carried in whole numbers only, and the negative
    // value checks the sign.
    pushed[4].wheel.x = 0.5f;
    pushed[4].wheel.y = -2.0f;
    pushed[4].wheel.direction = 1;
    for (SDL_Event& e : pushed) ASSERT_TRUE(SDL_PushEvent(&e)) << std::hex << e.type;
    std::vector<SDL_Event> got;
    SDL_Event e{};
    // Only types from key down to mouse wheel are kept, so unrelated events cannot shift the
    // indexes, which follow the order of the pushes.
    while (SDL_PollEvent(&e))
        if (e.type >= SDL_EVENT_KEY_DOWN && e.type <= SDL_EVENT_MOUSE_WHEEL) got.push_back(e);
    // This must stop the test on a mismatch, because the lines below index up to got[4].
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(got[0].key.scancode, 8u);
    EXPECT_EQ(got[0].key.key, static_cast<Uint32>('e'));
    EXPECT_EQ(got[0].key.mod, 0x0001);
    EXPECT_TRUE(got[0].key.down);
    EXPECT_TRUE(got[0].key.repeat);
    EXPECT_EQ(got[1].type, SDL_EVENT_KEY_UP);
    EXPECT_EQ(got[1].key.scancode, 41u);
    EXPECT_FALSE(got[1].key.down);
    EXPECT_EQ(got[2].motion.x, 10.0f);
    EXPECT_EQ(got[2].motion.y, 20.0f);
    EXPECT_EQ(got[2].motion.xrel, -3.0f);
    EXPECT_EQ(got[2].motion.yrel, 4.0f);
    EXPECT_EQ(got[3].type, SDL_EVENT_MOUSE_BUTTON_DOWN);
    EXPECT_EQ(got[3].button.button, 3);
    EXPECT_TRUE(got[3].button.down);
    EXPECT_EQ(got[3].button.clicks, 2);
    EXPECT_EQ(got[4].wheel.x, 0.5f);
    EXPECT_EQ(got[4].wheel.y, -2.0f);
    EXPECT_EQ(got[4].wheel.direction, 1u);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(SdlEvents, WatchesSurviveAnEventLoopRestartAndConcurrentPushes) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    int watched = 0;
    ASSERT_TRUE(SDL_AddEventWatch(count_watch, &watched));
    SDL_RemoveEventWatch(count_watch, &watched);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);  // SDL forgets its watchers here

    // A layer that still believed itself registered with SDL after the restart would not be
    // called, and the count below would stay 0.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    const Uint32 type = SDL_RegisterEvents(1);
    ASSERT_NE(type, 0u);
    ASSERT_TRUE(SDL_AddEventWatch(count_watch, &watched));
    SDL_Event e{};
    e.type = type;
    ASSERT_TRUE(SDL_PushEvent(&e));
    EXPECT_EQ(watched, 1);

    // Another thread pushing while watches come and go must not deadlock.
    std::atomic<bool> stop{false};
    // The thread uses stop and type by reference, so it has to be joined before they go out of
    // scope. Keep ASSERT macros out of the stretch up to the join: an early return would destroy a
    // running thread and end the program.
    std::thread pusher([&] {
        SDL_Event p{};
        p.type = type;
        while (!stop.load()) {
            SDL_PushEvent(&p);  // a full queue refuses, which is fine here
        }
    });
    int other = 0;
    // Many rounds make it likely that adding and removing overlap with a push. The value of other
    // is not checked, since it depends on timing.
    for (int i = 0; i < 2000; ++i) {
        SDL_AddEventWatch(count_watch, &other);
        SDL_RemoveEventWatch(count_watch, &other);
    }
    stop = true;
    pusher.join();
    SDL_Event drain;
    // Empties what the pusher left behind, so the next test does not start with a full queue.
    while (SDL_PollEvent(&drain)) {}
    SDL_RemoveEventWatch(count_watch, &watched);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(SdlTime, CountersMoveForward) {
    const Uint64 a = SDL_GetTicksNS();
    // 2000000 ns is 2 ms. Only the lower bound is checked, because a busy machine may sleep
    // longer.
    SDL_DelayNS(2000000);
    const Uint64 b = SDL_GetTicksNS();
    EXPECT_GE(b - a, 2000000u);
    EXPECT_GT(SDL_GetPerformanceFrequency(), 0u);
}

}  // namespace
