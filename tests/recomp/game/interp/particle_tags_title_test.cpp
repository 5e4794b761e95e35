// The particle title of tests/titles/particle_tags recompiled with the
// particle draw tags and run on the frame road with interpolation on: its
// stream elements keep their ids while their pool slots change under them,
// the reborn ones are fresh and get their motion points, point objects that
// move by their velocity are never reborn, and the calls the hooks must
// leave alone draw without a record of their own.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "prism/gx/fifo.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/particle_tags.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "tests/recomp/game/interp/frame_road.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/recomp/test_support.h"

namespace {

using namespace ppcguest;
namespace ip = recomp::interp;

// One parsed line of the stream log. The default values stay in any field the scan does not reach,
// so a short line still yields a usable struct.
struct StreamLine {
    u32 frame = 0;
    int kind = 0;
    // The word names the particle, whatever slot it was drawn from: its top byte is 0xE1 for kind
    // 1 and 0xE2 for kind 2. Kind 1 keeps the particle number in the low byte, kind 2 keeps the
    // element number in bits 8 to 15.
    u32 element = 0, word = 0;
    float p[3] = {};
    u32 id = 0;
    // found is read from the log's "step" field; the three floats behind it are the motion step in
    // point.
    int fresh = 0, found = 0;
    float point[3] = {};
};

// One parsed line of the point log. last is expected to be -1 in the first captured frame, where
// no earlier sample exists, and 1 after that.
struct PointLine {
    u32 frame = 0, object = 0, lr = 0;
    float p[3] = {}, v[3] = {};
    int last = 0, reborn = 0, back = 0;
};

// A file that cannot be opened gives an empty vector and no failure here; the caller notices
// through its check on the number of captured frames.
std::vector<StreamLine> readStreamLog(const std::string& path) {
    std::vector<StreamLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        StreamLine l;
        const int got = std::sscanf(text.c_str(), "f%u L%d %X %X %f %f %f id %u fresh %d step %d %f %f %f", &l.frame,
                                    &l.kind, &l.element, &l.word, &l.p[0], &l.p[1], &l.p[2], &l.id, &l.fresh, &l.found,
                                    &l.point[0], &l.point[1], &l.point[2]);
        // EXPECT and not ASSERT, because gtest's fatal assertions return void and cannot stand in
        // a function that returns a value.
        EXPECT_EQ(got, 13) << text;
        lines.push_back(l);
    }
    return lines;
}

std::vector<PointLine> readPointLog(const std::string& path) {
    std::vector<PointLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        PointLine l;
        // The three e values are scanned only to get at the fields behind them, and are then
        // dropped.
        float e[3];
        const int got =
            std::sscanf(text.c_str(), "f%u %X lr %X p %f %f %f v %f %f %f e1 %f e2 %f e3 %f last %d reborn %d back %d",
                        &l.frame, &l.object, &l.lr, &l.p[0], &l.p[1], &l.p[2], &l.v[0], &l.v[1], &l.v[2], &e[0], &e[1],
                        &e[2], &l.last, &l.reborn, &l.back);
        EXPECT_EQ(got, 15) << text;
        lines.push_back(l);
    }
    return lines;
}

// Particle i's world x in title frame f (main.c), before its rebirth.
float particleX(u32 i, u32 f) { return 30.0f * static_cast<float>(i) + 3.0f * static_cast<float>(f); }

TEST(ParticleTagsTitle, StreamIdsAndMotionPointsHoldAcrossCapturedFrames) {
    rtest::TempDir dir;
    const std::string streamLog = (dir / "stream.log").string(), pointLog = (dir / "point.log").string();
    std::string dol;
    // A fatal failure inside a helper only leaves the helper; this wrapper ends the test as well,
    // so nothing runs on a title that was not built or loaded.
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    frameroad::freshGraphics();
    frameroad::keepTheNewestTapes();
    ip::ParticleSwitches sw;
    sw.streamLog = streamLog;
    sw.pointLog = pointLog;
    // Two peeks a frame give the "[point]" lines of objects 0 and 1, which the text output is
    // checked for further down.
    sw.pointPeek = 2;
    ip::detail::resetParticleTagsForTest(sw);
    const std::string out = frameroad::runInterpolated();
    ip::detail::resetParticleTagsForTest();  // closes the logs
    EXPECT_NE(out.find("frames 75"), std::string::npos) << out;

    // The game frame counts display copies: the title's frame numbers are
    // found from point object 0, which stands at x = 1.5 * frame.
    const std::vector<PointLine> points = readPointLog(pointLog);
    ASSERT_FALSE(points.empty());
    // Object addresses lie 24 bytes apart, so the first logged one serves as the base for
    // numbering the others.
    const u32 object0 = points.front().object;
    // For example, a first line at logged frame 70 with x = 90 is title frame 90 / 1.5 = 60, so
    // delta is 10. Rounding absorbs the float error of the printed x.
    const s32 delta =
        static_cast<s32>(points.front().frame) - static_cast<s32>(std::lround(points.front().p[0] / 1.5f));
    // A negative delta would wrap in the unsigned subtractions below.
    ASSERT_GE(delta, 0);
    // One line fixed delta; this loop shows that the same offset holds for object 0 in every
    // captured frame.
    for (const PointLine& l : points) {
        if (l.object != object0) continue;
        ASSERT_NEAR(l.p[0], 1.5f * static_cast<float>(l.frame - delta), 1e-3f);
    }

    // ---- the stream log: one line per element drawn while captured ----
    const std::vector<StreamLine> stream = readStreamLog(streamLog);
    std::map<u32, std::vector<StreamLine>> byFrame;
    for (const StreamLine& l : stream) byFrame[l.frame - static_cast<u32>(delta)].push_back(l);
    ASSERT_GE(byFrame.size(), 10u) << "frames captured";
    const u32 firstFrame = byFrame.begin()->first;
    // 65 and not 66: the first captured frame marks everything fresh, so a rebirth only shows when
    // the frame before it was captured too.
    ASSERT_LE(firstFrame, 65u) << "the rebirths at 66 to 69 are captured";
    EXPECT_EQ(byFrame.rbegin()->first, 75u);
    std::map<u32, u32> idBefore;  // particle -> id in the frame before
    for (const auto& [frame, lines] : byFrame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::map<u32, u32> ids;
        u32 first = 0, second = 0;
        for (const StreamLine& l : lines) {
            if (l.kind == 1) {
                ++first;
                ASSERT_EQ(l.word >> 24, 0xE1u) << "only pool elements";
                const u32 i = l.word & 0xFF;
                ASSERT_NE(l.id & 0xFFF, 0u);
                // The second draw of a particle must carry the id of the first. It still counts in
                // first, but skips the checks below.
                if (ids.count(i)) {
                    EXPECT_EQ(ids[i], l.id) << "drawn twice, one element";
                    continue;
                }
                ids[i] = l.id;
                const bool reborn = (i == 0 && frame == 66) || (i == 1 && frame == 69);
                if (i > 1 || (i == 0 && frame < 66)) {
                    // World position from view space through the turned camera.
                    EXPECT_NEAR(l.p[0], particleX(i, frame) + (i == 0 && frame >= 66 ? 150.0f : 0.0f), 0.05f);
                    EXPECT_NEAR(l.p[1], i == 0 && frame >= 66 ? 50.0f : 0.0f, 0.05f);
                    EXPECT_NEAR(l.p[2], -300.0f, 0.05f);
                }
                // There is no frame before to compare with, and idBefore is still empty.
                if (frame == firstFrame) {
                    EXPECT_EQ(l.fresh, 1);
                    continue;
                }
                EXPECT_EQ(l.fresh, reborn ? 1 : 0) << "particle " << i;
                if (reborn) {
                    EXPECT_NE(l.id, idBefore[i]) << "particle " << i;
                    EXPECT_EQ(l.found, 1);
                } else {
                    // A particle missing from the frame before reads as id 0 here, and ids were
                    // checked to be nonzero above, so a gap fails as well.
                    EXPECT_EQ(l.id, idBefore[i]) << "particle " << i;
                }
                // By particleX, particle 5 goes from 150 + 195 = 345 in frame 65 to 150 + 198 =
                // 348 in frame 66, a step of 3 along x.
                if (i == 0 && frame == 66) {
                    // The step of its matched neighbour (particle 5, 50 away).
                    EXPECT_NEAR(l.point[0], 3.0f, 0.05f);
                    EXPECT_NEAR(l.point[1], 0.0f, 0.05f);
                }
                if (i == 1 && frame == 69) {
                    // Point object 1's velocity, from its motion sample.
                    EXPECT_NEAR(l.point[0], 1.5f, 0.05f);
                    EXPECT_NEAR(l.point[1], 0.5f, 0.05f);
                    EXPECT_NEAR(l.point[2], -0.2f, 0.06f);
                }
            } else {
                ++second;
                ASSERT_EQ(l.kind, 2);
                ASSERT_EQ(l.word >> 24, 0xE2u);
                EXPECT_EQ(l.id, 0u);
                const u32 k = (l.word >> 8) & 0xFF;
                // The || binds tighter than the ?:, so the whole condition picks between 1 and 0.
                EXPECT_EQ(l.fresh, frame == firstFrame || (k == 2 && frame == 67) ? 1 : 0) << "element " << k;
            }
        }
        EXPECT_EQ(first, 21u) << "20 particles, one drawn twice";
        EXPECT_EQ(second, 4u);
        std::set<u32> distinct;
        for (const auto& [i, id] : ids) distinct.insert(id);
        EXPECT_EQ(distinct.size(), ids.size()) << "ids are not shared within a frame";
        // Replaced only after all lines of the frame are checked, since each of them compares with
        // the frame before.
        idBefore = ids;
    }

    // ---- the point log: once per object and frame ----
    std::map<u32, u32> perFrame;
    for (const PointLine& l : points) {
        const u32 frame = l.frame - static_cast<u32>(delta);
        SCOPED_TRACE("frame " + std::to_string(frame) + " object " + std::to_string((l.object - object0) / 24));
        ++perFrame[frame];
        EXPECT_EQ(l.lr >> 24, 0x80u);
        // Object 3 starts 3 * 24 = 72 bytes after object 0; its jump in frame 68 is the only
        // rebirth the point log may show.
        const bool jump = frame == 68 && l.object == object0 + 3 * 24;
        EXPECT_EQ(l.reborn, jump ? 1 : 0);
        EXPECT_EQ(l.back, jump ? 1 : 0) << "a reborn object in velocity mode";
        EXPECT_EQ(l.last, frame == firstFrame ? -1 : 1);
    }
    EXPECT_EQ(perFrame.size(), byFrame.size());
    // Six lines for six objects, although one of them is drawn twice: the second draw adds no
    // line.
    for (const auto& [frame, n] : perFrame) EXPECT_EQ(n, 6u) << frame;

    // ---- the "[point]" lines: the first two calls of every frame, captured or not ----
    u32 peeks = 0;
    for (size_t at = out.find("[point] f"); at != std::string::npos; at = out.find("[point] f", at + 1)) {
        u32 frame = 0, object = 0, lr = 0, words[6] = {};
        ASSERT_EQ(std::sscanf(out.c_str() + at, "[point] f%u %X lr %X %X %X %X %X %X %X", &frame, &object, &lr,
                              &words[0], &words[1], &words[2], &words[3], &words[4], &words[5]),
                  9);
        // The peeks alternate between object 0 and object 1, so the parity of the running count
        // tells which one is due.
        EXPECT_EQ(object, object0 + 24 * (peeks % 2));
        float x;
        // The word is the float's bit pattern, already in host order after the scan, so a plain
        // copy recovers x. Object 1 in title frame 10 gives 200 + 15 = 215.
        std::memcpy(&x, &words[0], 4);
        EXPECT_FLOAT_EQ(x, 200.0f * static_cast<float>(peeks % 2) + 1.5f * static_cast<float>(frame - delta));
        ++peeks;
    }
    EXPECT_EQ(peeks, 2u * 75u);

    // ---- the tapes: stream scopes key by id, not by the slot ----
    std::vector<ip::TapeRef> tapes;
    // Copying the references keeps the tapes alive and readable after the publication is let go.
    ip::withPublication([&](ip::Publication& p) { tapes.assign(p.history.begin(), p.history.end()); });
    ASSERT_EQ(tapes.size(), ip::kHistorySize);
    u32 movedSlots = 0;
    bool jumpPoint = false, bornPoint = false;
    for (size_t k = 0; k < tapes.size(); ++k) {
        const ip::Tape& t = *tapes[k];
        // The camera's eye: which frame of the title the tape holds.
        ASSERT_FALSE(t.views.empty());
        // The eye moves 5 units along x per frame and the view stores it negated: an entry of -340
        // is frame 68.
        const u32 frame = static_cast<u32>(std::lround(-t.views[0][3] / 5.0f));
        SCOPED_TRACE("tape of frame " + std::to_string(frame));
        std::map<u64, u32> streamKeys;  // key -> matrix source
        u32 pointDraws = 0;
        for (const ip::MatrixRecord& r : t.records) {
            if (r.kind == ip::kKindPosition && r.flag0) streamKeys[r.key] = r.source;
            if (r.kind == ip::kKindDraw && r.flag1) ++pointDraws;
            // A negative index means the draw has no motion point.
            if (r.kind == ip::kKindDraw && r.point >= 0) {
                ASSERT_LT(static_cast<size_t>(r.point), t.points.size());
                const ip::Point& p = t.points[static_cast<size_t>(r.point)];
                if (frame == 68 && p[1] == 1.5f) jumpPoint = true;  // object 3's velocity
                if (frame == 69 && std::fabs(p[0] - 1.5f) < 1e-3f && std::fabs(p[1] - 0.5f) < 1e-3f) bornPoint = true;
            }
        }
        EXPECT_EQ(streamKeys.size(), 25u) << "20 particles (one twice: a key of its own) and 4 of the second kind";
        EXPECT_EQ(pointDraws, 9u) << "6 objects, one twice, and the two calls with objects outside memory";
        // The oldest tape has no predecessor here, so the pairing checks start with the second
        // one.
        if (!k) continue;
        std::map<u64, u32> before;
        for (const ip::MatrixRecord& r : tapes[k - 1]->records)
            if (r.kind == ip::kKindPosition && r.flag0) before[r.key] = r.source;
        u32 kept = 0;
        for (const auto& [key, source] : streamKeys) {
            const auto it = before.find(key);
            if (it == before.end()) continue;
            ++kept;
            // Adds one for each key that is kept while its matrix source differs, which keying by
            // slot could not give.
            movedSlots += it->second != source;
        }
        // Reborn: particle 0 (66), the second kind's element 2 (67), particle 1 (69).
        const u32 reborn = frame == 66 || frame == 67 || frame == 69;
        // The bool counts as 0 or 1: 24 keys are kept in frames 66, 67 and 69, and 25 in the
        // others. Frame 68 loses none, since its jump belongs to a point object.
        EXPECT_EQ(kept, 25u - reborn) << "all but a reborn particle pair with the frame before";
    }
    EXPECT_GT(movedSlots, 100u) << "the pairs are made by id while their slots change";
    EXPECT_TRUE(jumpPoint);
    EXPECT_TRUE(bornPoint);
    // The interpolation state and switches outlive the test, so they are put back for whatever
    // runs next in the process.
    ip::reset();
    ip::detail::setSwitchesForTest(ip::Switches{});
    prism::gx::fifo::shutdown();
}

}  // namespace
