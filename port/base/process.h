#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// Process services the port needs from the operating system.
namespace port::process {

// The running program's file (empty when it cannot be read).
std::filesystem::path programFile();
// The arguments the process was started with, argv[0] included.
std::vector<std::string> arguments();
std::uint32_t currentId();
// Replaces the running program by `program` with `args` (args[0] first).
// Returns only on failure, with the system's message.
std::string execute(const std::filesystem::path& program, const std::vector<std::string>& args);
// Waits until the process has ended or the time ran out; true when it ended
// (or never existed).
bool waitForExit(std::uint32_t pid, int timeoutMs);
// The folder under which per-user application data lies (XDG data home;
// APPDATA on Windows); empty when the environment names none.
std::filesystem::path userDataHome();
// Whether plain paths of any length work on this system.
bool longPathsSupported();
// Bytes available to the user on the volume of an existing folder.
bool freeBytes(const std::filesystem::path& folder, std::uint64_t& bytes);

// Standard streams: whether stream 1 (output) or 2 (error) leads anywhere,
// and sending both into a log file (error output joins standard output).
bool standardStreamValid(int stream);
bool redirectOutputsTo(const std::filesystem::path& file);
// Points closed standard streams at the null device, so that files opened
// later never take their places.
void reserveStandardStreams();
std::tm localTime(std::time_t when);

}  // namespace port::process
