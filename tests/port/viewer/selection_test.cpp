// Choosing a model from the fixture catalogue: the archive's models and
// animation files, the candidates per kind with their defaults, the load
// request handed to the guest frame (raced against a consumer thread, for
// ThreadSanitizer), and the ghost paths read from the game's tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "port/viewer/catalogue.h"
#include "port/viewer/ghost_paths.h"
#include "port/viewer/selection.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/viewer/model_files.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;

class Selection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("viewer-selection");
        viewertest::writeDisc(dir_->path() / "disc.iso", disctest::makeDol(8, 0x400, 0x200));
        ASSERT_TRUE(prism::dvd::open_disc((dir_->path() / "disc.iso").c_str()));
        catalogue_ = new DiscCatalogue;
        catalogue_->ghostPaths = {"/Ghost/teresa.arc"};
        testing::internal::CaptureStdout();
        while (!catalogue_->complete) stepCatalogue(*catalogue_, 1000);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        prism::dvd::shutdown();
        delete catalogue_;
        delete dir_;
    }
    void SetUp() override {
        ViewerRequest drop;
        takeRequest(drop);
    }

    static int rowOf(const std::string& path) {
        for (std::size_t i = 0; i < catalogue_->catalogue.size(); ++i)
            if (catalogue_->catalogue[i].path == path) return int(i);
        return -1;
    }
    // The chosen model and every candidate list, chosen ones (or ticked
    // ones) marked with '*'.
    static std::string summary(const ModelPicker& p) {
        const ArchiveChoice& a = p.choice();
        if (a.selectedModel < 0) return "no model";
        std::string s = "model=" + p.modelLabel(a.models[std::size_t(a.selectedModel)]);
        auto list = [&](const char* label, const std::vector<int>& l, auto marked) {
            s += std::string(" ") + label + "=[";
            for (std::size_t i = 0; i < l.size(); ++i)
                s += (i ? "," : "") + std::string(marked(i) ? "*" : "") + a.entries[std::size_t(l[i])].name;
            s += "]";
        };
        list("joint", a.jointAnims, [&](std::size_t i) { return int(i) == a.jointAnimChoice; });
        list("txp", a.texPatterns, [&](std::size_t i) { return int(i) == a.texPatternChoice; });
        list("clk", a.colourAnims, [&](std::size_t i) { return int(i) == a.colourAnimChoice; });
        list("bin", a.binAnims, [&](std::size_t i) { return int(i) == a.binAnimChoice; });
        list("j3d", a.j3dAnims, [&](std::size_t i) { return bool(a.j3dAnimOn[i]); });
        return s;
    }

    static test_support::TempDir* dir_;
    static DiscCatalogue* catalogue_;
};
test_support::TempDir* Selection::dir_ = nullptr;
DiscCatalogue* Selection::catalogue_ = nullptr;

TEST_F(Selection, DefaultChoices) {
    const std::optional<std::string> none;
    struct Case {
        const char* path;
        std::optional<std::string> model, anim;
        int index;
        std::string expected;
    } cases[] = {
        // mdl: own archive's joint animations first, by joint count and size; no
        // stem starts with "hero", so the shortest "wait" wins; the txp of its
        // stem and the first clk follow; files of another nested archive or
        // with unknown materials are not offered.
        {"/Sel/joint.arc", none, none, -1,
         "model=a.arc/hero.mdl joint=[a.arc/run.key,a.arc/idle_wait.key,*a.arc/xwait.key,b.arc/fly.key] "
         "txp=[*a.arc/xwait.txp,a.arc/usual_face.txp] clk=[*a.arc/hero.clk] bin=[] j3d=[]"},
        {"/Sel/joint.arc", none, std::string("idle"), -1,
         "model=a.arc/hero.mdl joint=[a.arc/run.key,*a.arc/idle_wait.key,a.arc/xwait.key,b.arc/fly.key] "
         "txp=[a.arc/xwait.txp,*a.arc/usual_face.txp] clk=[*a.arc/hero.clk] bin=[] j3d=[]"},
        {"/Sel/joint.arc", none, std::string("fly"), -1,
         "model=a.arc/hero.mdl joint=[a.arc/run.key,a.arc/idle_wait.key,a.arc/xwait.key,*b.arc/fly.key] "
         "txp=[a.arc/xwait.txp,*a.arc/usual_face.txp] clk=[*a.arc/hero.clk] bin=[] j3d=[]"},
        {"/Sel/joint.arc", none, std::string("-"), -1,
         "model=a.arc/hero.mdl joint=[a.arc/run.key,a.arc/idle_wait.key,a.arc/xwait.key,b.arc/fly.key] "
         "txp=[a.arc/xwait.txp,*a.arc/usual_face.txp] clk=[*a.arc/hero.clk] bin=[] j3d=[]"},
        // Two models in one nested archive: a txp goes only to the model whose
        // stem begins its own; the first of the archive is the fallback joint.
        {"/Sel/pair.arc", std::string("king"), none, -1,
         "model=p.arc/king.mdl joint=[*p.arc/king.key] txp=[*p.arc/king_eye.txp] clk=[] bin=[] j3d=[]"},
        {"/Sel/pair.arc", std::string("queen"), none, -1,
         "model=p.arc/queen.mdl joint=[*p.arc/king.key] txp=[] clk=[] bin=[] j3d=[]"},
        {"/Sel/pair.arc", std::string("nothing like it"), none, 1,
         "model=p.arc/queen.mdl joint=[*p.arc/king.key] txp=[] clk=[] bin=[] j3d=[]"},
        {"/Sel/pair.arc", std::string("nothing like it"), none, 5,
         "model=p.arc/king.mdl joint=[*p.arc/king.key] txp=[*p.arc/king_eye.txp] clk=[] bin=[] j3d=[]"},
        // bmd alone in its folder, no stem of its own: every btk/bpk/brk on,
        // of the bck only the first; other folders are not offered.
        {"/Sel/j3d.arc", none, none, 0,
         "model=k/toad.bmd joint=[] txp=[] clk=[] bin=[] "
         "j3d=[*k/walk.bck,k/run.bck,*k/blink.btk,*k/shine.brk,*k/pal.bpk]"},
        {"/Sel/j3d.arc", none, std::string("-"), 0,
         "model=k/toad.bmd joint=[] txp=[] clk=[] bin=[] j3d=[k/walk.bck,k/run.bck,k/blink.btk,k/shine.brk,k/pal.bpk]"},
        {"/Sel/j3d.arc", std::string("two/a"), none, -1,
         "model=two/a.bmd joint=[] txp=[] clk=[] bin=[] j3d=[*two/a_idle.bck,two/x.btk]"},
        {"/Sel/j3d.arc", std::string("two/b"), none, -1,
         "model=two/b.bmd joint=[] txp=[] clk=[] bin=[] j3d=[two/a_idle.bck,two/x.btk]"},
        // bin: the model's stem and "_" first, "_1" chosen; else the folder's.
        {"/Sel/furn.arc", std::string("chair"), none, -1,
         "model=f/chair.bin joint=[] txp=[] clk=[] bin=[*f/chair_1.anm,f/chair_2.anm] j3d=[]"},
        {"/Sel/furn.arc", std::string("chair"), std::string("2"), -1,
         "model=f/chair.bin joint=[] txp=[] clk=[] bin=[f/chair_1.anm,*f/chair_2.anm] j3d=[]"},
        {"/Sel/furn.arc", std::string("chair"), std::string("-"), -1,
         "model=f/chair.bin joint=[] txp=[] clk=[] bin=[f/chair_1.anm,f/chair_2.anm] j3d=[]"},
        {"/Sel/furn.arc", std::string("desk"), none, -1,
         "model=g/desk.bin joint=[] txp=[] clk=[] bin=[*g/open.anm,g/close.anm] j3d=[]"},
        // The stem's own joint animation; a plain model file is labelled by the path.
        {"/Chara/olloe.arc", none, none, -1,
         "model=olloe/olloe.mdl joint=[olloe/ldr_cl_e.key,*olloe/olloe_wait.key] txp=[] clk=[] bin=[] j3d=[]"},
        {"/Caps/MODEL.MDL", none, none, -1, "model=MODEL.MDL joint=[] txp=[] clk=[] bin=[] j3d=[]"},
    };
    for (const Case& c : cases) {
        ModelPicker p(*catalogue_);
        const int row = rowOf(c.path);
        ASSERT_GE(row, 0) << c.path;
        p.selectModel(row, c.model, c.anim, c.index);
        EXPECT_EQ(summary(p), c.expected) << c.path << " " << c.model.value_or("") << " " << c.anim.value_or("");
    }
}

// A row whose file holds only animations now (a pack replaced it since the
// scan): no model, the window's error text, and no request.
TEST_F(Selection, AnArchiveWithoutModels) {
    DiscCatalogue replaced;
    replaced.catalogue.push_back({"/Sel/anims.arc", {{"", kMdl}}, false});
    replaced.catalogue.push_back({"/Kinopio/kinopio.arc", {{"kinopio.bmd", kBmd}}, false});
    ModelPicker p(replaced);
    p.selectModel(0, std::nullopt, std::nullopt, -1);
    EXPECT_EQ(summary(p), "no model");
    EXPECT_EQ(p.choice().animFiles.size(), 2u);
    withState([](ViewerState& s) { EXPECT_EQ(s.errorText, "no models in this archive"); });
    ViewerRequest drop;
    EXPECT_FALSE(takeRequest(drop));
    p.selectModel(1, std::nullopt, std::nullopt, -1);
    withState([](ViewerState& s) { EXPECT_EQ(s.errorText, ""); });
    EXPECT_TRUE(takeRequest(drop));
    p.selectModel(-1, std::nullopt, std::nullopt, -1);
    p.selectModel(2, std::nullopt, std::nullopt, -1);
    EXPECT_EQ(summary(p), "no model");
    EXPECT_FALSE(takeRequest(drop));
}

TEST_F(Selection, PickerChoices) {
    ModelPicker p(*catalogue_);
    p.selectModel(rowOf("/Sel/joint.arc"), std::nullopt, std::nullopt, -1);
    // A joint animation: the txp of its stem follows (the last of that stem),
    // the clk keeps its choice when none has that stem.
    p.chooseJointAnim(0);
    EXPECT_EQ(summary(p),
              "model=a.arc/hero.mdl joint=[*a.arc/run.key,a.arc/idle_wait.key,a.arc/xwait.key,b.arc/fly.key] "
              "txp=[*a.arc/xwait.txp,a.arc/usual_face.txp] clk=[*a.arc/hero.clk] bin=[] j3d=[]");
    p.chooseTexPattern(1);
    p.chooseJointAnim(2);
    EXPECT_EQ(p.choice().texPatternChoice, 0) << "xwait's own pattern again";
    p.chooseJointAnim(9);
    EXPECT_EQ(p.choice().jointAnimChoice, -1) << "out of range: the bind pose";
    p.chooseColourAnim(-5);
    EXPECT_EQ(p.choice().colourAnimChoice, -1);

    // Ticking a second .bck leaves only it ticked; the other kinds stay.
    p.selectModel(rowOf("/Sel/j3d.arc"), std::nullopt, std::nullopt, 0);
    p.setJ3dAnim(2, false);
    p.setJ3dAnim(1, true);
    EXPECT_EQ(summary(p),
              "model=k/toad.bmd joint=[] txp=[] clk=[] bin=[] "
              "j3d=[k/walk.bck,*k/run.bck,k/blink.btk,*k/shine.brk,*k/pal.bpk]");
    p.setJ3dAnim(99, true);  // no such candidate: nothing
}

TEST_F(Selection, ApplyHandsOverOneWholeRequest) {
    ModelPicker p(*catalogue_);
    withState([](ViewerState& s) {
        s.cameraMode = CameraMode::Fly;
        s.zoom = 3.0f;
        s.yaw = -1.25f;
        s.pitch = 0.5f;
        s.playing = false;
        s.summaryText = "old";
        s.ghostEffectsDefault = false;
        s.ghostEffects = true;
    });
    p.selectModel(rowOf("/Sel/joint.arc"), std::nullopt, std::nullopt, -1);
    p.selectModel(rowOf("/Sel/joint.arc"), std::nullopt, std::string("run"), -1);  // replaces the first whole
    ViewerRequest r;
    ASSERT_TRUE(takeRequest(r));
    EXPECT_FALSE(r.loadRequested);
    ASSERT_EQ(r.entries.size(), 1u);
    const LoadEntry& e = r.entries[0];
    EXPECT_EQ(e.kind, kMdl);
    EXPECT_EQ(e.name, "/Sel/joint.arc:a.arc/hero.mdl");
    EXPECT_EQ(r.label, e.name);
    EXPECT_FALSE(r.isScene);
    EXPECT_EQ(e.hasPlacement, 0);
    EXPECT_EQ(e.placement, identityPlacement());
    const ArchiveChoice& a = p.choice();
    EXPECT_EQ(e.modelFile, a.entries[std::size_t(a.models[0])].bytes);
    EXPECT_EQ(e.motionFile, a.entries[std::size_t(a.jointAnims[0])].bytes);
    ASSERT_EQ(e.anims.size(), 2u);
    EXPECT_EQ(e.anims[0].kind, kTxp);
    EXPECT_EQ(e.anims[0].name, "a.arc/usual_face.txp");
    EXPECT_EQ(e.anims[1].kind, kClk);
    EXPECT_EQ(e.anims[1].name, "a.arc/hero.clk");
    EXPECT_FALSE(e.anims[1].file.empty());
    // The box of the model's three vertices.
    EXPECT_EQ(r.box.min, (std::array<float, 3>{-1, 0, -2}));
    EXPECT_EQ(r.box.max, (std::array<float, 3>{3, 7, 1}));
    withState([](ViewerState& s) {
        EXPECT_EQ(s.cameraMode, CameraMode::Orbit);
        EXPECT_EQ(s.zoom, 1.0f);
        EXPECT_EQ(s.yaw, -1.25f) << "the view's angles are kept";
        EXPECT_EQ(s.pitch, 0.5f);
        EXPECT_TRUE(s.playing);
        EXPECT_EQ(s.summaryText, "");
        EXPECT_FALSE(s.isGhost);
        EXPECT_FALSE(s.ghostEffects) << "back to its start-up value with each archive";
        s.ghostEffectsDefault = true;
    });
    EXPECT_FALSE(takeRequest(r)) << "taken once";

    // A ghost's archive; a bmd with its J3D animations; a bin with its one.
    p.selectModel(rowOf("/Ghost/teresa.arc"), std::nullopt, std::nullopt, -1);
    ASSERT_TRUE(takeRequest(r));
    EXPECT_EQ(r.entries[0].kind, kBmd);
    EXPECT_EQ(r.box.min, (std::array<float, 3>{-5, 0, 0}));
    withState([](ViewerState& s) { EXPECT_TRUE(s.isGhost); });
    p.selectModel(rowOf("/Sel/j3d.arc"), std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(takeRequest(r));
    ASSERT_EQ(r.entries[0].anims.size(), 4u);
    EXPECT_EQ(r.entries[0].anims[0].kind, kBck);
    EXPECT_EQ(r.entries[0].anims[3].kind, kBpk);
    EXPECT_TRUE(r.entries[0].motionFile.empty());
    withState([](ViewerState& s) { EXPECT_FALSE(s.isGhost); });
    p.selectModel(rowOf("/Sel/furn.arc"), std::string("chair"), std::nullopt, -1);
    ASSERT_TRUE(takeRequest(r));
    ASSERT_EQ(r.entries[0].anims.size(), 1u);
    EXPECT_EQ(r.entries[0].anims[0].kind, kAnm);
    EXPECT_EQ(r.entries[0].anims[0].name, "f/chair_1.anm");
    EXPECT_EQ(r.box.max, (std::array<float, 3>{10, 20, 30}));
}

// The window's thread applies selections while the guest frame takes them:
// every request arrives whole, and the lock keeps the two apart.
TEST_F(Selection, HandOverRacesAGuestFrame) {
    const int rows[] = {rowOf("/Sel/joint.arc"), rowOf("/Sel/furn.arc"), rowOf("/Sel/j3d.arc"),
                        rowOf("/Ghost/teresa.arc")};
    std::atomic<bool> done{false};
    std::atomic<int> taken{0}, broken{0};
    std::thread guestFrame([&] {
        ViewerRequest r;
        for (;;) {
            const bool last = done.load();
            if (takeRequest(r)) {
                ++taken;
                const bool whole = r.entries.size() == 1 && r.label == r.entries[0].name &&
                                   !r.entries[0].modelFile.empty() && !r.box.empty();
                if (!whole) ++broken;
            }
            if (last) return;
            std::this_thread::yield();
        }
    });
    ModelPicker p(*catalogue_);
    for (int i = 0; i < 200; ++i) {
        p.selectModel(rows[i % 4], std::nullopt, std::nullopt, -1);
        withState([](ViewerState& s) { s.yaw += 0.01f; });  // the window's camera edits
    }
    done = true;
    guestFrame.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

// The game's two tables in guest memory: paths (52-byte entries) and records
// (28-byte entries, bit 19 of +8 for a ghost); a path in both sets is none.
TEST(GhostPaths, FromTheGamesTables) {
    using namespace recomp;
    ASSERT_NE(allocGuestMemory(), nullptr);
    const u32 paths = 0x8034E46C, records = 0x8033B590, text = 0x80400000;
    const char* names[] = {"/Ghost/teresa.arc", "/Kinopio/kinopio.arc", "/Ghost/both.arc", "/Ghost/boo.arc"};
    u32 at = text;
    for (u32 i = 0; i < 4; ++i) {
        wr32(paths + 52 * i, at);
        for (const char* p = names[i];; ++p) {
            wr8(at++, u8(*p));
            if (!*p) break;
        }
    }
    wr32(paths + 52 * 4, text + 1);  // "Ghost/...": not a path; the list ends here
    struct Record {
        u32 index, flags;
    } table[] = {{0, 1u << 19}, {1, 0}, {2, 1u << 19}, {2, 0}, {9, 1u << 19}, {3, 0xFFFFFFFFu}};
    for (u32 i = 0; i < 6; ++i) {
        wr32(records + 28 * i, table[i].index);
        wr32(records + 28 * i + 8, table[i].flags);
        wr32(records + 28 * i + 24, 0x80500000);
    }
    wr32(records + 28 * 6 + 24, 0x01000000);  // not a guest pointer: the table ends
    wr32(records + 28 * 7, 1);
    wr32(records + 28 * 7 + 8, 1u << 19);
    wr32(records + 28 * 7 + 24, 0x80500000);
    std::set<std::string> ghosts;
    collectGhostPaths(ghosts);
    EXPECT_EQ(ghosts, (std::set<std::string>{"/Ghost/teresa.arc", "/Ghost/boo.arc"}));
    std::memset(hostp(paths), 0, 52 * 5);
    std::memset(hostp(records), 0, 28 * 8);
    ghosts.clear();
    collectGhostPaths(ghosts);
    EXPECT_TRUE(ghosts.empty());
}

}  // namespace
