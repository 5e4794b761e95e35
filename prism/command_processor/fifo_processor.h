#pragma once
// Hooks the command processor to the GX FIFO: published ranges are decoded
// by fifo::process, and the end of a frame forgets the viewport and scissor
// last recorded, so the next frame's first pass records its own.
namespace prism::gx::fifo {

void install_command_processor();
void uninstall_command_processor();

}  // namespace prism::gx::fifo
