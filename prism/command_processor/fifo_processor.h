#pragma once
// Hooks the command processor to the GX FIFO: published ranges are decoded
// by command_processor::process, and the end of a frame forgets the viewport and scissor
// last recorded, so the next frame's first pass records its own.
namespace prism::command_processor {

void install_command_processor();
void uninstall_command_processor();

}  // namespace prism::command_processor
