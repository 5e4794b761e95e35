/*
 * Plays the player in front of the crash description window and checks what comes out of it. The
 * fixture prepares a report folder, a loopback inbox and the environment, and the probe inherits
 * that environment, so variables must be set before startProbe(). The probe runs on another thread
 * while the test finds, focuses and drives its window. The future's get() marks the end of the
 * probe; the answer file, the exit code and the posted JSON are compared after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "port/diagnostics/report_files.h"
#include "port/update/json.h"
#include "tests/port/diagnostics/env_scope.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"
#include "tests/support/x_windows.h"

// What the window's close button does (x_close.cpp).
bool requestClose(const std::string& display, const std::string& window);

namespace {

using test_support::HttpReply;
using test_support::HttpRequest;

// The stream closes on return, so the bytes are in the file before a probe is started on the
// folder.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The description window of the probe program on a private X server, driven
// with xdotool; reports go to a plain inbox on loopback.
class DescriptionWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, so inbox_ may stay null
        // here.
        if (!x_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        inbox_ = std::make_unique<test_support::TestHttpServer>([](const HttpRequest&) {
            HttpReply r;
            r.body = R"({"ok":true,"number":7})";
            return r;
        });
        env_.set("QV_CRASH_ENDPOINT", ("http://127.0.0.1:" + std::to_string(inbox_->port()) + "/report").c_str());
        // Unset, not emptied: an empty QV_CRASH_AUTO still counts as set and would answer without
        // the window.
        env_.set("QV_CRASH_AUTO", nullptr);
        env_.set("QV_BACKGROUND", nullptr);
        report_ = dir_ / "report";
        std::filesystem::create_directories(report_);
        writeFile(report_ / "meta.txt", "id=00000000000000aa\nreason=abort()\nversion=1.7.4\nbuild=0123456789\n");
        writeFile(report_ / "log.txt", "[shell] started\n=== crash: abort() ===\n");
    }

    // Starts the probe; its exit code arrives through the future.
    std::future<test_support::CommandResult> startProbe(const std::string& host = "") {
        // The timeout ends a probe whose window is never answered, so get() returns with a nonzero
        // code instead of hanging. The single quotes keep paths with spaces whole. Without a host
        // the third argument is left out, and the probe passes an empty one on.
        const std::string cmd = std::string("timeout 60 ") + DESCRIPTION_PROBE_PATH + " '" + report_.string() + "' '" +
                                (dir_ / "answer").string() + "'" + (host.empty() ? "" : " '" + host + "'") + " 2>&1";
        // The command is captured by value because the thread outlives this call. A future from
        // std::async waits in its destructor, so a test that leaves early at an ASSERT still waits
        // for its probe.
        return std::async(std::launch::async, [cmd] { return test_support::runCommand(cmd); });
    }

    // Meaningful after the probe has ended; each probe run truncates the file and writes it anew.
    std::string answer() const { return port::crash::readWholeFile(dir_ / "answer"); }

    std::string window() { return test_support::findVisibleWindow(x_.display(), "Tandry crash report"); }

    void click(const std::string& win, int x, int y) {
        test_support::xdotool(
            x_.display(), "mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    // Reads the latest request. The two markers in angle brackets keep "nothing arrived" and "not
    // JSON" apart from a description that was posted empty.
    std::string postedDescription() const {
        const auto reqs = inbox_->requests();
        if (reqs.empty()) return "<nothing posted>";
        port::update::JsonValue doc;
        if (!port::update::parseJson(reqs.back().body, doc)) return "<no JSON>";
        return doc.member("description").text();
    }

    // Members are destroyed in reverse order, so the environment is put back before the inbox and
    // the display go away.
    prism_test::XvfbDisplay x_;
    std::unique_ptr<test_support::TestHttpServer> inbox_;
    test_support::EnvScope env_;
    test_support::TempDir dir_;
    std::filesystem::path report_;
};

TEST_F(DescriptionWindow, TypedTextReachesTheReport) {
    auto probe = startProbe("inbox.example.invalid");
    const std::string win = window();
    ASSERT_FALSE(win.empty()) << "no window";
    ASSERT_TRUE(test_support::focusWindow(x_.display(), win));
    // The text box has the focus; Return inside it makes a line break.
    test_support::xdotool(x_.display(), "type --delay 30 'The map froze'");
    test_support::xdotool(x_.display(), "key --delay 50 Return");
    test_support::xdotool(x_.display(), "type --delay 30 'at the stairs'");
    // The keys are handled by another process; the pause lets it take in the last ones before the
    // click ends the input.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(win, 305, 225);  // Send report
    const auto result = probe.get();
    EXPECT_EQ(result.code, 0) << result.out;
    EXPECT_EQ(answer(), "send\nThe map froze\nat the stairs");
    EXPECT_EQ(postedDescription(), "The map froze\nat the stairs");
    EXPECT_EQ(inbox_->requests().size(), 1u);
}

TEST_F(DescriptionWindow, ClosingOrCancellingSendsNothing) {
    struct Way {
        const char* name;
        std::function<void(const std::string&)> close;
    };
    // The Esc key is sent without naming a window, so it relies on the focus set in the loop
    // below.
    const Way ways[] = {
        {"close button", [&](const std::string& w) { requestClose(x_.display(), w); }},
        {"Cancel", [&](const std::string& w) { click(w, 420, 225); }},
        {"Esc", [&](const std::string& w) { test_support::xdotool(x_.display(), "key Escape"); }},
    };
    for (const Way& way : ways) {
        auto probe = startProbe();
        const std::string win = window();
        ASSERT_FALSE(win.empty()) << way.name;
        ASSERT_TRUE(test_support::focusWindow(x_.display(), win));
        test_support::xdotool(x_.display(), "type --delay 30 'not to be sent'");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        way.close(win);
        const auto result = probe.get();
        EXPECT_EQ(result.code, 0) << way.name << ": " << result.out;
        // The text typed before is dropped: nothing follows the line feed.
        EXPECT_EQ(answer(), "cancel\n") << way.name;
        // The window is gone before the next one opens.
        for (int i = 0; i < 100 && !test_support::findVisibleWindow(x_.display(), "Tandry crash report", 10).empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Counts over the three rounds together, as they share one inbox.
    EXPECT_TRUE(inbox_->requests().empty());
}

TEST_F(DescriptionWindow, TheBoxStopsAt2000Characters) {
    auto probe = startProbe();
    const std::string win = window();
    ASSERT_FALSE(win.empty());
    ASSERT_TRUE(test_support::focusWindow(x_.display(), win));
    // 2010 characters: the last ten are refused.
    test_support::xdotool(x_.display(), "type --delay 2 '" + std::string(1000, 'a') + std::string(1010, 'b') + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(win, 305, 225);
    const auto result = probe.get();
    EXPECT_EQ(result.code, 0) << result.out;
    const std::string want = std::string(1000, 'a') + std::string(1000, 'b');
    // Compared inside EXPECT_TRUE so that a failure prints the length and not two long texts. The
    // full answer is 2005 characters: "send", the line feed and 2000 letters.
    EXPECT_TRUE(answer() == "send\n" + want) << answer().size();
    EXPECT_TRUE(postedDescription() == want) << postedDescription().size();
}

TEST_F(DescriptionWindow, WithoutADisplayNothingIsAskedAndNothingSent) {
    const std::string display = x_.display();
    env_.set("DISPLAY", nullptr);
    auto probe = startProbe();
    const auto result = probe.get();
    EXPECT_EQ(result.code, 0) << result.out;
    EXPECT_EQ(answer(), "unavailable\n");
    EXPECT_TRUE(inbox_->requests().empty());
    // With the display back a window could open again, so the "send" below comes from the switch
    // and not from a missing display.
    env_.set("DISPLAY", display.c_str());
    // Unattended runs are never asked: send with an empty description, also
    // when the switch is set to nothing.
    for (const char* value : {"send", ""}) {
        // The inbox keeps its requests between rounds, so each round is measured against the count
        // before it: 0 to 1, then 1 to 2.
        const size_t before = inbox_->requests().size();
        env_.set("QV_CRASH_AUTO", value);
        const auto sent = startProbe().get();
        EXPECT_EQ(sent.code, 0) << value << ": " << sent.out;
        EXPECT_EQ(answer(), "send\n") << value;
        EXPECT_EQ(inbox_->requests().size(), before + 1) << value;
        EXPECT_EQ(postedDescription(), "") << value;
    }
}

}  // namespace
