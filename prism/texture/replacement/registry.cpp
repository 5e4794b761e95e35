// The registry of replacement files: the folder walk and its precedence,
// the lookups with their fallbacks, the resolved textures with their
// resident budget, and unregistration.
#include <algorithm>
#include <system_error>

#include "prism/draw/texture_cache.h"
#include "prism/platform/file_io.h"
#include "prism/texture/replacement/registry_internal.h"
#include "prism/texture/texture_format.h"

namespace prism::texture::replacement {

namespace fs = std::filesystem;
using namespace detail;

// A RuntimeKey keeps the hash of its own type. An address is multiplied by an odd constant, which
// maps distinct 64-bit addresses to distinct products before the cast to size_t.
size_t RegistryKeyHash::operator()(const RegistryKey& k) const {
    if (const RuntimeKey* r = std::get_if<RuntimeKey>(&k.value)) return RuntimeKeyHash{}(*r);
    return size_t(std::get<uint64_t>(k.value) * 0xC2B2AE3D27D4EB4Full);
}

namespace detail {

// Built on the first call and shared by all callers. The static's initialisation is thread-safe,
// but access to its members still needs Registry::mutex, apart from the atomics.
Registry& registry() {
    static Registry r;
    return r;
}

// The result points into the key's vector, so it holds only while the mutex is held and until the
// next push_back or erase on that list.
Registration* find_registration(Registry& r, const RegistryKey& key, uint64_t id) {
    auto it = r.entries.find(key);
    if (it == r.entries.end()) return nullptr;
    for (Registration& reg : it->second)
        if (reg.id == id) return &reg;
    return nullptr;
}

// Highest priority wins, and on equal priority the later sequence. With (priority 5, sequence 1),
// (5, 4) and (2, 9) the second wins: 9 is the newest, but its priority is lower. Null when the key
// has no registrations.
const Registration* winner_of(Registry& r, const RegistryKey& key) {
    auto it = r.entries.find(key);
    if (it == r.entries.end() || it->second.empty()) return nullptr;
    const Registration* best = &it->second.front();
    for (const Registration& reg : it->second)
        if (reg.priority > best->priority || (reg.priority == best->priority && reg.sequence > best->sequence))
            best = &reg;
    return best;
}

bool is_winner(Registry& r, const RegistryKey& key, uint64_t id) {
    const Registration* w = winner_of(r, key);
    return w && w->id == id;
}

namespace {

// Keeps resolved, recency and resident_bytes in step, and does nothing for a key without a
// resolved texture. The list node goes first because its iterator is stored in the map entry that
// is erased last.
void drop_resolved(Registry& r, const RegistryKey& key) {
    auto it = r.resolved.find(key);
    if (it == r.resolved.end()) return;
    r.resident_bytes -= it->second.bytes;
    r.recency.erase(it->second.recency);
    r.resolved.erase(it);
}

}  // namespace

// Stores a texture as the key's resolved one, replacing any earlier entry, then evicts from the
// least recently used end until the total fits the budget. A null texture is stored too and counts
// as 0 bytes.
void publish_resolved(Registry& r, const RegistryKey& key, texture::TextureHandle texture, uint64_t id, bool final) {
    drop_resolved(r, key);
    // Measured before the handle is moved into the entry below.
    const uint64_t bytes = texture ? texture::texture_data_size(texture->format, texture->size.width,
                                                                texture->size.height, texture->mip_count)
                                   : 0;
    r.recency.push_front(key);
    r.resolved[key] = Resolved{std::move(texture), id, bytes, r.recency.begin(), final};
    r.resident_bytes += bytes;
    // With a budget of 100, 90 resident and a new texture of 30, the total is 120; dropping a last
    // entry of 40 leaves 80 and ends the loop. The new entry sits at the front, so it goes last,
    // but it goes too if it exceeds the budget alone.
    while (r.resident_bytes > r.budget && !r.recency.empty()) {
        // Copied, not referenced: drop_resolved erases the list node this key lives in.
        const RegistryKey victim = r.recency.back();
        const auto v = r.resolved.find(victim);
        if (v == r.resolved.end()) {
            r.recency.pop_back();
            continue;
        }
        // Read before the drop, which destroys the entry. Ids start at 1, so 0 means there is
        // nothing to evict from the draw cache.
        const uint64_t victim_id = v->second.id;
        drop_resolved(r, victim);
        if (victim_id) {
            draw::evict_textures_by_hash(victim_id);
            draw::bump_texture_generation();
        }
    }
}

// Expects the mutex to be held. Queued loads are removed first because their ids are read from
// entries. next_id and next_sequence keep running, so an id handed out earlier is not given to a
// new registration.
void clear_registry(Registry& r) {
    for (auto& [key, list] : r.entries)
        for (const Registration& reg : list) remove_queued_loads(reg.id);
    r.entries.clear();
    r.resolved.clear();
    r.recency.clear();
    r.failed.clear();
    r.reported.clear();
    r.active_count = 0;
    r.address_count = 0;
    r.resident_bytes = 0;
    draw::request_texture_cache_flush();
}

}  // namespace detail

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// ASCII case-insensitive order, shorter first on a common prefix.
int compare_ignoring_case(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = lower(a[i]), y = lower(b[i]);
        // Compared as unsigned so that UTF-8 bytes above 0x7F sort after ASCII whether or not char
        // is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool same_ignoring_case(const std::string& a, const std::string& b) { return compare_ignoring_case(a, b) == 0; }

// Component by component: case-insensitively, then by bytes; a prefix first.
bool sorts_before(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int c = compare_ignoring_case(a[i], b[i]);
        // The byte comparison breaks ties between names that differ only in case: "A.png" comes
        // before "a.png". Without it their order, and so which duplicate is registered, could
        // depend on the directory listing.
        if (c == 0) c = a[i].compare(b[i]);
        if (c != 0) return c < 0;
    }
    return a.size() < b.size();
}

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const fs::path& c : p) out.push_back(platform::io::path_to_utf8(c));
    return out;
}

bool has_extension(const std::string& name, const char* ext) {
    const size_t n = std::char_traits<char>::length(ext);
    return name.size() >= n && same_ignoring_case(name.substr(name.size() - n), ext);
}

// "_mip" and one or more digits at the end of the stem: an extra level of
// another file.
bool is_mip_file(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9')
        ++digits;
    // For "rock_mip1.dds" the stem is "rock_mip1" with one digit; the four characters before it
    // are "_mip", so it matches. "rock_mip.dds" has no digit and counts as a file of its own.
    return digits > 0 && stem.size() >= digits + 4 && stem.compare(stem.size() - digits - 4, 4, "_mip") == 0;
}

// Matching whole components keeps "dumps2/x" from counting as inside "dumps", which a string
// prefix would allow. The folder itself counts as inside; an empty folder contains nothing, as
// otherwise it would match every path.
bool inside(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
    if (folder.empty() || path.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (!same_ignoring_case(path[i], folder[i])) return false;
    return true;
}

// Normalises by text alone, so it also works for a path that does not exist and leaves symbolic
// links unresolved. If no absolute path can be made, the given one is normalised.
fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

struct Walk {
    fs::path real_root;              // canonical, for file links
    std::vector<std::string> dumps;  // components of the dumps folder
    std::unordered_set<std::string> visited;
    std::vector<fs::path> found;
};

void warn_entry(const fs::path& p, const std::error_code& ec) {
    log_report(kLog, kLogWarning, "texture_replacement: skipped {}: {}", platform::io::path_to_utf8(p), ec.message());
}

// `path` is the entry as found, `real` its link target, or the same path for a plain file. Both
// are tested against the dumps folder, so a dumped texture is not picked up as a replacement
// through a link either.
void consider_file(Walk& w, const fs::path& path, const fs::path& real) {
    const std::string name = platform::io::path_to_utf8(path.filename());
    if (!has_extension(name, ".dds") && !has_extension(name, ".png")) return;
    if (is_mip_file(name)) return;
    if (inside(components(absolute_normal(real)), w.dumps) || inside(components(absolute_normal(path)), w.dumps))
        return;
    w.found.push_back(path);
}

// Directory links are not followed and every folder is entered once, so a
// link or a bind mount cannot make the walk loop or leave the folder; a
// file link counts when its target lies inside the folder. An entry whose
// status cannot be read is skipped with a line.
void walk(Walk& w, const fs::path& dir, int depth) {
    std::error_code ec;
    const fs::path real = fs::canonical(dir, ec);
    if (ec) return;
    // Keyed by the canonical path, so a folder reached under a second name is recognised and not
    // entered again.
    if (!w.visited.insert(platform::io::path_to_utf8(real)).second) return;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;  // a folder that cannot be entered
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        std::error_code sec;
        // Looks at the entry itself, not at a link's target; a link to a directory therefore lands
        // in the link branch and is rejected there as not a regular file.
        const fs::file_status own = fs::symlink_status(p, sec);
        if (sec) {
            // An entry that disappeared after it was listed is passed over without a warning.
            if (sec != std::errc::no_such_file_or_directory) warn_entry(p, sec);
            continue;
        }
        if (fs::is_symlink(own)) {
            const fs::file_status target = fs::status(p, sec);
            if (sec) {
                if (sec != std::errc::no_such_file_or_directory) warn_entry(p, sec);
                continue;
            }
            if (!fs::is_regular_file(target)) continue;
            const fs::path to = fs::canonical(p, sec);
            if (sec) {
                warn_entry(p, sec);
                continue;
            }
            // Both sides are canonical here; comparing against the path as the caller gave it
            // would reject valid targets when that path itself contains a link.
            if (!inside(components(to), components(w.real_root))) continue;
            // The link's own path is recorded, so its name and place in the folder decide the key
            // and the order, not those of the target.
            consider_file(w, p, to);
        } else if (fs::is_directory(own)) {
            if (depth < kMaxFolderDepth) walk(w, p, depth + 1);
        } else if (fs::is_regular_file(own)) {
            consider_file(w, p, p);
        }
    }
}

// Tries the exact key, then the same texture with any palette, then any texture with the same
// palette. For texture T and palette P that is (T, P), (T, kAnyPalette), (kAnyTexture, P); without
// a palette the middle step is skipped. The key returned is the one registered, so all textures
// matching a wildcard share one resolved entry.
std::optional<RegistryKey> lookup_key(Registry& r, const RuntimeKey& key) {
    auto known = [&r](const RuntimeKey& k) {
        auto it = r.entries.find(RegistryKey{k});
        return it != r.entries.end() && !it->second.empty();
    };
    if (known(key)) return RegistryKey{key};
    if (key.has_tlut) {
        RuntimeKey any = key;
        any.tlut_hash = kAnyPalette;
        if (known(any)) return RegistryKey{any};
    }
    RuntimeKey any = key;
    any.tex_hash = kAnyTexture;
    if (known(any)) return RegistryKey{any};
    return std::nullopt;
}

// Registry mutex held.
ReplacementResult resolve_registration(Registry& r, const RegistryKey& key) {
    // The registration lives in the non-const registry, so removing const is valid; it is needed
    // for the preview reset below.
    Registration& w = const_cast<Registration&>(*winner_of(r, key));
    auto it = r.resolved.find(key);
    // An entry made for another registration of this key does not count, and is dropped below.
    if (it != r.resolved.end() && it->second.id == w.id) {
        // Splicing moves the node to the front without invalidating the iterator stored in the
        // entry.
        r.recency.splice(r.recency.begin(), r.recency, it->second.recency);
        if (!it->second.final && !r.failed.count(w.id)) queue_full_load(w, key);
        return ReplacementResult{it->second.texture, w.id};
    }
    drop_resolved(r, key);
    texture::TextureHandle preview;
    if (w.preview) {
        if (format_usable(w.preview->format) &&
            check_block_alignment(w.label, w.preview->format, w.preview->width, w.preview->height)) {
            preview = create_replacement_texture(w.label, w.id, *w.preview);
            if (preview) {
                // An incomplete preview is published as not final, so it can be drawn while later
                // lookups go on asking for the full load.
                publish_resolved(r, key, preview, w.id, w.preview_complete);
                if (w.preview_complete) return ReplacementResult{preview, w.id};
            }
        } else {
            w.preview.reset();  // said once; the full load still runs
        }
    }
    // A registration whose id is in failed is not queued again, so a lookup does not retry it.
    if (!r.failed.count(w.id)) queue_full_load(w, key);
    return ReplacementResult{preview, w.id};
}

}  // namespace

void configure_replacement(const ReplacementConfig& config) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.cache_dir = config.cache_dir;
    r.dump = config.dump;
}

fs::path dumps_folder() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.cache_dir / "texture_dumps";
}

std::vector<ReplacementHandle> register_directory(const fs::path& path, int32_t priority) {
    std::vector<ReplacementHandle> handles;
    if (path.empty()) return handles;
    if (!platform::io::create_directories(path)) return handles;
    Registry& r = registry();
    // dumps_folder locks the mutex itself, and std::mutex is not recursive, so it must be called
    // before the lock is taken. The walk below also runs without the mutex and does not hold up
    // lookups.
    const fs::path dumps = dumps_folder();
    if (r.dump && !platform::io::create_directories(dumps)) return handles;

    Walk w;
    std::error_code ec;
    w.real_root = fs::canonical(path, ec);
    if (ec) return handles;
    w.dumps = components(absolute_normal(dumps));
    walk(w, path, 0);

    struct Candidate {
        fs::path path;
        std::vector<std::string> order;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(w.found.size());
    for (fs::path& p : w.found) {
        // Taken relative to the root, and before the path is moved from on the next line.
        std::vector<std::string> order = components(p.lexically_relative(path));
        candidates.push_back({std::move(p), std::move(order)});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return sorts_before(a.order, b.order); });

    std::unordered_set<RuntimeKey, RuntimeKeyHash> seen;
    for (const Candidate& c : candidates) {
        const std::string name = platform::io::path_to_utf8(c.path.filename());
        const std::optional<RuntimeKey> key = parse_replacement_name(name);
        // Within one call the first file in sorted order claims a key: if "a" and "b" hold files
        // that parse to the same key, only the one in "a" is registered. Names that do not parse
        // are skipped.
        if (!key || !seen.insert(*key).second) continue;
        const RegistryKey rk{*key};
        // Locked per file, so lookups can run between two registrations.
        std::lock_guard lock(r.mutex);
        Registration reg;
        reg.id = r.next_id++;
        reg.priority = priority;
        // Rising across calls, so of two folders with equal priority the one registered later
        // wins.
        reg.sequence = r.next_sequence++;
        reg.label = "TextureReplacement " + name;
        reg.path = c.path;
        std::vector<Registration>& list = r.entries[rk];
        list.push_back(std::move(reg));
        r.active_count.fetch_add(1);
        queue_preview_load(list.back(), rk);
        // The new registration may now be the winner, so the next lookup has to resolve the key
        // afresh.
        drop_resolved(r, rk);
        draw::request_texture_cache_flush();
        handles.push_back(ReplacementHandle{list.back().id, rk});
    }
    log_report(kLog, kLogInfo, "Loaded {} texture replacement registrations from {}", handles.size(),
               platform::io::path_to_utf8(path));
    return handles;
}

// Unknown handles, and a handle given twice, are skipped before any counter changes, so repeating
// a call is harmless to the counts.
void unregister(const std::vector<ReplacementHandle>& handles) {
    Registry& r = registry();
    bool removed = false;
    {
        std::lock_guard lock(r.mutex);
        for (const ReplacementHandle& h : handles) {
            if (h.id == 0) continue;
            auto it = r.entries.find(h.key);
            if (it == r.entries.end()) continue;
            auto reg = std::find_if(it->second.begin(), it->second.end(),
                                    [&h](const Registration& x) { return x.id == h.id; });
            if (reg == it->second.end()) continue;
            // Queued loads, the failure mark and the resolved texture go before the registration
            // itself. If other registrations remain for the key, the next lookup resolves their
            // winner.
            remove_queued_loads(h.id);
            if (std::holds_alternative<RuntimeKey>(h.key.value)) r.active_count.fetch_sub(1);
            else r.address_count.fetch_sub(1);
            r.failed.erase(h.id);
            drop_resolved(r, h.key);
            it->second.erase(reg);
            // An emptied list is removed, so the number of entries stays the number of keys that
            // have a registration.
            if (it->second.empty()) r.entries.erase(it);
            removed = true;
        }
    }
    // One flush covers the whole batch, and it is requested after the mutex is released.
    if (removed) draw::request_texture_cache_flush();
}

// A check without the lock, ahead of the work in find_replacement. Relaxed reads suffice because
// the lookup itself is repeated under the mutex. Dumping alone also makes it true, so that missing
// keys reach the report.
bool replacement_active() {
    const Registry& r = registry();
    return r.active_count.load(std::memory_order_relaxed) != 0 || r.dump.load(std::memory_order_relaxed);
}

std::optional<ReplacementResult> find_by_handle(const command_processor::TexMapObject& object) {
    Registry& r = registry();
    // `extra` takes precedence over `image`; an address of 0 never matches.
    const uint64_t address = object.extra ? object.extra : object.image;
    if (address == 0 || r.address_count.load(std::memory_order_relaxed) == 0) return std::nullopt;
    std::lock_guard lock(r.mutex);
    const RegistryKey key{address};
    // The count read above covers all addresses and may be stale; resolve_registration needs a
    // winner for this very key.
    if (!winner_of(r, key)) return std::nullopt;
    return resolve_registration(r, key);
}

std::optional<ReplacementResult> find_replacement(const command_processor::TexMapObject& object,
                                                  const RuntimeKey& key) {
    if (!replacement_active()) return std::nullopt;
    Registry& r = registry();
    std::vector<std::string> report;
    fs::path dumps;
    {
        std::lock_guard lock(r.mutex);
        if (const std::optional<RegistryKey> found = lookup_key(r, key)) return resolve_registration(r, *found);
        if (!r.dump) return std::nullopt;
        report = missing_key_report(r, key);
        // Copied under the mutex, because cache_dir can be changed by configure_replacement.
        // dumps_folder would lock a second time here.
        dumps = r.cache_dir / "texture_dumps";
    }
    // Logged, copied and queued outside the mutex: the file is written by a
    // worker, not on this thread.
    for (const std::string& line : report) log_report(kLog, kLogWarning, "{}", line);
    // The report is empty for a key reported before, so repeated draws with the same missing
    // texture do not queue another dump.
    if (!report.empty())
        if (std::optional<DumpJob> job = make_dump(key, object, dumps)) queue_dump(std::move(*job));
    return std::nullopt;
}

RegistryStats registry_stats() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    RegistryStats s;
    s.keys = r.entries.size();
    // Two registrations for one key count as one in keys and two here.
    for (const auto& [key, list] : r.entries) s.registrations += list.size();
    s.active = r.active_count.load();
    s.resolved = r.resolved.size();
    s.resident_bytes = r.resident_bytes;
    s.failed = r.failed.size();
    s.reported = r.reported.size();
    return s;
}

// Evicts nothing by itself: a lower budget takes effect when publish_resolved next runs.
void set_resident_budget(uint64_t bytes) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.budget = bytes;
}

}  // namespace prism::texture::replacement
