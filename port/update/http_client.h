#pragma once
// The program's one HTTPS client: blocking calls for the updater, the mod
// browser and the crash reports. The server's certificate, its chain, its
// name and its dates are checked on every https request, and nothing relaxes
// that. Redirects are never followed by the transport: callers see the 3xx
// answer, and downloadFile follows it only to hosts its caller allows.
// Failures are a failed support::Result with an English text; nothing is
// thrown.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace port::update {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 host keeps its brackets
    std::string path;    // begins with "/"; the query stays, the fragment goes
    int32_t port = 0;
};

struct HttpResponse {
    int32_t status = 0;  // 0 until an answer arrives
    bool stoppedBySink = false;
    std::map<std::string, std::string> headers;  // by lower-case name

    // The value of `name` (lower case), or empty.
    std::string header(const std::string& name) const;
};

// Gets each chunk of the body; false stops the transfer. The bytes are valid
// only during the call.
using BodySink = std::function<bool(const char* data, uint64_t size)>;
using HostPredicate = std::function<bool(const std::string& host)>;

bool parseUrl(std::string_view address, UrlParts& out);

// Every request ends by its whole-request deadline, so that an answer that
// drips a byte at a time cannot hold its caller: these when the caller names
// none.
inline constexpr uint32_t kPostDeadlineMs = 30000;
inline constexpr uint32_t kLongestTransferMs = 2u * 60u * 60u * 1000u;  // a package download

// GET `address`, streaming the body into `sink`. `timeoutMs` bounds name
// resolution, connecting, sending and each wait for data; `deadlineMs` (0:
// kLongestTransferMs) the whole transfer. A success when the whole body arrived and the
// sink took every chunk; a failure says which step of the transfer failed
// (nothing when the sink stopped it). The status and headers are filled
// whatever the status is. `cancel` (when given) ends the transfer within
// about a second of being set, also while the server sends nothing.
support::Result<> httpGet(const std::string& address, const std::vector<std::string>& headerLines, uint32_t timeoutMs,
                          uint32_t deadlineMs, const BodySink& sink, HttpResponse& response,
                          const std::atomic<bool>* cancel = nullptr);

// A document over https of at most `largestSize` bytes, answered with 200.
// With `cancel` set the fetch ends with the text "cancelled".
support::Result<std::string> fetchText(const std::string& address, uint64_t largestSize,
                                       const std::atomic<bool>* cancel = nullptr);

// The largest file downloadFile writes unless its caller asks for less.
inline constexpr uint64_t kLargestDownload = uint64_t(2) << 30;

// A file over https into `destination`, following at most five redirects to
// hosts that `allowHost` accepts (the first host is asked too). `progress`
// counts the body bytes written; `cancel` stops the transfer between chunks.
// `largestSize` (0: kLargestDownload) stops a body that grows past it.
support::Result<> downloadFile(const std::string& address, const std::filesystem::path& destination,
                               const HostPredicate& allowHost, std::atomic<uint64_t>& progress,
                               const std::atomic<bool>& cancel, uint64_t largestSize = 0);

// How a download ended, for callers that word their own messages.
enum class DownloadEnd : int32_t {
    Done,
    Refused,  // `target`: the host, or the whole address when it has none
    TooManyRedirects,
    CannotWrite,
    Cancelled,
    WriteFailed,
    TooLarge,
    NoRedirectTarget,  // a 3xx answer without a location
    Status,            // an answer other than 200: `status`
    Transfer,          // no whole answer: `transferError` (may be empty)
};
struct DownloadReport {
    DownloadEnd end = DownloadEnd::Done;
    int32_t status = 0;
    std::string target;
    std::string transferError;
};
struct DownloadOptions {
    uint64_t largestSize = 0;  // 0: kLargestDownload
    std::string accept = "*/*";
    // Each redirect that is followed, before its target is tested.
    std::function<void(int32_t status, const std::string& location)> onRedirect;
};
support::Result<> downloadFile(const std::string& address, const std::filesystem::path& destination,
                               const HostPredicate& allowHost, std::atomic<uint64_t>& progress,
                               const std::atomic<bool>& cancel, const DownloadOptions& options, DownloadReport& report);

// An answer to a POST: its status and up to 1 MiB of its body.
struct PostAnswer {
    int32_t status = 0;
    std::string body;
};
// POSTs a JSON document: over https, or plain http to "localhost" and
// "127.0.0.1" only, within kPostDeadlineMs in all. The answer of any status,
// or why none arrived; the caller judges the status.
support::Result<PostAnswer> postJson(const std::string& address, const std::string& body);

std::string userAgent();

// The user text for a WinHTTP error code; the transports map their own
// failures onto these codes.
inline constexpr uint32_t kErrorTimeout = 12002;
inline constexpr uint32_t kErrorNameNotResolved = 12007;
inline constexpr uint32_t kErrorCannotConnect = 12029;
inline constexpr uint32_t kErrorConnection = 12030;
inline constexpr uint32_t kErrorSecureFailure = 12175;
std::string describeWinHttpError(uint32_t code);

}  // namespace port::update
