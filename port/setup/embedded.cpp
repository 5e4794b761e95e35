/*
 * Selects the embedded build texts by release and passes them on as views, without copying. The
 * public functions are thin wrappers around the accessors in the embedded namespace.
 */
#include "port/setup/embedded.h"

namespace setup::embedded {
std::string_view symbols_us();
std::string_view symbols_eu();
std::string_view splits_us();
std::string_view version_map_eu();
std::string_view hooks();
std::string_view ctx_h();
std::string_view module_abi_h();
std::string_view module_rt_cpp();
std::string_view recompiler_source();
}  // namespace setup::embedded

namespace setup {

std::string_view symbolMapText(bool european) { return european ? embedded::symbols_eu() : embedded::symbols_us(); }
// Europe gets an empty view here and a filled one from versionMapText; for the USA it is the other
// way round, so callers can ask for both without testing the release.
std::string_view splitsText(bool european) { return european ? std::string_view() : embedded::splits_us(); }
std::string_view versionMapText(bool european) { return european ? embedded::version_map_eu() : std::string_view(); }
std::string_view hooksListText() { return embedded::hooks(); }
std::string_view ctxHeaderText() { return embedded::ctx_h(); }
std::string_view moduleAbiText() { return embedded::module_abi_h(); }
std::string_view moduleRuntimeText() { return embedded::module_rt_cpp(); }
std::string_view recompilerSourceText() { return embedded::recompiler_source(); }

}  // namespace setup
