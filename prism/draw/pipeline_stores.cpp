#include "prism/draw/pipeline_stores.h"

#include <cstring>

#include "prism/draw/pipeline_variants.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/variants.h"
#include "prism/gx/extension.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"
#include "prism/pipeline/precache_list.h"
#include "prism/pipeline/quarantine.h"
#include "prism/store/blob_cache.h"

namespace prism::gfx {
namespace {

void start_stores() {
    open_crash_journal();
    reset_pipeline_db();
    uint32_t loaded = 0;
    if (open_pipeline_cache_db()) {
        prune_pipeline_cache();
        if (!pipeline_db_disabled()) loaded += load_clear_configs();
        if (!pipeline_db_disabled()) loaded += load_gx_configs();
    }
    forget_pipeline_settings();
    const bool open = pipeline_db_open() && !pipeline_db_disabled();
    want_blob_cache_prune(loaded > 0 && open);
    if (open) start_pipeline_db_writer();
}

void stop_stores() {
    enhanced::join_prewarm();
    enhanced::release_fx_resources();
    stop_pipeline_db_writer();
    close_pipeline_cache_db();
    clear_bad_list();
    forget_pipeline_settings();
    want_blob_cache_prune(false);
    flush_crash_journal();
}

void queue_upsert(const ConfigUpsert& row) {
    PipelineDbRequest r;
    r.op = PipelineDbRequest::kUpsert;
    r.type = static_cast<uint8_t>(row.entry.type);
    r.hash = row.config_hash;
    r.first_frame_used = row.entry.first_frame;
    const auto put = [&](const auto& config) {
        const auto* p = reinterpret_cast<const uint8_t*>(&config);
        r.config.assign(p, p + sizeof config);
        std::memcpy(&r.config_version, p, 4);
    };
    if (row.entry.config.index() == 0) put(std::get<0>(row.entry.config));
    else put(std::get<1>(row.entry.config));
    queue_pipeline_db_request(std::move(r));
}

void fill_status(PipelineCacheStatus& st) {
    st.precache_count = precache_list_total();
    const gpu::cache::Stats b = gpu::cache::get_stats();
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
    const JournalReport j = journal_report();
    st.previous_run = static_cast<uint32_t>(j.previous_run);
    st.caches_cleared = j.caches_cleared ? 1 : 0;
}

}  // namespace

void install_pipeline_stores() {
    PipelineStoreHooks hooks;
    hooks.on_start = start_stores;
    hooks.on_shutdown = stop_stores;
    hooks.queue_db_request = queue_upsert;
    hooks.wrap_build = build_with_quarantine;
    hooks.on_begin_frame = [] {
        advance_journal_phase();
        check_pipeline_settings();
    };
    hooks.prune_blob_cache = [] { gpu::cache::prune(); };
    hooks.on_new_gx_config = [](const prism::gx::PipelineConfig& config, const RenderTargetLayout&) {
        queue_gx_variants(config, prism_get_accuracy_flags(), enhanced::variant_mask(), nullptr);
    };
    hooks.fill_status = fill_status;
    set_pipeline_store_hooks(std::move(hooks));
}

void uninstall_pipeline_stores() { set_pipeline_store_hooks({}); }

}  // namespace prism::gfx
