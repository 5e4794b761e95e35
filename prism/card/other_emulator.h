#pragma once
// Where another emulator keeps its user folder on this system (the folder
// that holds its "GC" card folder); empty when there is none.
#include <filesystem>

namespace prism::card {
std::filesystem::path other_emulator_user_folder();
}
