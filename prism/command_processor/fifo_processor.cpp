/*
 * Connects the command processor to the GX FIFO and disconnects it in reverse order, so the host
 * command check is set whenever a processor is installed.
 */
#include "prism/command_processor/fifo_processor.h"

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/fifo.h"

namespace prism::command_processor {

void install_command_processor() {
    set_host_command_check(&gx::fifo::take_host_command);
    gx::fifo::set_processor({&process, &reset_recorded_viewport});
}

void uninstall_command_processor() {
    gx::fifo::set_processor({});
    set_host_command_check(nullptr);
}

}  // namespace prism::command_processor
