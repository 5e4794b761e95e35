#pragma once
// Steps the raw-image and GCI-folder tests share, for either card store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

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

// A child loads the card at `where` and calls write(card, generation) for
// generations 1, 2, ... until it is killed `delayUs` later (exit 2: no card,
// 3: write returned false).
template <class Card, class Write>
void killWriterAfter(const fs::path& where, useconds_t delayUs, Write write) {
    const pid_t pid = fork();
    if (pid == 0) {
        Card card;
        if (!loadCard(card, where)) _exit(2);
        for (unsigned gen = 1;; ++gen)
            if (!write(card, gen)) _exit(3);
    }
    usleep(delayUs);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A save written whole by one generation: every byte the same.
inline bool oneGeneration(const Bytes& b) {
    return std::count(b.begin(), b.end(), b.at(0)) == std::ptrdiff_t(b.size());
}

}  // namespace ct
