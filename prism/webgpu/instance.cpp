/*
 * Creates a WebGPU instance from the caller's descriptor, after loading two driver libraries in
 * AddressSanitizer builds on Linux.
 */
#include "prism/webgpu/instance.h"

#if defined(__SANITIZE_ADDRESS__) && defined(__linux__)
#include <dlfcn.h>

#include <initializer_list>
#endif

namespace prism::webgpu {

WGPUInstance create_instance(const WGPUInstanceDescriptor* descriptor) {
#if defined(__SANITIZE_ADDRESS__) && defined(__linux__)
    // RTLD_NODELETE keeps each library mapped, so the handle can be dropped; a missing library
    // just gives null.
    for (const char* driver : {"libvulkan_lvp.so", "libEGL_mesa.so.0"}) (void)dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
#endif
    return wgpuCreateInstance(descriptor);
}

}  // namespace prism::webgpu
