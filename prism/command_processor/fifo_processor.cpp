#include "prism/command_processor/fifo_processor.h"

#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/fifo.h"

namespace prism::gx::fifo {

void install_command_processor() {
    set_host_command_check(&take_host_command);
    set_processor({&process, &reset_recorded_viewport});
}

void uninstall_command_processor() {
    set_processor({});
    set_host_command_check(nullptr);
}

}  // namespace prism::gx::fifo
