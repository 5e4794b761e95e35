#pragma once
// The row of character-pack buttons the start screen's "Your character"
// row and the online lobby draw.
namespace port::characterPacks {

// One button a pack (180 x 34 at scale 1) on one line, the selected one in
// the selection colour and without effect; true when a click changed the
// selection. Labels end in "###character <id>" for click scripts.
bool drawPicker(float scale);

}  // namespace port::characterPacks
