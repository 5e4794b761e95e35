// The tagging interface driven through the graphics bridge: keys that repeat
// from frame to frame for the same scope tree, new keys for reborn objects,
// the records and their layout fields, scopes at and past their limits,
// caller-range rules, colour records, text groups and clips.
#include <cmath>
#include <map>

#include "src/recomp/game/interp/gx_capture.h"
#include "tests/recomp/game/interp/capture_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace interp_test;

class Tags : public Capture {
protected:
    // One game frame: the projection, two scoped objects (the first drawn
    // twice) and an unscoped one.
    ip::TapeRef frame(float moveSecond = 0) {
        ip::beginTape();
        projection(0x80005000);
        drawScoped(0, 0x80005100, 10);
        drawScoped(0, 0x80005100, 10);
        drawScoped(1, 0x80005200, 20 + moveSecond);
        drawObject(2, 0x80005300, 30);
        endFrame(2 * ++retraces);
        return ip::detail::lastTape();
    }
    u32 retraces = 0;
};

TEST_F(Tags, TheSameScopeTreeGivesTheSameKeysInTheNextFrame) {
    const ip::TapeRef a = frame(), b = frame();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->records.size(), b->records.size());
    for (size_t i = 0; i < a->records.size(); ++i) {
        EXPECT_EQ(a->records[i].key, b->records[i].key) << i;
        EXPECT_EQ(a->records[i].kind, b->records[i].kind) << i;
    }
    // Per frame: 1 projection, 4 position loads, 8 channel colours (colour
    // and alpha of channel 0 are each a load of 0x100C), 4 draws.
    const std::vector<u64> pos = keysOfKind(*a, ip::kKindPosition);
    ASSERT_EQ(pos.size(), 4u);
    EXPECT_NE(pos[0], 0u);
    EXPECT_NE(pos[0], pos[1]) << "the second drawing of object 0 is an object of its own";
    EXPECT_NE(pos[1], pos[2]);
    EXPECT_EQ(pos[3], 0u) << "a position load outside every scope is untagged";
    EXPECT_NE(keysOfKind(*a, ip::kKindProjection).at(0), 0u) << "a projection outside every scope keys from the root";
    EXPECT_EQ(keysOfKind(*a, ip::kKindColor).size(), 8u);
    EXPECT_EQ(keysOfKind(*a, ip::kKindDraw).size(), 4u);
    // Every keyed record pairs; the untagged ones count as untagged.
    EXPECT_EQ(b->pairedWith, a.get());
    EXPECT_EQ(b->untaggedCount, 4u);  // position, colours and draw of the unscoped object
    EXPECT_EQ(b->pairedCount, static_cast<u32>(b->records.size()) - 4u);
    EXPECT_EQ(b->unpairedCount, 0u);
    for (size_t i = 0; i < b->records.size(); ++i)
        if (b->records[i].key) {
            EXPECT_EQ(b->partners[i], static_cast<s32>(i));
        }
}

TEST_F(Tags, ABornAgainObjectGetsNewKeysAndTheOthersKeepTheirs) {
    const ip::TapeRef a = frame();
    // The game frees object 1 and a new object takes its address.
    ip::bumpObjectGeneration(kObjects + 0x100);
    const ip::TapeRef b = frame();
    // Then a heap block holding object 0 is freed.
    ip::bumpGenerationsInRange(kObjects, 0x80);
    const ip::TapeRef c2 = frame();
    const auto pa = keysOfKind(*a, ip::kKindPosition), pb = keysOfKind(*b, ip::kKindPosition),
               pc = keysOfKind(*c2, ip::kKindPosition);
    EXPECT_EQ(pa[0], pb[0]);
    EXPECT_EQ(pa[1], pb[1]);
    EXPECT_NE(pa[2], pb[2]);
    EXPECT_NE(pb[0], pc[0]);
    EXPECT_NE(pb[1], pc[1]);
    EXPECT_EQ(pb[2], pc[2]);
    // Object 1's records of b have no partner in a.
    const ip::MatrixRecord& second = b->records[8];
    ASSERT_EQ(second.kind, ip::kKindPosition);
    EXPECT_EQ(second.site, 0x80005200u);
    EXPECT_EQ(b->partners[8], -1);
    EXPECT_EQ(b->unpairedCount, 4u) << "object 1's position, colours and draw";
}

TEST_F(Tags, RecordsPointAtTheirValuesInTheTape) {
    const ip::TapeRef t = frame();
    const std::vector<u8>& bytes = t->bytes;
    auto be = [&](u32 off) {
        return u32{bytes[off]} << 24 | u32{bytes[off + 1]} << 16 | u32{bytes[off + 2]} << 8 | bytes[off + 3];
    };
    u32 draws = 0;
    for (const ip::MatrixRecord& r : t->records) {
        ASSERT_LE(r.dataOffset + 4u * std::max<u32>(r.count, 1), bytes.size());
        switch (r.kind) {
            case ip::kKindPosition:
                EXPECT_EQ(bytes[r.dataOffset - 5], 0x10);
                EXPECT_EQ(r.count, 12);
                EXPECT_EQ(r.source, kMatrices + 48 * (r.site == 0x80005300 ? 2 : r.site == 0x80005200 ? 1 : 0));
                EXPECT_EQ(flt(be(r.dataOffset + 12)), r.site == 0x80005300   ? 30.0f
                                                      : r.site == 0x80005200 ? 20.0f
                                                                             : 10.0f);
                EXPECT_NE(r.view, ip::kNoView);
                break;
            case ip::kKindProjection:
                EXPECT_EQ(r.count, 6);
                EXPECT_EQ(flt(be(r.dataOffset + 8)), 1.33f);
                break;
            case ip::kKindColor:
                EXPECT_EQ(r.stride, ip::kColorTransform);
                EXPECT_EQ(r.source, 0x100Cu);
                break;
            case ip::kKindDraw:
                ++draws;
                EXPECT_EQ(r.count, 3);
                EXPECT_EQ(r.stride, 16);
                EXPECT_EQ(r.posOffset, 0);
                EXPECT_EQ(r.colorOffset, 12);
                EXPECT_EQ(r.colorSize, 4);
                EXPECT_EQ(be(r.dataOffset + 16 + 12), 0xFF8040FFu);
                EXPECT_EQ(flt(be(r.dataOffset + 16)), 1.0f);
                break;
        }
    }
    EXPECT_EQ(draws, 4u);
    // Four draw rows and the closing one; each object's matrix and colour
    // belong to its draw, the vertex record to the same row.
    ASSERT_EQ(t->drawKeys.size(), 5u);
    for (const ip::MatrixRecord& r : t->records) {
        if (r.kind == ip::kKindProjection) {
            EXPECT_EQ(r.drawIndex, 0);
        }
        if (r.kind == ip::kKindDraw) {
            EXPECT_GE(r.drawIndex, 0);
        }
    }
    // Records in order: projection; per object its position and two colour
    // loads, and the vertices of the draw before (made when the next draw
    // begins).
    ASSERT_EQ(t->records.size(), 17u);
    EXPECT_EQ(t->records[7].kind, ip::kKindDraw);
    EXPECT_EQ(t->records[1].drawIndex, 0);
    EXPECT_EQ(t->records[7].drawIndex, 0) << "matrix and vertices of one draw";
    EXPECT_EQ(t->records[4].drawIndex, 1);
    EXPECT_EQ(t->records[16].drawIndex, 3);
    for (size_t d = 0; d + 1 < t->drawRanges.size(); ++d) {
        EXPECT_GE(t->drawRanges[d].start, 0);
        EXPECT_GT(t->drawRanges[d].end, t->drawRanges[d].start) << d;
    }
    // One view of the camera, shared by every position load.
    ASSERT_EQ(t->views.size(), 1u);
    EXPECT_EQ(t->views[0][11], 0.0f);
}

TEST_F(Tags, AnUntaggedLoadEmptiesItsPositionSlot) {
    ip::beginTape();
    ip::pushTagScope(3, kObjects, 1, 0);
    call("GXLoadPosMtxImm", 0x80006000, {kMatrices, 3});
    call("GXSetCurrentMtx", 0x80006004, {3});
    call("GXBegin", 0x80006008, {0x90, 0, 1});
    for (u32 w : {bits32(1), bits32(2), bits32(3), 0xFFFFFFFFu}) gx::pipeWriteBody(w, 4);
    // Untagged: the slot forgets the earlier load and nothing is recorded.
    ip::enterUntaggedScope();
    call("GXLoadPosMtxImm", 0x8000600C, {kMatrices, 3});
    EXPECT_EQ(ip::leaveUntaggedScope(), 1);
    call("GXBegin", 0x80006010, {0x90, 0, 1});
    for (u32 w : {bits32(1), bits32(2), bits32(3), 0xFFFFFFFFu}) gx::pipeWriteBody(w, 4);
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    std::vector<s32> slots;
    u32 positions = 0;
    for (const ip::MatrixRecord& r : t->records) {
        if (r.kind == ip::kKindDraw) slots.push_back(r.slotRecord);
        if (r.kind == ip::kKindPosition) ++positions;
    }
    EXPECT_EQ(positions, 1u);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], 0) << "the first draw's matrix is record 0";
    EXPECT_EQ(slots[1], -1);
}

TEST_F(Tags, ScopesPastSixtyFourAreCountedNotStoredAndAllPopsBalance) {
    // Frame 1: a light at depth 0 keys from the root.
    u32 lightSite = 0x80007000;
    auto lightFrame = [&](int depth) {
        ip::beginTape();
        for (int i = 0; i < depth; ++i) ip::pushTagScope(3, kObjects + 0x100 * static_cast<u32>(i), 1, 0);
        EXPECT_EQ(ip::scopeDepth(), depth);
        EXPECT_EQ(ip::currentScope() == nullptr, depth == 0 || depth > 64);
        call("GXLoadLightObjImm", lightSite, {kLightObj, 1});
        call("GXLoadPosMtxImm", lightSite + 4, {kMatrices, 0});
        for (int i = 0; i < depth + 5; ++i) ip::popTagScope();
        EXPECT_EQ(ip::scopeDepth(), 0);
        endFrame(1);
        return ip::detail::lastTape();
    };
    const ip::TapeRef root = lightFrame(0), deep = lightFrame(70), stored = lightFrame(64);
    ASSERT_EQ(keysOfKind(*root, ip::kKindLight).size(), 1u);
    EXPECT_EQ(keysOfKind(*deep, ip::kKindLight), keysOfKind(*root, ip::kKindLight)) << "depth 70 uses the root key";
    EXPECT_EQ(keysOfKind(*deep, ip::kKindPosition).at(0), 0u) << "no scope at depth 70: untagged";
    EXPECT_NE(keysOfKind(*stored, ip::kKindPosition).at(0), 0u) << "depth 64 still has its scope";
    // Pops below zero leave the depth at zero; so do leaves of the other depths.
    ip::popTagScope();
    EXPECT_EQ(ip::scopeDepth(), 0);
    EXPECT_EQ(ip::leaveSnapScope(), 0);
    EXPECT_EQ(ip::leaveUntaggedScope(), 0);
    ip::enterSnapScope();
    ip::enterSnapScope();
    EXPECT_EQ(ip::leaveSnapScope(), 2);
    EXPECT_EQ(ip::leaveSnapScope(), 1);
    EXPECT_EQ(ip::leaveSnapScope(), 0);
}

TEST_F(Tags, ScopesLeftOpenAtTheFrameEndAreNamedOnce) {
    ip::beginTape();
    ip::pushTagScope(3, kObjects, 1, 0);
    const std::string out = logged([&] { endFrame(1); });
    EXPECT_NE(out.find("[interp] 1 tag scope(s) still open at the end of game frame 1; later keys nest under them"),
              std::string::npos)
        << out;
    ip::beginTape();
    EXPECT_EQ(logged([&] { endFrame(2); }).find("still open"), std::string::npos);
    ip::popTagScope();
}

TEST_F(Tags, CallerRangeRulesKeyCallsNoHookBrackets) {
    ip::CallerTagRule rule;
    rule.start = 0x80008000;
    rule.end = 0x80008100;
    rule.category = static_cast<u8>(ip::DrawCategory::Particle);
    rule.objectReg = 31;
    rule.typeReg = 40;  // none: reads as 0
    rule.memOffset = 8;
    rule.factor = 1;
    ip::addCallerTagRule(rule);
    // A particle whose age counter rises by one a frame keeps its key.
    u32 age = 5;
    auto particles = [&](u32 object) {
        ip::beginTape();
        wr16(object + 8, age++);
        c.r[31] = object;
        call("GXLoadPosMtxImm", 0x80008010, {kMatrices, 0});
        call("GXLoadPosMtxImm", 0x80008020, {kMatrices, 3});
        c.r[31] = 0;
        call("GXLoadPosMtxImm", 0x80009000, {kMatrices, 0});
        endFrame(1);
        return keysOfKind(*ip::detail::lastTape(), ip::kKindPosition);
    };
    const auto a = particles(kObjects), b = particles(kObjects), other = particles(kObjects + 0x100);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NE(a[0], 0u);
    EXPECT_NE(a[1], 0u);
    EXPECT_NE(a[0], a[1]);
    EXPECT_EQ(a[2], 0u) << "outside the rule's range";
    EXPECT_EQ(a, b);
    EXPECT_NE(other[0], a[0]) << "another object";
    const ip::MatrixRecord& r = ip::detail::lastTape()->records[0];
    EXPECT_EQ(r.category, static_cast<u8>(ip::DrawCategory::Particle));
    EXPECT_EQ(r.inScope, 1);
    // A counter that does not follow the frames changes the key.
    age += 3;
    EXPECT_NE(particles(kObjects + 0x100)[0], other[0]);
}

TEST_F(Tags, ColourLoadsBecomeRecordsOfTheirRegisterType) {
    ip::beginTape();
    ip::pushTagScope(3, kObjects, 1, 0);
    wr32(kColours, 0x11223344);
    call("GXSetTevColor", 0x8000A000, {1, kColours});
    call("GXSetFog", 0x8000A004, {2, kColours}, {10, 100, 1, 1000});
    call("GXSetChanAmbColor", 0x8000A008, {4, kColours});
    // A light and then a colour of the same light: linked to the light.
    call("GXInitLightColor", 0x8000A00C, {kLightObj, kColours});
    call("GXLoadLightObjImm", 0x8000A010, {kLightObj, 4});
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    std::multimap<u16, u32> types;  // colour type -> register
    s32 light = -1;
    for (size_t i = 0; i < t->records.size(); ++i) {
        const ip::MatrixRecord& r = t->records[i];
        if (r.kind == ip::kKindLight) {
            light = static_cast<s32>(i);
            EXPECT_EQ(r.slot, 2u) << "lowest bit of mask 4";
            EXPECT_EQ(r.source, kLightObj);
            EXPECT_EQ(r.count, 6);
        }
        if (r.kind != ip::kKindColor) continue;
        types.insert({r.stride, r.source});
        EXPECT_NE(r.key, 0u);
        const u32 word = u32{t->bytes[r.dataOffset]} << 24 | u32{t->bytes[r.dataOffset + 1]} << 16 |
                         u32{t->bytes[r.dataOffset + 2]} << 8 | t->bytes[r.dataOffset + 3];
        if (r.stride == ip::kColorTev) {
            EXPECT_EQ(word >> 24, r.source);
        }
        if (r.stride == ip::kColorFog) {
            EXPECT_EQ(word, 0xF2112233u);
        }
        if (r.source == 0x623) {
            EXPECT_EQ(static_cast<s32>(r.slot), light + 1) << "linked to the light record";
            EXPECT_EQ(word, 0x11223344u);
            EXPECT_EQ(r.key, ip::mix64((u64{0x623} << 20) ^ 0xC01015C01015ull ^ t->records[light].key));
        }
    }
    EXPECT_EQ(types.count(ip::kColorTev), 2u) << "the red/alpha and green/blue registers";
    EXPECT_EQ(types.count(ip::kColorFog), 1u);
    EXPECT_EQ(types.count(ip::kColorTransform), 3u) << "two ambient colours and the light's colour";
    EXPECT_NE(light, -1);
}

TEST_F(Tags, ClipsAttachToTheCurrentOrTheOwnersTextGroup) {
    ip::beginTape();
    call("GXSetViewport", 0x8000B000, {}, {0, 0, 640, 480, 0, 1});
    ip::beginTextGroup(0x8000B100, 1);
    call("GXSetScissor", 0x8000B004, {10, 20, 100, 50});
    ip::endTextGroup();
    call("GXSetViewport", 0x8000B008, {}, {0, 0, 640, 480, 0, 1});
    ip::enterGroupOwner(0x8000B100);
    call("GXSetViewport", 0x8000B00C, {}, {0, 0, 320, 240, 0, 1});
    ip::leaveGroupOwner();
    ip::enterGroupOwner(0x7777);
    call("GXSetScissor", 0x8000B010, {0, 0, 640, 480});
    ip::leaveGroupOwner();
    // An open group ends at the tape's record count.
    ip::beginTextGroup(0x8000B200, 0);
    ip::pushTagScope(3, kObjects, 1, 0);
    call("GXLoadPosMtxImm", 0x8000B014, {kMatrices, 0});
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_EQ(t->groupClips.size(), 2u);
    EXPECT_EQ(t->groupClips[0].kind, ip::kClipScissor);
    EXPECT_EQ(t->groupClips[0].group, 1);
    EXPECT_EQ(t->bytes[t->groupClips[0].offset], 0x61);
    EXPECT_EQ(t->groupClips[1].kind, ip::kClipViewport);
    EXPECT_EQ(t->groupClips[1].group, 1) << "the owner's newest group";
    EXPECT_EQ(t->bytes[t->groupClips[1].offset], 0x10);
    ASSERT_EQ(t->textGroups.size(), 2u);
    EXPECT_EQ(t->textGroups[0].end, 0);
    EXPECT_EQ(t->textGroups[1].first, 0);
    EXPECT_EQ(t->textGroups[1].end, static_cast<s32>(t->records.size()));
    EXPECT_EQ(t->records.back().group, 2);
}

TEST_F(Tags, BeamEntriesAreKeyedByTheirOwner) {
    ip::beginTape();
    const s64 at = ip::tapeOffset();
    // An extension command with 3 entries of 88 bytes; word 9 of each names its owner.
    const u8 head[4] = {0x50, 0x00, 0x70, 3};
    prism::gx::fifo::append(head, 4);
    const u32 owners[3] = {0x80300000, 0x57300010, 0};
    for (u32 e = 0; e < 3; ++e) {
        u8 entry[88] = {};
        entry[36] = static_cast<u8>(owners[e] >> 24);
        entry[37] = static_cast<u8>(owners[e] >> 16);
        entry[38] = static_cast<u8>(owners[e] >> 8);
        entry[39] = static_cast<u8>(owners[e]);
        prism::gx::fifo::append(entry, 88);
    }
    ip::recordBeamEntries(at, 3);
    ip::recordBeamEntries(at, 4);  // the count byte says 3: refused
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_EQ(t->beamBlocks.size(), 1u);
    EXPECT_EQ(t->beamBlocks[0].offset, static_cast<u32>(at + 4));
    EXPECT_EQ(t->beamBlocks[0].count, 3u);
    ASSERT_EQ(t->beamKeys.size(), 3u);
    EXPECT_EQ(t->beamKeys[0], ip::mix64(u64{ip::objectGeneration(0x80300000)} ^ (u64{0x80300000} << 20)));
    EXPECT_NE(t->beamKeys[1], 0u);
    EXPECT_EQ(t->beamKeys[2], 0u);
}

TEST_F(Tags, PointsAndArrayKeysFollowTheCaptureAndTheScopes) {
    EXPECT_EQ(ip::arrayTagKey(), 0u) << "no tape";
    ip::beginTape();
    ip::pushTagScope(3, kObjects, 1, 0);
    ip::recordScopePoint(1, 2, 3);
    ip::recordScopePoint(std::nanf(""), 2, 3);
    ip::recordScopePoint(1, INFINITY, 3);
    call("GXLoadPosMtxImm", 0x8000C000, {kMatrices, 0});
    const u64 key = ip::arrayTagKey();
    EXPECT_NE(key, 0xA77A1u) << "keyed inside an object scope";
    ip::enterUntaggedScope();
    EXPECT_EQ(ip::arrayTagKey(), 0u);
    ip::leaveUntaggedScope();
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_EQ(t->points.size(), 1u) << "non-finite points are dropped";
    EXPECT_EQ(t->records[0].point, 0);
}

TEST_F(Tags, TheTagLogWritesTheFramesOfItsRange) {
    const test_support::TempDir dir;
    const std::string path = (dir / "interp_tag_log.txt").string();
    ip::Switches s;
    s.tagLog = path;
    s.tagLogFrames = {true, 2, 2};
    ip::detail::setSwitchesForTest(s);
    frame();  // game frame 1: outside the range
    gx::countCopyDisp();
    frame();  // game frame 2
    gx::countCopyDisp();
    frame();
    ip::tagLog().close();
    const std::string text = test_support::readText(path);
    EXPECT_EQ(text.find("f1 "), std::string::npos);
    EXPECT_EQ(text.find("f3 "), std::string::npos);
    EXPECT_NE(text.find("f2 #0 proj none key "), std::string::npos) << text;
    EXPECT_NE(text.find("f2 #1 pos object key "), std::string::npos) << text;
    EXPECT_NE(text.find(" site 80005100 slot 0 src 80100000 depth 1 view 0 t 10.0 0.0 -100.0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" depth 0 view 0 t 30.0 0.0 -100.0 chain 80005300"), std::string::npos)
        << "untagged: the chain";
    EXPECT_NE(text.find(" verts object key "), std::string::npos) << text;
}

TEST_F(Tags, TablesStopAtTheirLimits) {
    ip::beginTape();
    // Views: each load sees another camera; past 65,520 the index is none.
    ip::pushTagScope(3, kObjects, 1, 0);
    for (u32 i = 0; i <= ip::kMaxViews; ++i) {
        wr32(kViewMatrix + 12, bits32(float(i)));
        call("GXLoadPosMtxImm", 0x8000D000, {kMatrices, 0});
    }
    // Points, text groups.
    for (u32 i = 0; i <= ip::kMaxPoints; ++i) ip::recordScopePoint(1, 2, float(i));
    for (u32 i = 0; i <= ip::kMaxTextGroups; ++i) {
        ip::beginTextGroup(static_cast<s32>(i), 0);
        ip::endTextGroup();
    }
    ip::popTagScope();
    // A draw record of 65,535 vertices is made, one of 65,536 is not.
    static std::vector<u8> filler(65536 * 4, 0);
    const s64 at = ip::tapeOffset();
    prism::gx::fifo::append(filler.data(), static_cast<u32>(filler.size()));
    ip::recordDrawVertices(at, 65536, 4, 0, 1, 0, 0, 0, 0, 0, 0, -1);
    ip::recordDrawVertices(at, 65535, 4, 0, 1, 0, 0, 0, 0, 0, 0, -1);
    ip::recordDrawVertices(at + 8, 65535, 4, 0, 1, 0, 0, 0, 0, 0, 0, -1);  // its last vertex past the tape
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    EXPECT_EQ(t->views.size(), ip::kMaxViews);
    EXPECT_EQ(t->records[ip::kMaxViews].view, ip::kNoView);
    EXPECT_EQ(t->records[ip::kMaxViews - 1].view, ip::kMaxViews - 1);
    EXPECT_EQ(t->points.size(), ip::kMaxPoints);
    EXPECT_EQ(t->textGroups.size(), ip::kMaxTextGroups);
    u32 draws = 0;
    for (const ip::MatrixRecord& r : t->records) draws += r.kind == ip::kKindDraw;
    EXPECT_EQ(draws, 1u);
}

TEST_F(Tags, AFullGenerationTableStartsOverAboveEveryOldGeneration) {
    const u32 first = ip::objectGeneration(0x80300000);
    ip::bumpObjectGeneration(0x80300000);
    EXPECT_EQ(ip::objectGeneration(0x80300000), first + 1);
    ip::bumpObjectGeneration(0x80300004);  // not in the table: nothing
    EXPECT_EQ(ip::objectGeneration(0x80300004), first);
    for (u32 i = 0; i <= 262144; ++i) ip::objectGeneration(0x80400000 + 4 * i);
    // Past 262,144 addresses the table was emptied and the base rose above
    // every generation given before.
    EXPECT_EQ(ip::objectGeneration(0x80300000), first + 0x10000);
    // A freed range bumps every tracked address in it, and only those.
    ip::objectGeneration(0x80500000);
    ip::objectGeneration(0x80500010);
    ip::objectGeneration(0x80500020);
    ip::bumpGenerationsInRange(0x80500000, 0x20);
    EXPECT_EQ(ip::objectGeneration(0x80500000), first + 0x10001);
    EXPECT_EQ(ip::objectGeneration(0x80500010), first + 0x10001);
    EXPECT_EQ(ip::objectGeneration(0x80500020), first + 0x10000);
    ip::bumpGenerationsInRange(0xFFFFFFF0, 0x100);  // to the end of the address space: no wrap
    EXPECT_EQ(ip::objectGeneration(0x80500000), first + 0x10001);
}

}  // namespace
