#pragma once
// The end of the game's 3D scene (extension command 0x0054) on the FIFO
// thread: the scene is counted and logged, and while the realistic
// flashlight is on the scene's flashlight is chosen. The effects the scene
// end queues (bloom, scattering, composite) are made by the passes, which
// plan them from here.
namespace prism::gfx::enhanced {

void scene_end();

}  // namespace prism::gfx::enhanced
