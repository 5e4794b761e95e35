/*
 * Converts sections of the settings into the records the game's features read, driven by constexpr
 * tables of member-pointer pairs. load walks a table from section to record, and store walks the
 * same table the other way, so a plain option needs one pair and no copying code of its own. The
 * silly player's pieces stand outside the tables and are copied by index through two parallel
 * arrays.
 */
#include "port/app/feature_settings.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>

namespace port {

namespace {

// A member of a feature's record and the settings member it is read from.
template <class Record, class T, class Section, class U>
struct Pair {
    // T and U may differ; the copy then relies on an implicit conversion, and on one in each
    // direction where store uses the table too.
    T Record::*record;
    U Section::*section;
};
// Deduces the four types from the two member pointers, so the tables need not spell them out.
template <class Record, class T, class Section, class U>
constexpr Pair<Record, T, Section, U> pair(T Record::*record, U Section::*section) {
    return {record, section};
}

// A feature's record from its section, member by member as the table pairs them.
template <class Record, class Section, class... P>
Record load(const Section& from, const std::tuple<P...>& table) {
    // A record member that no pair names is left as default initialisation makes it and never
    // follows the settings, so a new member needs a pair as well.
    Record to;
    // apply spreads the table into p, and the fold over the comma does one assignment per pair,
    // left to right. The damageScale pair, for instance, becomes to.damageScale =
    // from.damage_scale.
    std::apply([&](const auto&... p) { ((to.*p.record = from.*p.section), ...); }, table);
    return to;
}
template <class Record, class Section, class... P>
void store(const Record& from, Section& to, const std::tuple<P...>& table) {
    // The same walk with the sides exchanged; section members that no pair names keep their
    // values.
    std::apply([&](const auto&... p) { ((to.*p.section = from.*p.record), ...); }, table);
}

using Gameplay = recomp::gameplay::GameplayOptions;
using GameplaySection = Settings::gameplay_t;
// Members are matched by these pointers, not by name: darknessEverywhere reads
// pal_darkness_everywhere. Two members of one type paired crosswise would still compile.
constexpr auto kGameplay =
    std::make_tuple(pair(&Gameplay::darknessEverywhere, &GameplaySection::pal_darkness_everywhere),
                    pair(&Gameplay::ambientScale, &GameplaySection::ambient_scale),
                    pair(&Gameplay::damageScale, &GameplaySection::damage_scale),
                    pair(&Gameplay::healthScale, &GameplaySection::health_scale),
                    pair(&Gameplay::ghostHealthScale, &GameplaySection::ghost_health_scale),
                    pair(&Gameplay::noHeartDrops, &GameplaySection::no_heart_drops),
                    pair(&Gameplay::vacuumStrength, &GameplaySection::vacuum_strength),
                    pair(&Gameplay::alwaysRide, &GameplaySection::always_ride),
                    pair(&Gameplay::mirrorWorld, &GameplaySection::mirror_world));

using States = recomp::states::StateSettings;
using StatesSection = Settings::unused2_t;
// Takes only part of the unused2 section; pink_mice, blue_hoodlings and ending_pictures, for
// example, are read straight from the settings where they are handed over.
constexpr auto kStates = std::make_tuple(
    pair(&States::poison, &StatesSection::poison_state), pair(&States::poisonDamage, &StatesSection::poison_damage),
    pair(&States::poisonSeconds, &StatesSection::poison_seconds), pair(&States::crawlFear, &StatesSection::crawl_fear),
    pair(&States::overheat, &StatesSection::overheat),
    pair(&States::overheatFillSeconds, &StatesSection::overheat_fill_seconds),
    pair(&States::overheatCoolSeconds, &StatesSection::overheat_cool_seconds),
    pair(&States::overheatBlowCool, &StatesSection::overheat_blow_cool),
    pair(&States::overheatDamage, &StatesSection::overheat_damage));

using World = recomp::silly::WorldSettings;
using WorldSection = Settings::silly_world_t;
constexpr auto kWorld = std::make_tuple(
    pair(&World::ghostSize, &WorldSection::ghost_size),
    pair(&World::ghostSizeTargets, &WorldSection::ghost_size_targets),
    pair(&World::ghostColourShuffle, &WorldSection::ghost_color_shuffle), pair(&World::disco, &WorldSection::disco),
    pair(&World::discoSpeed, &WorldSection::disco_speed), pair(&World::voicePitch, &WorldSection::ollo_voice_pitch),
    pair(&World::moonGravity, &WorldSection::moon_gravity),
    pair(&World::moonGravityScale, &WorldSection::moon_gravity_scale),
    pair(&World::confettiCoins, &WorldSection::confetti_coins));

// The player's scalars; its pieces (cap, shirt, overalls, shoes, tank) are
// arrays in the record and members of their own in the section.
using Player = recomp::silly::PlayerSettings;
using PlayerSection = Settings::silly_ollo_t;
// Used both by sillyPlayer and by storeSillyPlayer, so a pair added here is loaded and written
// back alike.
constexpr auto kPlayer = std::make_tuple(
    pair(&Player::headScale, &PlayerSection::head_scale), pair(&Player::bodyScale, &PlayerSection::body_scale),
    pair(&Player::wobble, &PlayerSection::wobble), pair(&Player::wobbleStrength, &PlayerSection::wobble_strength),
    pair(&Player::paper, &PlayerSection::paper));
// An index means the same piece here, in kPieceColour and in the record's pieceOn and pieceColour:
// 0 hat, 1 shirt, 2 overalls, 3 shoes, 4 hoovrix. Reordering one list alone would give a piece the
// colour of another.
constexpr bool PlayerSection::*kPieceOn[] = {&PlayerSection::hat_color_on, &PlayerSection::shirt_color_on,
                                             &PlayerSection::overalls_color_on, &PlayerSection::shoes_color_on,
                                             &PlayerSection::hoovrix_color_on};
constexpr std::uint32_t PlayerSection::*kPieceColour[] = {&PlayerSection::hat_color, &PlayerSection::shirt_color,
                                                          &PlayerSection::overalls_color, &PlayerSection::shoes_color,
                                                          &PlayerSection::hoovrix_color};
// Stops the build when a piece is added in one place only. It compares the counts, not the order.
static_assert(std::size(kPieceOn) == recomp::silly::kPieceCount && std::size(kPieceColour) == std::size(kPieceOn));

}  // namespace

recomp::gameplay::GameplayOptions gameplayOptions(const Settings::gameplay_t& from) {
    return load<Gameplay>(from, kGameplay);
}

recomp::states::StateSettings stateSettings(const Settings::unused2_t& from) { return load<States>(from, kStates); }

recomp::silly::WorldSettings sillyWorld(const Settings::silly_world_t& from) { return load<World>(from, kWorld); }

recomp::silly::PlayerSettings sillyPlayer(const Settings::silly_ollo_t& from) {
    Player to = load<Player>(from, kPlayer);
    // With k = 1, pieceOn[1] takes shirt_color_on and pieceColour[1] takes shirt_color.
    for (std::size_t k = 0; k < std::size(kPieceOn); ++k) {
        to.pieceOn[k] = from.*kPieceOn[k];
        to.pieceColour[k] = from.*kPieceColour[k];
    }
    return to;
}

// The inverse of sillyPlayer. It changes only the given section in memory; saving the file is left
// to the caller.
void storeSillyPlayer(const recomp::silly::PlayerSettings& from, Settings::silly_ollo_t& to) {
    store(from, to, kPlayer);
    for (std::size_t k = 0; k < std::size(kPieceOn); ++k) {
        to.*kPieceOn[k] = from.pieceOn[k];
        to.*kPieceColour[k] = from.pieceColour[k];
    }
}

}  // namespace port
