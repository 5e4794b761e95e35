/*
 * Keeps which release of the game is running and answers questions that depend on it. Features
 * name addresses of the USA release, and translateUsAddress turns them into European ones by
 * searching a sorted table. The requirement functions return a code, 0 when nothing stands in the
 * way, and requirementText turns that code into the words for the user. All of them read s_current
 * at the time of the call, so it has to be filled in through current() before their answers mean
 * anything.
 */
#include "src/recomp/console/core/version.h"

#include <algorithm>
#include <iterator>

#include "src/recomp/console/core/log.h"

namespace recomp::ver {

namespace {

// The distance between the two addresses varies (0xE7C in the first pair, 0xB1C in the second), so
// no fixed offset can replace the table. The European column is not in order either: 0x804D86B8
// pairs with 0x804C5DA0, but the next entry, 0x804D86BC, with 0x804C5D74. A binary search
// therefore works only on the USA side.
struct AddressPair {
    u32 usa;
    u32 european;
};

// Canonical (USA) addresses used by features and their European twins, by
// ascending USA address. Produced by tools/recomp/gen_version_map.py.
constexpr AddressPair kVersionMap[] = {
    {0x8000BB98u, 0x8000CA14u}, {0x8000F374u, 0x8000FE90u}, {0x80010F20u, 0x80011B00u}, {0x80021618u, 0x800222C4u},
    {0x80021844u, 0x800224F0u}, {0x80021AF4u, 0x8002299Cu}, {0x80021DDCu, 0x80022C84u}, {0x8002C364u, 0x8002E014u},
    {0x8003E778u, 0x8003FDF8u}, {0x80043930u, 0x80044E24u}, {0x800553FCu, 0x800572E0u}, {0x80058290u, 0x8005ACD8u},
    {0x8005C9E4u, 0x8005F42Cu}, {0x8005CBBCu, 0x8005F604u}, {0x8006033Cu, 0x80063080u}, {0x80060E70u, 0x80063C50u},
    {0x800611C4u, 0x80063FA4u}, {0x800611D4u, 0x80063FB4u}, {0x80061278u, 0x80064058u}, {0x80091EF4u, 0x80094E8Cu},
    {0x80092110u, 0x800950B4u}, {0x800E9E48u, 0x800ED274u}, {0x80114E18u, 0x80118280u}, {0x801201F4u, 0x80123790u},
    {0x801202F8u, 0x80123894u}, {0x8012B6C4u, 0x8012EB40u}, {0x8012B918u, 0x8012ED94u}, {0x8012BF4Cu, 0x8012F3C8u},
    {0x8012FD14u, 0x80133190u}, {0x8012FE84u, 0x80133300u}, {0x801611CCu, 0x80164664u}, {0x80161618u, 0x80164AB0u},
    {0x8016169Cu, 0x80164B34u}, {0x80161ECCu, 0x80165364u}, {0x801620ACu, 0x80165544u}, {0x801628E4u, 0x80165D7Cu},
    {0x801796ECu, 0x8017CB84u}, {0x8017996Cu, 0x8017CE04u}, {0x80188D04u, 0x8018C1B0u}, {0x8018D6C0u, 0x80190C5Cu},
    {0x8019E620u, 0x801A1BE0u}, {0x8021DB68u, 0x80222CA0u}, {0x8021DBD8u, 0x80222D10u}, {0x802FF218u, 0x80304340u},
    {0x80300B60u, 0x80305C80u}, {0x803054A8u, 0x8030A3B0u}, {0x80306560u, 0x8030B340u}, {0x8033B590u, 0x8032C5D8u},
    {0x8033BA38u, 0x8032CA80u}, {0x8034E46Cu, 0x8033F4B4u}, {0x8036E52Cu, 0x8035F5ACu}, {0x80389B68u, 0x8037ACA0u},
    {0x803A3820u, 0x80390AF0u}, {0x803A3AE4u, 0x80390DBCu}, {0x803A3B40u, 0x80390E18u}, {0x803A3C98u, 0x80390FF8u},
    {0x803A3CA0u, 0x80391000u}, {0x803A4168u, 0x803914C8u}, {0x803A4BB0u, 0x80391F10u}, {0x803A4C80u, 0x80391FE0u},
    {0x803CE698u, 0x803BBA08u}, {0x803CE7D0u, 0x803BBB10u}, {0x803CFA50u, 0x803BCDE8u}, {0x803CFAB0u, 0x803BD058u},
    {0x803CFC0Cu, 0x803BD1B4u}, {0x803D2D40u, 0x803C0300u}, {0x803D48A0u, 0x803C1E60u}, {0x803D5CD0u, 0x803C3290u},
    {0x803D8B40u, 0x803C6100u}, {0x803D990Cu, 0x803C6ECCu}, {0x804C8898u, 0x804B5E58u}, {0x804CFF84u, 0x804BD644u},
    {0x804CFF88u, 0x804BD648u}, {0x804CFF90u, 0x804BD650u}, {0x804CFF98u, 0x804BD660u}, {0x804CFFACu, 0x804BD674u},
    {0x804CFFF0u, 0x804BD6B8u}, {0x804D0008u, 0x804BD6D0u}, {0x804D000Au, 0x804BD6D2u}, {0x804D0558u, 0x804BDC20u},
    {0x804D07C8u, 0x804BDE80u}, {0x804D07E0u, 0x804BDE98u}, {0x804D2428u, 0x804BFAE0u}, {0x804D7828u, 0x804C4EE0u},
    {0x804D783Cu, 0x804C4EF4u}, {0x804D8078u, 0x804C5738u}, {0x804D8080u, 0x804C5740u}, {0x804D8088u, 0x804C5748u},
    {0x804D80A0u, 0x804C5760u}, {0x804D80A4u, 0x804C5764u}, {0x804D80B0u, 0x804C5770u}, {0x804D80C0u, 0x804C5784u},
    {0x804D80C4u, 0x804C5788u}, {0x804D80C8u, 0x804C578Cu}, {0x804D8100u, 0x804C57C0u}, {0x804D8108u, 0x804C57C8u},
    {0x804D8158u, 0x804C5828u}, {0x804D8162u, 0x804C5832u}, {0x804D8164u, 0x804C5834u}, {0x804D8170u, 0x804C5840u},
    {0x804D8178u, 0x804C5848u}, {0x804D8180u, 0x804C5850u}, {0x804D81B4u, 0x804C5884u}, {0x804D81B6u, 0x804C5886u},
    {0x804D8230u, 0x804C5900u}, {0x804D8240u, 0x804C5910u}, {0x804D82E9u, 0x804C59B9u}, {0x804D8304u, 0x804C59D4u},
    {0x804D8380u, 0x804C5A50u}, {0x804D8434u, 0x804C5B04u}, {0x804D846Cu, 0x804C5B3Cu}, {0x804D8488u, 0x804C5B58u},
    {0x804D8490u, 0x804C5B60u}, {0x804D8492u, 0x804C5B62u}, {0x804D8496u, 0x804C5B66u}, {0x804D8498u, 0x804C5B68u},
    {0x804D84B0u, 0x804C5B7Cu}, {0x804D84CCu, 0x804C5B98u}, {0x804D851Cu, 0x804C5BECu}, {0x804D854Au, 0x804C5C1Au},
    {0x804D858Cu, 0x804C5C5Cu}, {0x804D858Eu, 0x804C5C5Eu}, {0x804D86B0u, 0x804C5D98u}, {0x804D86B8u, 0x804C5DA0u},
    {0x804D86BCu, 0x804C5D74u}, {0x804D872Cu, 0x804C5E14u}, {0x804D8750u, 0x804C5E38u}, {0x804D8C60u, 0x804C6348u},
    {0x804D8C80u, 0x804C6368u}, {0x804D8E04u, 0x804C64ECu}, {0x804D91A4u, 0x804C688Cu}, {0x804D91A8u, 0x804C6890u},
    {0x804D93B8u, 0x804C6AA8u}, {0x804D94F0u, 0x804C6BE0u}, {0x804D94F4u, 0x804C6BE4u}, {0x804D94F8u, 0x804C6BE8u},
    {0x804D9B30u, 0x804C72A8u},
};
// Ties the table to its expected length; adding or dropping a pair means changing this number as
// well.
static_assert(std::size(kVersionMap) == 137);

Version s_current;

}  // namespace

// Hands out the state itself, not a copy, so a change made through it shows in the next call of
// every function below.
Version& current() { return s_current; }

// Any release other than Europe gets the USA text, here and in regionName.
const char* gameId(Release r) { return r == Release::Europe ? "GQVP01" : "GQVE01"; }
const char* regionName(Release r) { return r == Release::Europe ? "PAL" : "USA"; }

// Returns the address unchanged unless the European release is running. Only exact matches count:
// an address inside a listed function or object is not derived from its start. An unknown address
// is logged and gives 0, which callers must check before using it as a pointer.
u32 translateUsAddress(u32 usa) {
    if (s_current.release != Release::Europe) return usa;
    const AddressPair* end = std::end(kVersionMap);
    const AddressPair* it =
        std::lower_bound(std::begin(kVersionMap), end, usa, [](const AddressPair& p, u32 a) { return p.usa < a; });
    if (it != end && it->usa == usa) return it->european;
    logf("[ver] no European address for USA %08X: re-run tools/recomp/gen_version_map.py", usa);
    return 0;
}

// On the USA release the answer is never 0: code 1 says to switch to the European version when it
// is ready, and code 3 asks for its disc first.
int europeanVersionRequirement() {
    if (s_current.release == Release::Europe) return 0;
    return s_current.europeanReady ? 1 : 3;
}

// Data of the other release is enough here, so crossDataReady clears the requirement without a
// switch of version.
int europeanDataRequirement() { return (s_current.release == Release::Europe || s_current.crossDataReady) ? 0 : 3; }

// The mirror case of europeanDataRequirement, with code 2 for the USA disc.
int usaDataRequirement() { return (s_current.release == Release::Usa || s_current.crossDataReady) ? 0 : 2; }

// Code 1 names the release that is not running, so its text depends on s_current as well as on the
// code. Code 0 and unknown codes give an empty text, never null, so the result can be printed
// without a test.
const char* requirementText(int code) {
    switch (code) {
        case 1:
            return s_current.release == Release::Europe ? "applies when playing the USA version"
                                                        : "applies when playing the European version";
        case 2:
            return "needs the USA disc: F1 > Game > Add or change discs";
        case 3:
            return "needs the European disc: F1 > Game > Add or change discs";
        case 4:
            return "not available on the European version yet; play the USA version";
        default:
            return "";
    }
}

bool isEuropean() { return current().release == Release::Europe; }

}  // namespace recomp::ver
