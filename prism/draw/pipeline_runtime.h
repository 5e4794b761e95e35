#pragma once
// Bringing the GX pipeline runtime up and down, for the graphics start-up
// and the frame core:
//
//   install_pipeline_runtime()    after gfx::gpu::initialize and gfx::initialize:
//                                 the draw immediates, the GX pipeline layout
//                                 and texture bindings, the render-pipeline
//                                 creation in the pipeline builder, the
//                                 recording's pipeline resolver, the pass
//                                 replay's pipeline lookup and default
//                                 texture group, and the pipeline cache with
//                                 its workers and the stores that outlive a
//                                 run (pipeline_stores.h).
//   uninstall_pipeline_runtime()  before gfx::shutdown, in reverse order.
//
//   pipeline_runtime_begin_frame()  host thread, right after gfx::begin_frame
//                                   succeeded: the pipeline cache's frame
//                                   step, and, as the frame's first encoder
//                                   work, the draw words start over in their
//                                   slots (the previous frame is submitted).
//   pipeline_runtime_end_frame()    host thread, at each frame's end.
namespace prism::draw {

bool install_pipeline_runtime();
void uninstall_pipeline_runtime();
bool pipeline_runtime_installed();

void pipeline_runtime_begin_frame();
void pipeline_runtime_end_frame();

}  // namespace prism::draw
