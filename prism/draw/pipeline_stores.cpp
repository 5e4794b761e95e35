/*
 * Fills the table of hooks through which the pipeline cache drives its persistent stores at start,
 * at each frame, around builds, for status and at shutdown. Starting opens the journal and the
 * database and loads the stored configurations, but rebuilds nothing itself: it forgets the last
 * settings, so the first frame's check does the rebuild. Stopping runs the other way, ending
 * whatever still uses a store before that store is closed.
 */
#include "prism/draw/pipeline_stores.h"

#include <cstring>

#include "prism/draw/pipeline_variants.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/gpu_timing.h"
#include "prism/enhanced/variants.h"
#include "prism/gx/extension.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"
#include "prism/pipeline/precache_list.h"
#include "prism/pipeline/quarantine.h"
#include "prism/store/blob_cache.h"

namespace prism::draw {
namespace {

void start_stores() {
    pipeline::open_crash_journal();
    pipeline::reset_pipeline_db();
    uint32_t loaded = 0;
    // If the database does not open, loaded stays 0, so neither the prune request nor the writer
    // follows; the rest of the start still runs.
    if (pipeline::open_pipeline_cache_db()) {
        pipeline::prune_pipeline_cache();
        if (!pipeline::pipeline_db_disabled()) loaded += pipeline::load_clear_configs();
        // The disabled state is read again here, so a database that went out of use during the
        // first load is not read further.
        if (!pipeline::pipeline_db_disabled()) loaded += pipeline::load_gx_configs();
    }
    forget_pipeline_settings();
    const bool open = pipeline::pipeline_db_open() && !pipeline::pipeline_db_disabled();
    // Opening alone is not enough: with 0 configurations loaded, or the database disabled by now,
    // any earlier prune request is withdrawn.
    want_blob_cache_prune(loaded > 0 && open);
    if (open) pipeline::start_pipeline_db_writer();
}

void stop_stores() {
    // Joined before the resources below are released, so the prewarm cannot outlive them.
    enhanced::join_prewarm();
    enhanced::release_fx_resources();
    enhanced::release_gpu_timing();
    // The writer has to end before the database it writes to is closed.
    pipeline::stop_pipeline_db_writer();
    pipeline::close_pipeline_cache_db();
    pipeline::clear_bad_list();
    forget_pipeline_settings();
    want_blob_cache_prune(false);
    pipeline::flush_crash_journal();
}

void fill_status(pipeline::PipelineCacheStatus& st) {
    st.precache_count = pipeline::precache_list_total();
    const store::blob_cache::Stats b = store::blob_cache::get_stats();
    st.blob_cache.loaded = b.loaded;
    st.blob_cache.missed = b.missed;
    st.blob_cache.stored = b.stored;
    st.blob_cache.unusable = b.disabled ? 1 : 0;
    st.blob_cache.rows_at_open = b.rows_at_open;
    st.blob_cache.session = b.session;
    st.blob_cache.load_ns = b.load_ns;
    st.blob_cache.store_ns = b.store_ns;
    st.rebuilds = pipeline_rebuilds();
    st.prewarm_pending = pipeline_prewarm_pending() ? 1 : 0;
    const pipeline::JournalReport j = pipeline::journal_report();
    st.previous_run = static_cast<uint32_t>(j.previous_run);
    st.caches_cleared = j.caches_cleared ? 1 : 0;
}

}  // namespace

void install_pipeline_stores() {
    pipeline::PipelineStoreHooks hooks;
    hooks.on_start = start_stores;
    hooks.on_shutdown = stop_stores;
    hooks.queue_db_request = pipeline::queue_config_write;
    hooks.wrap_build = pipeline::build_with_quarantine;
    // The journal phase moves on before the settings check, so a rebuild started by that check
    // already runs in the new phase.
    hooks.on_begin_frame = [] {
        pipeline::advance_journal_phase();
        check_pipeline_settings();
    };
    hooks.prune_blob_cache = [] { store::blob_cache::prune(); };
    hooks.fill_status = fill_status;
    pipeline::set_pipeline_store_hooks(std::move(hooks));
    set_new_config_prewarm(true);
}

void uninstall_pipeline_stores() {
    set_new_config_prewarm(false);
    // An empty table removes every hook, stop_stores included, so this must come after the cache's
    // shutdown, as uninstall_pipeline_runtime does it.
    pipeline::set_pipeline_store_hooks({});
}

}  // namespace prism::draw
