// The flat file table: the disc's own table read through the disc reader,
// with the registered overlay files merged in.
#include <algorithm>
#include <unordered_map>

#include "prism/dvd/dvd_internal.h"

namespace prism::dvd {
namespace impl {
namespace {

// Builds the flat file table in two stages: a temporary tree of nodes, then an array in which
// parents precede their children. rebuild_fst fills the tree from the partition, insert_overlay
// grafts each registered overlay onto it, and flatten writes the result to the shared DiscState
// along with a map from entry number to array index. Entry numbers identify files across rebuilds
// of an unchanged disc, while array indices shift whenever entries are added. The overlay list,
// callbacks, path numbers and table are changed under fst_mutex, and callbacks have to be
// registered before overlay files.
struct IterateNode {
    std::string name;
    bool is_dir = false;
    int32_t entry_num = -1;
    // Byte length for a file. For a directory it first holds the end index from the disc, which
    // merging makes stale; flatten computes a new one.
    uint32_t size_or_end = 0;
    void* user = nullptr;
    bool is_overlay = false;
    std::vector<std::shared_ptr<IterateNode>> children;
};
using NodePtr = std::shared_ptr<IterateNode>;

struct OverlayFile {
    std::string path;
    void* user = nullptr;
    uint32_t size = 0;
    int32_t entry_num = -1;
    // Position in the caller's array. Skipped items are not stored, so the position in g_overlays
    // can be lower than this.
    size_t item_index = 0;
};

// Numbers of overlay paths: stable across rebuilds of the same disc, starting
// right after the disc's own entries.
struct PathMap {
    std::unordered_map<std::string, int32_t> numbers;
    uint32_t base = 0;
    int32_t next = 0;
};

PrismDvdOverlayCallbacks g_callbacks{};
bool g_callbacks_set = false;
std::vector<OverlayFile> g_overlays;
PathMap g_paths;

// Makes the key for path numbers: backslashes become slashes, ASCII capitals become lower case,
// repeated slashes collapse and a trailing one goes, so "\Dir\\A.BIN/" gives "/dir/a.bin". A lone
// "/" is kept.
std::string normalise(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (ch == '\\') ch = '/';
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        if (ch == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(ch);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Returns the number already given to this path, or hands out the next one. Numbers are not
// returned when an overlay disappears, so the same path gets its old number if it comes back.
int32_t number_for(const std::string& path) {
    const std::string key = normalise(path);
    auto it = g_paths.numbers.find(key);
    if (it != g_paths.numbers.end()) return it->second;
    const int32_t n = g_paths.next++;
    g_paths.numbers.emplace(key, n);
    return n;
}

uint32_t count_nodes(const IterateNode& n) {
    uint32_t c = 1;
    for (const NodePtr& ch : n.children) c += count_nodes(*ch);
    return c;
}

IterateNode* find_child(IterateNode& dir, const std::string& name) {
    for (const NodePtr& ch : dir.children)
        if (ch->name == name) return ch.get();
    return nullptr;
}

// Walks the path from the root, creating missing directories, then replaces or adds the file. On
// failure file.entry_num keeps the -1 set by rebuild_fst, and no directory has been created, since
// conflicts can only occur among nodes that already existed.
void insert_overlay(IterateNode& root, OverlayFile& file) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= file.path.size()) {
        size_t slash = file.path.find('/', pos);
        if (slash == std::string::npos) slash = file.path.size();
        // Empty pieces are dropped, so "/a//b" yields "a" and "b", and "/" yields nothing.
        if (slash > pos) parts.push_back(file.path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    if (parts.empty()) {
        log_report(kLog, kLogError, "Overlay file {} has an empty path!", file.path);
        return;
    }
    IterateNode* dir = &root;
    std::string dir_path;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        dir_path += "/" + parts[i];
        IterateNode* child = find_child(*dir, parts[i]);
        if (child && !child->is_dir) {
            log_report(kLog, kLogError, "Overlay file {} needs directory that's already a file!", file.path);
            return;
        }
        if (!child) {
            auto made = std::make_shared<IterateNode>();
            made->name = parts[i];
            made->is_dir = true;
            made->entry_num = number_for(dir_path);
            child = made.get();
            dir->children.push_back(std::move(made));
        }
        dir = child;
    }
    const std::string& leaf = parts.back();
    if (IterateNode* existing = find_child(*dir, leaf)) {
        if (existing->is_dir) {
            log_report(kLog, kLogError, "Overlay file {} overlaps directory with same name!", file.path);
            return;
        }
        // The replaced file keeps its entry number, so a number looked up earlier now leads to the
        // overlay. If two overlays name the same path, the later one wins and both report that
        // number.
        existing->user = file.user;
        existing->size_or_end = file.size;
        existing->is_overlay = true;
        file.entry_num = existing->entry_num;
        return;
    }
    auto node = std::make_shared<IterateNode>();
    node->name = leaf;
    node->entry_num = number_for(dir_path + "/" + leaf);
    node->user = file.user;
    node->size_or_end = file.size;
    node->is_overlay = true;
    file.entry_num = node->entry_num;
    dir->children.push_back(std::move(node));
}

// Appends the node and its descendants in depth-first order. A directory holding a and b, followed
// by a file e, gives root 0, directory 1, a 2, b 3, e 4; the directory's end is then 4 and the
// root's is 5.
void flatten(DiscState& s, IterateNode& node, uint32_t parent) {
    if (node.entry_num >= 0) {
        const size_t n = size_t(node.entry_num);
        // Gaps are filled with -1, which marks an entry number that has no place in the table.
        if (s.entry_map.size() <= n) s.entry_map.resize(n + 1, -1);
        if (s.entry_map[n] != -1) {
            log_report(kLog, kLogError, "File {} with entry num {} already exists in map!", node.name, node.entry_num);
            // Returning before the push drops the node together with everything below it; the
            // entry that claimed the number first stays.
            return;
        }
        s.entry_map[n] = int32_t(s.fst.size());
    }
    FstEntry e;
    e.name = node.name;
    e.is_dir = node.is_dir;
    e.parent = parent;
    e.user = node.user;
    e.is_overlay = node.is_overlay;
    e.entry_num = node.entry_num;
    if (!node.is_dir) {
        e.size_or_end = node.size_or_end;
        s.fst.push_back(std::move(e));
        return;
    }
    // Sorting by name fixes the table order whatever order nodes were inserted in. It moves
    // indices only; entry numbers were assigned earlier.
    std::sort(node.children.begin(), node.children.end(),
              [](const NodePtr& a, const NodePtr& b) { return a->name < b->name; });
    const uint32_t me = uint32_t(s.fst.size());
    s.fst.push_back(std::move(e));
    for (const NodePtr& ch : node.children) flatten(s, *ch, me);
    // Reached by index because the recursive pushes may reallocate the vector, which would
    // invalidate a reference taken before them.
    s.fst[me].size_or_end = uint32_t(s.fst.size());
}

}  // namespace

std::mutex& fst_mutex() {
    static std::mutex m;
    return m;
}

// Takes no lock itself: rebuild_fst calls it while holding fst_mutex, which is not recursive.
int32_t index_of(int32_t entry_num) {
    const DiscState& s = state();
    if (entry_num < 0 || size_t(entry_num) >= s.entry_map.size()) return -1;
    const int32_t idx = s.entry_map[size_t(entry_num)];
    return idx >= 0 && size_t(idx) < s.fst.size() ? idx : -1;
}

// Climbs the parent links, then joins the names in reverse. Directories end in a slash, as in
// "/dir/" against "/dir/name"; the root and out-of-range indices give "/". The name pointers refer
// into the table, so it must not be rebuilt during the call.
std::string path_of_index(uint32_t index) {
    const DiscState& s = state();
    if (index == 0 || index >= s.fst.size()) return "/";
    std::vector<const std::string*> names;
    // Parents always come before their children, so the walk ends at the root.
    for (uint32_t i = index; i != 0 && i < s.fst.size(); i = s.fst[i].parent) {
        names.push_back(&s.fst[i].name);
        // A parent index that is not lower than its child's would make the walk loop, so it stops
        // here.
        if (s.fst[i].parent >= i) break;
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) out += "/" + **it;
    if (s.fst[index].is_dir) out += "/";
    return out;
}

const PrismDvdOverlayCallbacks* overlay_callbacks() { return g_callbacks_set ? &g_callbacks : nullptr; }

}  // namespace impl

using namespace impl;

bool rebuild_fst() {
    std::lock_guard<std::mutex> lock(fst_mutex());
    DiscState& s = state();
    // Leaves before anything is cleared, so the previous table stays as it was.
    if (!s.partition) return false;

    int32_t remembered = -1;
    const std::string remembered_path = s.current_path;
    // The current directory is remembered by entry number because its index may change once
    // overlays are merged in.
    if (s.current_dir < s.fst.size() && s.fst[s.current_dir].is_dir) remembered = s.fst[s.current_dir].entry_num;

    s.fst.clear();
    s.entry_map.clear();

    IterateNode root;
    root.is_dir = true;
    root.entry_num = 0;
    struct Open {
        IterateNode* node;
        uint32_t end;
    };
    // Open directories, innermost last. Each is popped when the reported index reaches its end;
    // the root is never popped.
    std::vector<Open> stack{{&root, UINT32_MAX}};
    s.partition->iterate_fst([&](uint32_t index, int kind, std::string_view name, uint32_t size) -> uint32_t {
        while (stack.size() > 1 && stack.back().end <= index) stack.pop_back();
        auto node = std::make_shared<IterateNode>();
        node->name.assign(name);
        node->is_dir = kind == prism::disc::kFstDirectory;
        node->entry_num = int32_t(index);
        node->size_or_end = size;
        IterateNode* raw = node.get();
        stack.back().node->children.push_back(std::move(node));
        if (raw->is_dir) stack.push_back({raw, size});
        return index + 1;
    });

    const uint32_t count = count_nodes(root);
    s.disc_entries = count;
    // With disc entries 0 to 41 the count is 42 and the first overlay path gets 42. If the count
    // changes, old numbers are discarded, since they could collide with the disc's own.
    if (count != g_paths.base) {
        g_paths.numbers.clear();
        g_paths.base = count;
        g_paths.next = int32_t(count);
    }
    for (OverlayFile& f : g_overlays) {
        f.entry_num = -1;
        insert_overlay(root, f);
    }
    flatten(s, root, 0);

    if (remembered < 0) {
        s.current_dir = 0;
        s.current_path = "/";
    } else {
        const int32_t idx = index_of(remembered);
        if (idx >= 0 && s.fst[size_t(idx)].is_dir) {
            s.current_dir = uint32_t(idx);
            s.current_path = remembered_path;
        } else {
            log_report(kLog, kLogWarning,
                       "Current DVD directory {} with entryNum {} was lost during FST rebuild; resetting to root",
                       remembered_path, remembered);
            s.current_dir = 0;
            s.current_path = "/";
        }
    }
    return true;
}

}  // namespace prism::dvd

using namespace prism::dvd::impl;

extern "C" void prism_dvd_overlay_callbacks(const PrismDvdOverlayCallbacks* callbacks) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    // The struct is copied, so the caller need not keep it. Passing null unregisters the
    // callbacks.
    g_callbacks = callbacks ? *callbacks : PrismDvdOverlayCallbacks{};
    g_callbacks_set = callbacks != nullptr;
}

extern "C" bool prism_dvd_overlay_files(const PrismDvdOverlayFile* items, size_t count, int32_t* entry_nums) {
    {
        std::lock_guard<std::mutex> lock(fst_mutex());
        if (!g_callbacks_set)
            prism::log_fatal(kLog, "prism_dvd_overlay_callbacks not called before prism_dvd_overlay_files!");
        g_overlays.clear();
        // Preset so that skipped items, failed merges and a rebuild without a partition all read
        // as -1.
        if (entry_nums)
            for (size_t i = 0; i < count; ++i) entry_nums[i] = -1;
        for (size_t i = 0; items && i < count; ++i) {
            const std::string path = items[i].path ? items[i].path : "";
            if (path.empty() || path[0] != '/') {
                prism::log_report(kLog, prism::kLogWarning, "Overlay path {} does not start with /", path);
                continue;
            }
            // Sizes are stored in 32 bits: 4294967295 is the largest accepted.
            if (items[i].size >= (uint64_t(1) << 32)) {
                prism::log_report(kLog, prism::kLogWarning, "Overlay file sizes above 4 GiB are not supported: {}",
                                  path);
                continue;
            }
            g_overlays.push_back({path, items[i].user, uint32_t(items[i].size), -1, i});
        }
    }
    // The first lock must be released by now, because rebuild_fst takes the same mutex. If it
    // fails for lack of a partition, the list stays registered and the next successful rebuild
    // merges it.
    const bool ok = prism::dvd::rebuild_fst();
    std::lock_guard<std::mutex> lock(fst_mutex());
    if (entry_nums)
        for (const OverlayFile& f : g_overlays)
            if (f.entry_num >= 0) entry_nums[f.item_index] = f.entry_num;
    return ok;
}
