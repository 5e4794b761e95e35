/*
 * Guards one shared Settings with a mutex and passes it by copy, so readers never see a
 * half-written update.
 */
#include "src/recomp/console/audio/dsp/audio_settings.h"

#include <mutex>

namespace recomp::audio {
namespace {
std::mutex g_lock;
Settings g_settings;
}  // namespace

Settings settings() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_settings;
}

void setSettings(const Settings& s) {
    std::lock_guard<std::mutex> l(g_lock);
    g_settings = s;
}

}  // namespace recomp::audio
