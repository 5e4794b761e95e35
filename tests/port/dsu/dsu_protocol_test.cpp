// The DSU datagrams on their own: the CRC against zlib's, the client's two
// requests byte for byte, every check a server datagram must pass in its
// order, pad data reports into slot records with their motion, and the
// [controls.dsu] section with its server lists and pad names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "port/base/settings.h"
#include "port/controls/controls.h"
#include "port/dsu/dsu.h"
#include "port/dsu/dsu_protocol.h"
#include "tests/port/dsu/dsu_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace port::dsu;
using dsutest::serverDatagram;

std::string hex(const std::vector<uint8_t>& d) {
    std::string s;
    // Two hex digits and the terminator that snprintf writes.
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

TEST(DsuProtocol, CrcAndTheClientsTwoRequests) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    // Zero bytes sum to 0, and the null pointer must not be read.
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    std::vector<uint8_t> noise(3000);
    // i * 7 alone would repeat every 256 bytes; the i / 13 term shifts the pattern so that blocks
    // differ along the buffer.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + i / 13);
    EXPECT_EQ(crc32(noise.data(), noise.size()), dsutest::zcrc(noise.data(), noise.size()));

    // 28 bytes each: "DSUC", 1001, length 12, the CRC, the id, the type, the payload.
    const std::vector<uint8_t> info = infoRequest(0x12345678), pads = padDataRequest(0x12345678);
    // Asserted, not expected: the loop below writes at offset 8 and would run past a shorter
    // vector.
    ASSERT_EQ(info.size(), 28u);
    ASSERT_EQ(pads.size(), 28u);
    for (const auto* d : {&info, &pads}) {
        std::vector<uint8_t> copy = *d;
        // The CRC covers the datagram with its own four bytes at offset 8 taken as zero, so they
        // are cleared in a copy before zlib sums it.
        dsutest::put32(&copy[8], 0);
        EXPECT_EQ(dsutest::get32(&(*d)[8]), dsutest::zcrc(copy.data(), copy.size()));
    }
    // The CRC has been compared above; with it zeroed the rest can be held against fixed text.
    // Numbers are little-endian: 1001 is 0x03E9 and reads e903, and length 12 is the 28 bytes less
    // the first 16.
    std::vector<uint8_t> infoNoCrc = info, padsNoCrc = pads;
    dsutest::put32(&infoNoCrc[8], 0);
    dsutest::put32(&padsNoCrc[8], 0);
    EXPECT_EQ(hex(infoNoCrc),
              "44535543e9030c00000000007856341201001000040000000001020"
              "3");
    EXPECT_EQ(hex(padsNoCrc), "44535543e9030c000000000078563412020010000000000000000000");
}

// Each case starts from a good datagram and spoils one thing. Where the CRC is sealed again, the
// field under test is the sole reason left to refuse it; where it is left stale, the result shows
// which check comes first.
TEST(DsuProtocol, EveryCheckInItsOrder) {
    const std::vector<uint8_t> pad(80, 0);
    // 20 bytes of header and type plus 80 of payload make 100. The length field counts from offset
    // 16, so it holds 84.
    const std::vector<uint8_t> good = serverDatagram(0xABCD0001, kPadData, pad);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Check want;
        // Bytes the check reports as counted; the loop compares this field for CRC failures and
        // uses the datagram's size for the other results.
        size_t counted;
    };
    std::vector<Case> cases;
    cases.push_back({"a whole report", good, Check::Accepted, 100});
    {
        // One byte short of the 20 that hold header and type. The magic is right, yet the result
        // is the same as for a wrong one.
        std::vector<uint8_t> d(good.begin(), good.begin() + 19);
        cases.push_back({"19 bytes starting DSUS", d, Check::NotDsus, 19});
    }
    {
        std::vector<uint8_t> d = good;
        // Not sealed again, so the CRC is stale too; NotDsus shows that the magic is looked at
        // first.
        std::memcpy(d.data(), "DSUC", 4);
        cases.push_back({"the client's magic", d, Check::NotDsus, 100});
    }
    cases.push_back({"version 1002", serverDatagram(1, kPadData, pad, 1002), Check::VersionOrLength, 100});
    cases.push_back({"version 1000", serverDatagram(1, kPadData, pad, 1000), Check::Accepted, 100});
    // Read as a signed 16-bit number this would be -1 and pass as an older version, so the
    // comparison has to be unsigned.
    cases.push_back({"version 65535", serverDatagram(1, kPadData, pad, 65535), Check::VersionOrLength, 100});
    {
        std::vector<uint8_t> d = good;
        dsutest::put16(&d[6], 85);  // one byte more than there is
        // 85 + 16 = 101, against 100 bytes received. Sealing again leaves the length as the one
        // thing wrong.
        dsutest::reseal(d, d.size());
        cases.push_back({"a length one past the datagram", d, Check::VersionOrLength, 100});
    }
    {
        std::vector<uint8_t> d = good;
        // 65535 + 16 is 65551, which wraps to 15 in 16 bits and would seem to fit, so the sum
        // needs a wider type. The CRC is stale here, and the length must be refused before any
        // bytes are summed by it.
        dsutest::put16(&d[6], 0xFFFF);
        cases.push_back({"the largest length", d, Check::VersionOrLength, 100});
    }
    {
        std::vector<uint8_t> d = good;
        d[50] ^= 0x40;
        cases.push_back({"a changed byte", d, Check::Crc, 100});
    }
    {
        std::vector<uint8_t> d = good;
        // The complement differs from the right value in all 32 bits, so this cannot match by
        // chance.
        dsutest::put32(&d[8], ~dsutest::get32(&d[8]));
        cases.push_back({"a changed CRC", d, Check::Crc, 100});
    }
    {
        // Bytes past length + 16 are not the datagram's: ignored, not checked.
        std::vector<uint8_t> d = good;
        // The length still says 84, so the CRC stops at byte 100 of the 600.
        d.insert(d.end(), 500, 0xEE);
        cases.push_back({"junk past the length", d, Check::Accepted, 600});
    }
    {
        // A length shorter than the report: the CRC covers that much only.
        std::vector<uint8_t> d = good;
        dsutest::put16(&d[6], 30);
        // 30 + 16 = 46 bytes are summed; the 54 after them stay in the datagram unchecked, and the
        // whole 100 are counted.
        dsutest::reseal(d, 46);
        cases.push_back({"a length that leaves bytes out", d, Check::Accepted, 100});
    }
    {
        std::vector<uint8_t> d = good;
        dsutest::put16(&d[6], 30);
        // The sum now runs over 46 bytes while the stored CRC was made over 100. The count is 46
        // as well, not the size received.
        cases.push_back({"a short length with the whole report's CRC", d, Check::Crc, 46});
    }
    {
        std::vector<uint8_t> d(20, 0);
        std::memcpy(d.data(), "DSUS", 4);
        dsutest::put16(&d[4], 1001);
        dsutest::put16(&d[6], 0);  // 16 bytes in use
        // 0 + 16 covers the header alone. The type at offset 16 lies outside the CRC, but the
        // datagram has its 20 bytes and is accepted.
        dsutest::reseal(d, 16);
        cases.push_back({"length 0", d, Check::Accepted, 20});
    }
    for (const Case& c : cases) {
        Header h;
        size_t counted = 0;
        EXPECT_EQ(checkDatagram(c.bytes.data(), c.bytes.size(), h, counted), c.want) << c.what;
        // A CRC failure counts length + 16 bytes, the other results everything received: 46 for
        // the short length with the old CRC, 600 for the report with junk.
        EXPECT_EQ(counted, c.want == Check::Crc ? c.counted : c.bytes.size()) << c.what;
    }
    Header h;
    size_t counted = 0;
    ASSERT_EQ(checkDatagram(good.data(), good.size(), h, counted), Check::Accepted);
    EXPECT_EQ(h.senderId, 0xABCD0001u);
    EXPECT_EQ(h.type, kPadData);
    EXPECT_EQ(h.version, 1001);
    EXPECT_EQ(h.length, 84);
    EXPECT_STREQ(checkReason(Check::NotDsus), "not DSUS");
    EXPECT_STREQ(checkReason(Check::VersionOrLength), "version or length");
    EXPECT_STREQ(checkReason(Check::Crc), "CRC");
}

// The slot array is carried from one decode to the next, so the steps depend on their order: later
// ones check what an earlier report left behind.
TEST(DsuProtocol, PadReportsFillTheirSlotsWithMotion) {
    Slot slots[kSlots];
    dsutest::PadState s;
    s.connected = true;
    s.model = 2;
    s.connection = 2;
    s.battery = 0xEE;
    s.buttons1 = 0x81;
    s.buttons2 = 0x24;
    s.home = 1;
    s.touch = 1;
    s.lx = 0, s.ly = 255, s.rx = 200, s.ry = 10, s.l2 = 30, s.r2 = 250;
    s.accel[0] = 0.5f, s.accel[1] = -1.0f, s.accel[2] = 0.25f;
    s.gyro[0] = 90.0f, s.gyro[1] = -180.0f, s.gyro[2] = 45.0f;
    // Times are in nanoseconds; this one is 5 s and opens the slot's one-second packet window.
    const uint64_t t0 = 5'000'000'000ull;
    std::vector<uint8_t> d = dsutest::padReport(1, 2, s, 1, 123456789);
    Decoded r = decodePadData(d.data(), d.size(), slots, t0);
    ASSERT_EQ(r.slot, 2);
    // Set because the slot started out unconnected and this report connects it.
    EXPECT_TRUE(r.becameConnected);
    EXPECT_FALSE(r.badMotion);
    const Slot& got = slots[2];
    EXPECT_TRUE(got.connected);
    EXPECT_EQ(got.lastReport, t0);
    EXPECT_EQ(got.buttons1, 0x81);
    EXPECT_EQ(got.buttons2, 0x24);
    EXPECT_EQ(got.home, 1);
    EXPECT_EQ(got.touch, 1);
    EXPECT_EQ(got.leftX, 0);
    EXPECT_EQ(got.leftY, 255);
    EXPECT_EQ(got.rightX, 200);
    EXPECT_EQ(got.rightY, 10);
    EXPECT_EQ(got.analogL2, 30);
    EXPECT_EQ(got.analogR2, 250);
    EXPECT_EQ(got.motionTimestamp, 123456789u);
    // g to m/s², degrees to radians, as SDL's sensors give them.
    EXPECT_FLOAT_EQ(got.accel[0], 0.5f * 9.80665f);
    // The signs must survive the conversion: -1 g becomes -9.80665 m/s², and -180 degrees per
    // second becomes -π.
    EXPECT_FLOAT_EQ(got.accel[1], -9.80665f);
    EXPECT_FLOAT_EQ(got.gyro[0], float(M_PI / 2));
    EXPECT_FLOAT_EQ(got.gyro[1], float(-M_PI));
    EXPECT_STREQ(modelName(got.model), "full gyro");
    EXPECT_STREQ(connectionName(got.connection), "Bluetooth");
    EXPECT_STREQ(batteryName(got.battery), "charging");
    // An unlisted battery value gives an empty text, while connection value 9 below still gets a
    // name.
    EXPECT_STREQ(batteryName(0x06), "");
    EXPECT_STREQ(connectionName(9), "network");
    EXPECT_STREQ(modelName(0), "no gyro");

    // A second within the first second counts into it; the next second
    // closes the window with its count.
    decodePadData(d.data(), d.size(), slots, t0 + 500'000'000);
    EXPECT_EQ(slots[2].packetsThisSecond, 2u);
    // The boundary belongs to the next window: at exactly t0 + 1 s the old one closes with 2, and
    // this report is the first of the new one.
    r = decodePadData(d.data(), d.size(), slots, t0 + 1'000'000'000);
    EXPECT_TRUE(r.windowEnded);
    EXPECT_EQ(slots[2].packetsLastSecond, 2u);
    EXPECT_EQ(slots[2].packetsThisSecond, 1u);

    // Motion that is not a number, or too large to be one in SDL's units,
    // is left out; the rest of the report is taken.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::max()}) {
        dsutest::PadState h = s;
        h.buttons1 = 0x10;
        // One bad axis drops the whole motion sample. The largest float is itself finite, but
        // times 9.80665 it overflows to infinity, so the converted value matters too.
        h.accel[2] = bad;
        // Timestamp 1 differs from the stored 123456789, so a sample taken in part would show in
        // the timestamp check below.
        std::vector<uint8_t> b = dsutest::padReport(1, 2, h, 2, 1);
        r = decodePadData(b.data(), b.size(), slots, t0 + 2'000'000'000);
        EXPECT_TRUE(r.badMotion) << bad;
        EXPECT_EQ(slots[2].buttons1, 0x10);
        EXPECT_FLOAT_EQ(slots[2].accel[0], 0.5f * 9.80665f) << "the last good sample stays";
        EXPECT_EQ(slots[2].motionTimestamp, 123456789u);
    }

    // Slot state 2 with the active byte 0: not connected, the rest kept.
    d[31] = 0;
    // The bytes were changed without a new CRC and still decode: checking it is checkDatagram's
    // work, which has to come before this call.
    r = decodePadData(d.data(), d.size(), slots, t0 + 3'000'000'000);
    EXPECT_FALSE(slots[2].connected);
    EXPECT_EQ(slots[2].analogR2, 250);
    // Slots above 3 are not there.
    d[20] = 4;
    // Byte 20, the first after the type, is the slot number. It must be held to 0 to 3 before it
    // indexes the array; otherwise the result is -1.
    EXPECT_EQ(decodePadData(d.data(), d.size(), slots, t0).slot, -1);
    d[20] = 255;
    EXPECT_EQ(decodePadData(d.data(), d.size(), slots, t0).slot, -1);
    // A report of 56 bytes has no motion block: the slot's motion stays as it was.
    Slot fresh[kSlots];
    std::vector<uint8_t> shortOne = dsutest::padReport(1, 0, s, 1, 1);
    // The length field still describes the full report, so the decoder has to go by the size it is
    // passed.
    shortOne.resize(56);
    decodePadData(shortOne.data(), shortOne.size(), fresh, t0);
    EXPECT_TRUE(fresh[0].connected);
    // This needs the fresh array, as slot 2 of the other one already holds a motion sample.
    EXPECT_FALSE(fresh[0].hasMotion);
}

TEST(DsuSettings, SectionLinesServerListsAndPadNames) {
    resetSettings();
    // Read after the reset, so the difference further down comes from the parsed lines alone.
    const uint32_t g0 = settingsGeneration();
    using port::SettingsLine;
    struct Line {
        const char* key;
        const char* value;
        SettingsLine want;
    };
    // Order matters: each bad value follows a good one for the same key, so storing it would show
    // in the checks after the loop.
    const Line lines[] = {
        {"enabled", "true", SettingsLine::Taken},
        {"enabled", "yes", SettingsLine::BadValue},
        {"layout", "playstation", SettingsLine::Taken},
        {"layout", "xbox", SettingsLine::BadValue},
        {"servers", " 10.0.0.2:1;;pad ", SettingsLine::Taken},
        {"colour", "red", SettingsLine::UnknownKey},
    };
    for (const Line& l : lines) EXPECT_EQ(parseSettingsLine("controls.dsu", l.key, l.value), l.want) << l.key;
    EXPECT_EQ(parseSettingsLine("controls", "enabled", "false"), SettingsLine::NotMine);
    // Six, not seven: bad values and the unknown key count, but the line for section "controls"
    // does not.
    EXPECT_EQ(settingsGeneration(), g0 + 6) << "every line of the section raises it";
    {
        // The settings are read under their mutex. The block gives it up before writeSettings
        // runs, since a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(settingsMutex());
        EXPECT_TRUE(settings().enabled) << "\"yes\" kept the setting";
        EXPECT_EQ(settings().layout, kPlayStation) << "\"xbox\" kept the setting";
    }
    std::ostringstream out;
    writeSettings(out);
    // The server text is written back as typed, with its blanks and empty entry; tidying is left
    // to parseServerList.
    EXPECT_EQ(out.str(), "[controls.dsu]\nenabled=true\nservers= 10.0.0.2:1;;pad \nlayout=playstation\n");

    struct List {
        const char* text;
        std::vector<std::string> want;
    };
    const List lists[] = {
        {" 127.0.0.1:26760;;pad,", {"127.0.0.1:26760", "pad"}},
        {"a;b;c;d;e", {"a", "b", "c", "d"}},
        {"\t[::1]:26761 , ", {"[::1]:26761"}},
        {"", {}},
        {";;,,", {}},
    };
    // Both ; and , separate, blanks and tabs around an entry go, empty entries are dropped, and
    // the fifth name is cut. Entries are not checked as addresses: "pad" stays.
    for (const List& l : lists) EXPECT_EQ(parseServerList(l.text), l.want) << l.text;
    EXPECT_EQ(padName(0, 1, 0), "DSU slot 1");
    EXPECT_EQ(padName(0, 1, 3), "DSU slot 4");
    // Server and slot count from 0 but are shown from 1. With a single server, as above, its
    // number is left out.
    EXPECT_EQ(padName(1, 2, 0), "DSU 2 slot 1");
    resetSettings();
}

// A settings.ini with junk in its DSU and binding lines: each is reported
// and passed over, the user's other settings stay, and the next save keeps them.
TEST(DsuSettings, JunkLinesInSettingsIniAreReportedAndTheRestKept) {
    test_support::TempDir tmp("dsu-settings");
    const auto file = tmp / "settings.ini";
    test_support::writeText(file,
                            "[controls.dsu]\n"
                            "enabled=true\n"
                            "servers=192.168.1.20:26760\n"
                            "layout=junk\n"
                            "enabled=sometimes\n"
                            "bogus=1\n"
                            "[controls.keyboard]\n"
                            "a=key:Q\n"
                            "b=key:NoSuchKey\n"
                            "x=mouse:9\n"
                            "y=axis:\n"
                            "z=button:misc99\n"
                            "start=key:#70000\n"
                            "l=" +
                                std::string(5000, 'k') +
                                "\n"
                                "r=\n");
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1 unknown setting passed over"), std::string::npos) << err;
    // Two from the DSU section, layout=junk and enabled=sometimes, and six bindings: b, x, y, z,
    // start and l. The empty r= is a valid value and is not counted.
    EXPECT_NE(err.find("8 values not understood; the setting keeps its value"), std::string::npos) << err;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        // "sometimes" came after "true", so the setting keeps the value read earlier in the file,
        // not the default.
        EXPECT_TRUE(settings().enabled);
        EXPECT_EQ(settings().servers, "192.168.1.20:26760");
        EXPECT_EQ(settings().layout, kGameCube);
    }
    // Saving over the same file means the text read back comes from the settings held in memory,
    // with junk values replaced by the ones kept.
    ASSERT_TRUE(port::saveSettings(file));
    const std::string saved = test_support::readText(file);
    EXPECT_NE(saved.find("[controls.dsu]\nenabled=true\nservers=192.168.1.20:26760\nlayout=gamecube\n"),
              std::string::npos)
        << saved;
    // The keyboard's good line is taken, the junk ones keep their defaults,
    // and R is unbound as asked.
    for (const char* line : {"\na=key:Q\n", "\nb=key:Q\n", "\nx=key:R\n", "\ny=key:F\n", "\nz=key:Left Ctrl\n",
                             "\nstart=key:Return\n", "\nl=key:Left Shift\n", "\nr=\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    // The 5000-character value must not come back in the saved file, not even in part.
    EXPECT_EQ(saved.find("kkkkk"), std::string::npos);
    resetSettings();
    // Bindings have a reset of their own; without both, later tests in this process would start
    // from this file's values.
    port::controls::resetSettings();
}

}  // namespace
