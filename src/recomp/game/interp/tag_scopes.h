#pragma once
// The draw hooks' brackets around a game routine's body: each opens its
// tagging on construction and closes it when the body returns or throws.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/textbox.h"

namespace recomp::interp {

// A tag scope of that kind (a DrawCategory) for the body.
struct ScopedTag {
    ScopedTag(u8 kind, u32 object, u32 type, u32 extra) { pushTagScope(kind, object, type, extra); }
    ~ScopedTag() { popTagScope(); }
    ScopedTag(const ScopedTag&) = delete;
    ScopedTag& operator=(const ScopedTag&) = delete;
};

// A pair of tagging calls around the body.
template <void (*kEnter)(), auto kLeave>
struct TagBracket {
    TagBracket() { kEnter(); }
    ~TagBracket() { kLeave(); }
    TagBracket(const TagBracket&) = delete;
    TagBracket& operator=(const TagBracket&) = delete;
};
using UntaggedScope = TagBracket<&enterUntaggedScope, &leaveUntaggedScope>;

// The tag log's begin and end lines around the body.
struct TagLogMarks {
    const char* end;
    TagLogMarks(const char* begin, const char* endText) : end(endText) { tagLogMark(begin); }
    ~TagLogMarks() { tagLogMark(end); }
    TagLogMarks(const TagLogMarks&) = delete;
    TagLogMarks& operator=(const TagLogMarks&) = delete;
};

// How the interpolation captures a HUD element: with text boxes locked, as
// untagged (never blended); in automatic mode while capturing, as one text
// group. `whileTextbox`: locked only while a text box shows.
struct TextBracket {
    enum { kNone, kUntagged, kGroup } kind = kNone;
    TextBracket(s32 key, bool resume, bool whileTextbox) {
        const int mode = textboxLockMode();
        const bool isCapturing = capturing();
        if (mode == 1 && (!whileTextbox || (isCapturing && textboxActive()))) {
            enterUntaggedScope();
            kind = kUntagged;
        } else if (mode == 2 && isCapturing) {
            if (resume) resumeTextGroup(key);
            else beginTextGroup(key, 0);
            kind = kGroup;
        }
    }
    ~TextBracket() {
        if (kind == kUntagged) leaveUntaggedScope();
        else if (kind == kGroup) endTextGroup();
    }
    TextBracket(const TextBracket&) = delete;
    TextBracket& operator=(const TextBracket&) = delete;
};

}  // namespace recomp::interp
