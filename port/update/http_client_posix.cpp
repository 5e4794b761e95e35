// The transfers over libcurl with OpenSSL. Certificate checks are set
// explicitly on every handle (peer, name, TLS 1.2 or newer), so no default of
// the library or the system can turn them off; the transport never follows a
// redirect and speaks only the address's own scheme.
#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "port/update/http_client_testing.h"
#include "port/update/http_transport.h"

namespace port::update {

namespace {

std::mutex g_testMutex;
std::optional<testing::TestNetwork> g_testNetwork;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

uint32_t winHttpCodeOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return kErrorTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kErrorCannotConnect;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return kErrorConnection;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return kErrorSecureFailure;
        default:
            return 0;
    }
}

std::string describeCurl(CURLcode code) {
    const uint32_t winHttp = winHttpCodeOf(code);
    if (winHttp) return describeWinHttpError(winHttp);
    return "network error " + std::to_string(static_cast<int>(code)) + " (" + curl_easy_strerror(code) + ")";
}

struct Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    curl_blob ca{};
    std::string caPem;
    ~Handle() {
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        if (curl) curl_easy_cleanup(curl);
    }
};

// One header line (with its CR LF); a status line starts the next answer's
// headers afresh (after "100 Continue", say).
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* map = static_cast<std::map<std::string, std::string>*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        map->clear();
        return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    (*map)[name] = line.substr(v);
    return n;
}

// A peer that closes while TLS still writes raises SIGPIPE, which would end
// the program: the calling thread holds it blocked during a transfer and
// takes away what the transfer raised before unblocking it. Only this
// thread's mask changes, so other threads and the program's handlers are
// untouched.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_{};
    bool wasPending_ = false;
};

std::string curlAddress(const UrlParts& url) {
    return url.scheme + "://" + url.host + ":" + std::to_string(url.port) + url.path;
}

// The options every request has. Timeouts: `connectMs` bounds the name
// look-up, the connection and the TLS handshake; a transfer that moves no byte
// for `idleMs` ends as timed out, and the whole request ends by `deadlineMs`.
bool setUp(Handle& h, const UrlParts& url, uint32_t connectMs, uint32_t idleMs, uint32_t deadlineMs, long bufferSize) {
    initCurlOnce();
    h.curl = curl_easy_init();
    if (!h.curl) return false;
    CURL* c = h.curl;
    const std::string address = curlAddress(url);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, url.scheme.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, url.scheme.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string agent = userAgent();
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, bufferSize);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<uint32_t>(1, (idleMs + 999) / 1000)));
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    std::lock_guard lock(g_testMutex);
    if (g_testNetwork && g_testNetwork->deadlineMs) deadlineMs = std::min(deadlineMs, g_testNetwork->deadlineMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
    if (g_testNetwork) {
        if (!g_testNetwork->caPem.empty()) {
            h.caPem = g_testNetwork->caPem;
            h.ca.data = h.caPem.data();
            h.ca.len = h.caPem.size();
            h.ca.flags = CURL_BLOB_NOCOPY;
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &h.ca);
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        }
        for (const auto& [name, port] : g_testNetwork->loopback)
            h.connectTo = curl_slist_append(h.connectTo, (name + "::127.0.0.1:" + std::to_string(port)).c_str());
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, h.connectTo);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    return true;
}

// Runs the transfer with SIGPIPE held off; the answer's status (0 when none
// came) goes into `status`.
CURLcode perform(Handle& h, int32_t& status) {
    CURLcode rc;
    {
        SigpipeGuard guard;
        rc = curl_easy_perform(h.curl);
    }
    long code = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int32_t>(code);
    return rc;
}

struct GetState {
    const BodySink* sink;
    bool refused = false;
};

// libcurl asks this at least once a second, also while no byte arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

size_t onGetBody(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<GetState*>(user);
    const size_t n = size * count;
    if (n == 0) return 0;
    if (!(*st->sink)(data, n)) {
        st->refused = true;
        return 0;
    }
    return n;
}

struct PostState {
    std::string* answer;
    bool full = false;
};

// Keeps the answer up to 1 MiB; the chunk that would pass it is dropped and
// the reading stops there.
size_t onPostBody(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<PostState*>(user);
    const size_t n = size * count;
    if (st->answer->size() + n > (size_t(1) << 20)) {
        st->full = true;
        return 0;
    }
    st->answer->append(data, n);
    return n;
}

}  // namespace

namespace testing {

void setTestNetwork(TestNetwork network) {
    std::lock_guard lock(g_testMutex);
    g_testNetwork = std::move(network);
}

void clearTestNetwork() {
    std::lock_guard lock(g_testMutex);
    g_testNetwork.reset();
}

}  // namespace testing

namespace detail {

support::Result<> transportGet(const UrlParts& url, const std::vector<std::string>& headerLines, uint32_t timeoutMs,
                               uint32_t deadlineMs, const BodySink& sink, HttpResponse& response,
                               const std::atomic<bool>* cancel) {
    Handle h;
    if (!setUp(h, url, timeoutMs, timeoutMs, deadlineMs, 256 * 1024))
        return support::fail(describeCurl(CURLE_FAILED_INIT));
    for (const std::string& line : headerLines) h.headers = curl_slist_append(h.headers, line.c_str());
    if (h.headers) curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &response.headers);
    GetState st{&sink};
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, onGetBody);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &st);
    if (cancel) {
        curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = perform(h, response.status);
    if (rc == CURLE_OK) return {};
    if (rc == CURLE_ABORTED_BY_CALLBACK) return support::fail("cancelled");
    if (st.refused) {
        response.stoppedBySink = true;
        return support::fail("");
    }
    return support::fail(describeCurl(rc));
}

support::Result<PostAnswer> transportPost(const UrlParts& url, const std::string& body, uint32_t deadlineMs) {
    Handle h;
    if (!setUp(h, url, 10000, 30000, deadlineMs, 16 * 1024)) return support::fail(describeCurl(CURLE_FAILED_INIT));
    // No "Expect: 100-continue": the body goes at once.
    for (const char* line : {"Content-Type: application/json", "Accept: application/json", "Expect:"})
        h.headers = curl_slist_append(h.headers, line);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    PostAnswer answer;
    PostState st{&answer.body};
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, onPostBody);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &st);
    const CURLcode rc = perform(h, answer.status);
    // Once the status arrived it is an answer, also when its body broke off
    // or passed 1 MiB; one that the deadline cut is none.
    if (rc == CURLE_OK || (answer.status != 0 && rc != CURLE_OPERATION_TIMEDOUT)) return answer;
    return support::fail(describeCurl(rc));
}

}  // namespace detail

}  // namespace port::update
