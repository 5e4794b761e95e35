// What of the desktop file dialog needs no desktop: the filters as the
// dialogs take them, zenity's arguments, the portal's file URIs, and what
// happens without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "port/start/file_dialog.h"
#include "port/start/file_dialog_desktop.h"
#include "tests/support/temp_dir.h"

namespace {

using setup::desktop::DialogRequest;

TEST(FileDialog, FiltersBecomeGlobsInBothCases) {
    const char* names[] = {"GameCube disc images", "All files"};
    const char* patterns[] = {"iso;gcm;rvz;gcz;ciso;wia;wbfs;nfs;tgc", "*"};
    DialogRequest r = setup::desktop::makeRequest(names, patterns, 2, "/d/", false);
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].first, "GameCube disc images");
    const std::vector<std::string> discs = {"*.iso",  "*.ISO",  "*.gcm",  "*.GCM",  "*.rvz", "*.RVZ",
                                            "*.gcz",  "*.GCZ",  "*.ciso", "*.CISO", "*.wia", "*.WIA",
                                            "*.wbfs", "*.WBFS", "*.nfs",  "*.NFS",  "*.tgc", "*.TGC"};
    EXPECT_EQ(r.filters[0].second, discs);
    EXPECT_EQ(r.filters[1].second, std::vector<std::string>{"*"});
}

// All outside text stays inside its own argument.
TEST(FileDialog, ZenityArguments) {
    DialogRequest r;
    r.title = "Choose a disc image";
    r.folder = "/home/u/it's \"mine\"; rm -rf ~";
    r.filters = {{"GameCube disc images", {"*.iso", "*.ISO"}}, {"All files", {"*"}}};
    EXPECT_EQ(setup::desktop::zenityArguments(r),
              (std::vector<std::string>{
                  "--file-selection", "--title=Choose a disc image", "--filename=/home/u/it's \"mine\"; rm -rf ~/",
                  "--file-filter=GameCube disc images | *.iso *.ISO", "--file-filter=All files | *"}));
    r.folder.clear();
    r.allowMany = true;
    r.filters.clear();
    EXPECT_EQ(
        setup::desktop::zenityArguments(r),
        (std::vector<std::string>{"--file-selection", "--title=Choose a disc image", "--multiple", "--separator=\n"}));
}

// zenity's answer through the process runner, with a scripted zenity first
// on PATH: what it prints is the answer, its own error output is dropped,
// its input is empty, a request's text arrives intact, and every way of
// ending gives its own answer. While it runs, its answer file has no name
// in the temporary folder (a program ended mid-dialog leaves none behind).
TEST(FileDialog, ZenityAnswers) {
    const test_support::TempDir tmp("tandry-fake-zenity");
    const std::filesystem::path& dir = tmp.path();
    std::filesystem::create_directories(dir / "tmp");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    DialogRequest r;
    r.title = "Choose a disc image";
    r.folder = "/d/it's \"q\"; $(rm -rf ~)";
    struct Case {
        const char* script;  // empty: no zenity on PATH
        bool opened;
        std::vector<std::string> paths;
        std::string error;
    } cases[] = {
        {"printf '%s\\n' \"$3\" /b.iso; echo warning >&2; read -r line; exit 0",
         true,
         {"--filename=/d/it's \"q\"; $(rm -rf ~)/", "/b.iso"},
         ""},
        {"exit 1", true, {}, ""},
        {"[ -z \"$(ls -A \"$TMPDIR\")\" ] && echo /unnamed.iso", true, {"/unnamed.iso"}, ""},
        {"exit 5", false, {}, "zenity failed (exit code 5)"},
        {"kill -9 $$", false, {}, "zenity ended by a signal"},
        {"", false, {}, "zenity is not installed"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "zenity");
        if (*c.script) {
            std::ofstream(dir / "zenity") << "#!/bin/sh\n" << c.script << "\n";
            std::filesystem::permissions(dir / "zenity", std::filesystem::perms::owner_all);
        }
        setenv("PATH", (*c.script ? dir.string() + ":" + oldPath : dir.string()).c_str(), 1);
        const setup::desktop::DialogAnswer a = setup::desktop::zenityOpenFile(r);
        EXPECT_EQ(a.opened, c.opened) << c.script;
        EXPECT_EQ(a.paths, c.paths) << c.script;
        EXPECT_EQ(a.error, c.error) << c.script;
    }
    setenv("PATH", oldPath.c_str(), 1);
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(FileDialog, PathsFromFileUris) {
    struct Case {
        const char* uri;
        const char* path;
    } cases[] = {
        {"file:///home/u/Quellhaven.iso", "/home/u/Quellhaven.iso"},
        {"file:///home/u/my%20discs/Quell%22haven%22%25.iso", "/home/u/my discs/Quell\"haven\"%.iso"},
        {"file://localhost/d/x.rvz", "/d/x.rvz"},
        {"file:///d/%C3%A9t%C3%A9.iso", "/d/\xC3\xA9t\xC3\xA9.iso"},
        // Not a local file, or a broken escape: no path.
        {"file://server/share/x.iso", ""},
        {"https://example.org/x.iso", ""},
        {"file:///d/bad%2", ""},
        {"file:///d/bad%zz.iso", ""},
        {"file:///d/nul%00.iso", ""},
        {"file://", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(setup::desktop::pathFromFileUri(c.uri), c.path) << c.uri;
}

struct Result {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool list = false;
    std::string error;
};

void keep(void* userdata, const char* const* list, const char* error) {
    auto* r = static_cast<Result*>(userdata);
    std::lock_guard lock(r->m);
    r->done = true;
    r->list = list != nullptr;
    r->error = error ? error : "";
    r->cv.notify_all();
}

TEST(FileDialog, WithoutADisplayTheCallbackSaysWhyAtOnce) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Result r;
    const setup::DialogFilter filters[] = {{"All files", "*"}};
    setup::showOpenFileDialog(&keep, &r, filters, 1, "/tmp/", false);
    {
        std::unique_lock lock(r.m);
        ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(10), [&] { return r.done; }));
    }
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(r.list);
    EXPECT_EQ(r.error, "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

}  // namespace
