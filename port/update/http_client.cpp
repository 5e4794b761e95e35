// The client's own rules: address splitting, which addresses each operation
// takes, redirects, size limits and the user texts. The transfers themselves
// are the platform's (http_transport.h).
#include "port/update/http_client.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "port/update/http_transport.h"
#include "port/update/update.h"
#include "support/path_text.h"

namespace port::update {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale. Schemes and hosts can
// then be compared with plain ==.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A decimal port of one to five digits and nothing else, 1 to 65535.
bool readPort(std::string_view digits, int32_t& port) {
    // Five digits keep the value at 99999 or less, well inside int32_t. The range test at the end
    // then refuses "0" and "65536"; port has been overwritten by that time, so it counts only when
    // the result is true.
    if (digits.empty() || digits.size() > 5) return false;
    int32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    port = value;
    return value >= 1 && value <= 65535;
}

// Characters that never belong in a host name: controls, blanks, a
// backslash, and what would end or re-open an authority.
bool badHostCharacter(char c) {
    // As a plain char, a byte from 0x80 up could be negative and would pass for a control
    // character.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '\\' || c == '@' || c == '[' || c == ']';
}

std::FILE* openForWriting(const std::filesystem::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

bool isLoopbackName(const std::string& host) { return host == "localhost" || host == "127.0.0.1"; }

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(name);
    // A missing header and one with an empty value look the same to the caller; downloadFile
    // treats both as a redirect without a target.
    return it == headers.end() ? std::string() : it->second;
}

// Fills out step by step, so after a false result some fields may already be set. downloadFile
// relies on this to name the host of an address it refuses.
bool parseUrl(std::string_view address, UrlParts& out) {
    out = UrlParts{};
    const size_t sep = address.find("://");
    if (address.size() < 3 || sep == std::string_view::npos) return false;
    out.scheme = lowered(address.substr(0, sep));
    const size_t from = sep + 3;
    // The authority ends at the first of these three, so a query may follow the host directly:
    // "?a=1" becomes the path "/?a=1" below.
    size_t to = address.find_first_of("/?#", from);
    if (to == std::string_view::npos) to = address.size();
    const std::string_view authority = address.substr(from, to - from);
    // With "name@host" the text in front would look like the server while the connection goes to
    // the part behind it, so user information is refused altogether.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;

    std::string path(to < address.size() ? address.substr(to) : std::string_view("/"));
    // A fragment is not part of a request. If nothing else followed the host, the path is now
    // empty and becomes "/".
    const size_t hash = path.find('#');
    if (hash != std::string::npos) path.erase(hash);
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    out.path = path;

    // The default for the scheme; readPort replaces it when the authority names a port.
    out.port = out.scheme == "https" ? 443 : 80;
    std::string_view host = authority;
    if (authority[0] == '[') {
        // An IPv6 literal: "[address]" with an optional ":port" behind it.
        const size_t close = authority.find(']');
        // A close of 1 means "[]", an address with nothing in it.
        if (close == std::string_view::npos || close < 2) return false;
        const std::string_view inner = authority.substr(1, close - 1);
        for (char c : inner)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !readPort(rest.substr(1), out.port))) return false;
        // The brackets stay part of the host: "[::1]:8443" has close = 4 and gives the host
        // "[::1]" and the port 8443.
        host = authority.substr(0, close + 1);
        out.host = lowered(host);
    } else {
        // Only the last colon can start a port. Any colon left in front of it is refused by the
        // loop below, so an IPv6 address has to come in brackets.
        const size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            if (!readPort(authority.substr(colon + 1), out.port)) return false;
            host = authority.substr(0, colon);
        }
        for (char c : host)
            if (badHostCharacter(c) || c == ':') return false;
        out.host = lowered(host);
    }
    return (out.scheme == "http" || out.scheme == "https") && !out.host.empty() && out.port >= 1 && out.port <= 65535;
}

// Takes http as well as https; fetchText and downloadFile make their own https test before they
// call it. A deadline of 0 stands for kLongestTransferMs, not for no limit.
support::Result<> httpGet(const std::string& address, const std::vector<std::string>& headerLines, uint32_t timeoutMs,
                          uint32_t deadlineMs, const BodySink& sink, HttpResponse& response,
                          const std::atomic<bool>* cancel) {
    response = HttpResponse{};
    UrlParts url;
    if (!parseUrl(address, url)) return support::fail("bad URL");
    return detail::transportGet(url, headerLines, timeoutMs, deadlineMs ? deadlineMs : kLongestTransferMs, sink,
                                response, cancel);
}

support::Result<std::string> fetchText(const std::string& address, uint64_t largestSize,
                                       const std::atomic<bool>* cancel) {
    UrlParts url;
    if (!parseUrl(address, url) || url.scheme != "https") return support::fail("only https addresses are fetched");
    std::string body;
    bool tooLarge = false;
    HttpResponse response;
    const support::Result<> got = httpGet(
        address, {"Accept: application/json"}, 8000, 20000,
        [&](const char* data, uint64_t size) {
            // Tested before appending, so body never grows past largestSize. A limit of 0 accepts
            // no data here, whereas downloadFile takes 0 as its default limit.
            if (body.size() + size > largestSize) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        },
        response, cancel);
    // Cancelling and the size limit both stop the transfer from inside, so they are looked at
    // before the transport's own error text, which would hide the real reason.
    if (cancel && cancel->load()) return support::fail("cancelled");
    if (got && response.status == 200) return body;
    if (tooLarge) return support::fail("the answer is larger than " + std::to_string(largestSize) + " bytes");
    if (!got.error().empty()) return support::fail(got.error());
    return support::fail("HTTP " + std::to_string(response.status));
}

support::Result<> downloadFile(const std::string& address, const std::filesystem::path& destination,
                               const HostPredicate& allowHost, std::atomic<uint64_t>& progress,
                               const std::atomic<bool>& cancel, uint64_t largestSize) {
    DownloadOptions options;
    options.largestSize = largestSize;
    DownloadReport report;
    return downloadFile(address, destination, allowHost, progress, cancel, options, report);
}

support::Result<> downloadFile(const std::string& address, const std::filesystem::path& destination,
                               const HostPredicate& allowHost, std::atomic<uint64_t>& progress,
                               const std::atomic<bool>& cancel, const DownloadOptions& options,
                               DownloadReport& report) {
    const uint64_t limit = options.largestSize ? options.largestSize : kLargestDownload;
    // Sets the kind of end together with the text, so report and result cannot disagree.
    const auto fail = [&](DownloadEnd end, std::string text) -> support::Result<> {
        report.end = end;
        return support::fail(std::move(text));
    };
    report = DownloadReport{};
    if (destination.has_parent_path()) {
        std::error_code ec;
        // An error here is not looked at; opening the file below fails then and reports it.
        std::filesystem::create_directories(destination.parent_path(), ec);
    }
    std::string current = address;
    progress.store(0);
    for (int attempt = 0;; ++attempt) {
        // Attempts 0 to 5 make six requests, so five redirects are followed and the sixth ends
        // here.
        if (attempt > 5) return fail(DownloadEnd::TooManyRedirects, "too many redirects");
        UrlParts url;
        // Every hop goes through this test before a request is made, so a redirect cannot lead to
        // plain http or to a host the caller does not allow. A relative target such as
        // "/files/a.zip" has no scheme and is refused too, with its whole text as the target.
        if (!parseUrl(current, url) || url.scheme != "https" || !allowHost(url.host)) {
            report.target = url.host.empty() ? current : url.host;
            return fail(DownloadEnd::Refused, "refused: the download points to " + report.target);
        }
        // Opened anew for each hop, which empties the file and drops the body of a redirect
        // answer. After a failure the destination may hold a partial file; only the result tells
        // whether it is complete.
        std::FILE* file = openForWriting(destination);
        if (!file) return fail(DownloadEnd::CannotWrite, "could not write " + support::pathText(destination));
        progress.store(0);
        bool writeFailed = false;
        bool tooLarge = false;
        uint64_t written = 0;
        HttpResponse response;
        const support::Result<> got = httpGet(
            current, {"Accept: " + options.accept}, 30000, 0,
            [&](const char* data, uint64_t size) {
                if (cancel.load()) return false;
                // Tested before writing, so the file never exceeds the limit; a size equal to it
                // passes.
                if (written + size > limit) {
                    tooLarge = true;
                    return false;
                }
                if (std::fwrite(data, 1, size, file) != size) {
                    writeFailed = true;
                    return false;
                }
                written += size;
                progress.fetch_add(size);
                return true;
            },
            response, &cancel);
        // Buffered data is written out here, so a full disk may show only now. After a failed
        // transfer the close error is ignored, to keep the transfer's own reason.
        if (std::fclose(file) != 0 && got) writeFailed = true;
        report.status = response.status;
        // Cancelling comes first, then the sink's own reasons, because a sink that returns false
        // also ends the transfer.
        if (cancel.load()) return fail(DownloadEnd::Cancelled, "cancelled");
        if (writeFailed) return fail(DownloadEnd::WriteFailed, "writing the download failed (disk full?)");
        if (tooLarge)
            return fail(DownloadEnd::TooLarge, "the download is larger than " + std::to_string(limit) + " bytes");
        const std::string location = response.header("location");
        // Decided by the status alone, before got is looked at. A 3xx answer without a location,
        // such as 304, is a failure.
        if (response.status >= 300 && response.status <= 399) {
            if (!location.empty()) {
                if (options.onRedirect) options.onRedirect(response.status, location);
                current = location;
                continue;
            }
            return fail(DownloadEnd::NoRedirectTarget, "HTTP " + std::to_string(response.status));
        }
        // Other 2xx answers are not taken as a complete file and end below as a status failure.
        if (got && response.status == 200) return {};
        // The server answered and the transfer did not break. If it broke after the status had
        // come, even a 200, the transport's text is reported instead.
        if (response.status != 0 && (got || got.error().empty()))
            return fail(DownloadEnd::Status, "HTTP " + std::to_string(response.status));
        report.transferError = got.error();
        return fail(DownloadEnd::Transfer,
                    !got.error().empty() ? got.error() : "HTTP " + std::to_string(response.status));
    }
}

support::Result<PostAnswer> postJson(const std::string& address, const std::string& body) {
    UrlParts url;
    if (!parseUrl(address, url)) return support::fail("bad address");
    if (!(url.scheme == "https" || (url.scheme == "http" && isLoopbackName(url.host))))
        return support::fail("refused: reports are only sent over https");
    return detail::transportPost(url, body, kPostDeadlineMs);
}

std::string userAgent() { return "QuellhavenRecompiled/" + programVersion() + " (updater)"; }

std::string describeWinHttpError(uint32_t code) {
    switch (code) {
        case kErrorTimeout:
            return "the connection timed out";
        case kErrorNameNotResolved:
            return "could not resolve the server name (offline?)";
        case kErrorCannotConnect:
            return "could not connect (offline or blocked?)";
        case kErrorConnection:
            return "the connection was reset";
        case kErrorSecureFailure:
            return "the secure connection failed (certificate)";
        default:
            // Codes without a text of their own keep their number, so that the message can still
            // be traced.
            return "network error " + std::to_string(code);
    }
}

}  // namespace port::update
