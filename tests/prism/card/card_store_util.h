#pragma once
// Steps the raw-image and GCI-folder tests share, for either card store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "prism/card/card_types.h"
#include "tests/prism/card/card_test_util.h"

namespace ct {

// The card at `where` with the test game's codes.
inline bool loadCard(prism::card::ICard& card, const fs::path& where) {
    card.set_codes("GQVE", "01");
    return card.load(where);
}

// The first `size` bytes of the named file.
inline ::testing::AssertionResult readBack(prism::card::ICard& card, const char* name, std::size_t size, Bytes& out) {
    prism::card::FileHandle h;
    if (const auto r = card.find_file(name, h); r != prism::card::kCardReady)
        return ::testing::AssertionFailure() << name << ": find_file gave " << r;
    out.assign(size, 0);
    if (const auto r = card.read_file(h, out.data(), std::uint32_t(size)); r != prism::card::kCardReady)
        return ::testing::AssertionFailure() << name << ": read_file gave " << r;
    return ::testing::AssertionSuccess();
}

// A save written whole by one generation: every byte the same.
inline bool oneGeneration(const Bytes& b) {
    return std::count(b.begin(), b.end(), b.at(0)) == std::ptrdiff_t(b.size());
}

// A child loads the card at `where` and calls write(card, generation) for
// generations 1, 2, ... until it is killed `delayUs` later (exit 2: no card,
// 3: write returned false). Returns the last generation whose write had
// returned (0: none), as the child told it through a pipe.
template <class Card, class Write>
unsigned killWriterAfter(const fs::path& where, useconds_t delayUs, Write write) {
    int done[2];
    if (pipe(done) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(done[0]);
        Card card;
        if (!loadCard(card, where)) _exit(2);
        for (unsigned gen = 1;; ++gen) {
            if (!write(card, gen)) _exit(3);
            if (::write(done[1], &gen, sizeof gen) != sizeof gen) _exit(4);
        }
    }
    close(done[1]);
    usleep(delayUs);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    unsigned last = 0, gen = 0;
    while (read(done[0], &gen, sizeof gen) == sizeof gen) last = gen;
    close(done[0]);
    return last;
}

// After a writer of uint8_t(base + generation) was killed with `last` done:
// the save is the last complete one, or the one being written if its
// replace had already happened, and nothing older or mixed.
inline ::testing::AssertionResult lastOrNext(const Bytes& b, std::uint8_t base, unsigned last) {
    if (!oneGeneration(b)) return ::testing::AssertionFailure() << "torn save";
    const std::uint8_t got = b.at(0), want = std::uint8_t(base + last), next = std::uint8_t(want + 1);
    if (got == want || got == next) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "save of byte " << int(got) << ", want " << int(want) << " or " << int(next)
                                         << " (" << last << " writes done)";
}

// kill -9 at a hundred points of saves of the file "save" (`size` bytes, the
// handle kept across saves as a game keeps it): after each, the card loads,
// passes `check` and holds the last complete save, or the next one once its
// replace was done.
template <class Card>
void killSavesAHundredTimes(const fs::path& where, std::size_t size, bool (*check)(Card&)) {
    std::uint8_t base = 0;
    for (int round = 0; round < 100; ++round) {
        const unsigned last = killWriterAfter<Card>(
            where, 1000 + (round * 2654435761u) % 79000,
            [base, size, h = prism::card::FileHandle{}, found = false](Card& card, unsigned gen) mutable {
                if (!found && card.find_file("save", h) != prism::card::kCardReady) return false;
                found = true;
                const Bytes data(size, std::uint8_t(base + gen));
                return card.write_file(h, data.data(), std::uint32_t(size)) == prism::card::kCardReady;
            });
        Card card;
        ASSERT_TRUE(loadCard(card, where)) << round;
        ASSERT_TRUE(check(card)) << round;
        Bytes back;
        ASSERT_TRUE(readBack(card, "save", size, back));
        ASSERT_TRUE(lastOrNext(back, base, last)) << "round " << round;
        base = back.at(0);
    }
}

// Two running programs on one card: while a child process has the card at
// `where` loaded, a second card of the same store does not load it and
// says why; once the child is gone, it loads.
template <class Card>
void expectTheCardRefusedWhileAnotherProgramHasIt(const fs::path& where) {
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        Card mine;
        const char ok = mine.load(where) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(go[0], &c, 1);
        std::_Exit(0);
    }
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    if (ok == '1') {
        Capture log;
        Card second;
        second.set_codes("GQVE", "01");
        EXPECT_FALSE(second.load(where));
        EXPECT_NE(second.check(), prism::card::kCardReady);
        EXPECT_TRUE(log.has("is in use by another running instance of the program; it is not loaded here"));
    }
    (void)!::write(go[1], "x", 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    Card after;
    EXPECT_TRUE(after.load(where));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

}  // namespace ct
