// Speeds of the updater's readers and of the HTTPS client on loopback:
//   build/none/tests/port/update/port_update_bench
// JsonRead reports the reader's MB/s over a release list of about 1.5 MB;
// PostReport the time to post a 1 MiB report over TLS to the tests' server.
#include <benchmark/benchmark.h>

#include <string>

#include "port/update/http_client.h"
#include "port/update/http_client_testing.h"
#include "port/update/json.h"
#include "tests/support/tls_server.h"

namespace {

std::string releaseList() {
    std::string doc = "[";
    for (int i = 0; i < 400; ++i) {
        if (i) doc += ",\n";
        doc +=
            R"({"url":"https://api.example.invalid/repos/Wyndle/Tandry/releases/)" + std::to_string(i) +
            R"(","tag_name":"v1.)" + std::to_string(i) +
            R"(.0","draft":false,"prerelease":false,"name":"Quellhaven \u2013 release","published_at":"2026-01-01T00:00:00Z",)"
            R"("assets":[{"name":"QuellhavenRecompiled-1.0-windows-x64.zip","size":123456789,"digest":"sha256:)" +
            std::string(64, 'a') + R"("}],"body":")";
        for (int k = 0; k < 80; ++k) doc += "- fixed a crash when \\\"loading\\\" room " + std::to_string(k) + "\\n";
        doc += "\"}";
    }
    return doc + "]";
}

void JsonRead(benchmark::State& state) {
    const std::string doc = releaseList();
    for (auto _ : state) {
        port::update::JsonValue v;
        benchmark::DoNotOptimize(port::update::parseJson(doc, v));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(JsonRead)->Unit(benchmark::kMillisecond);

void PostReport(benchmark::State& state) {
    test_support::TestCa ca("Bench CA");
    test_support::TestHttpServer server(ca.issue({"inbox.test.invalid"}), [](const test_support::HttpRequest& r) {
        test_support::HttpReply reply;
        reply.body = R"({"ok":true,"number":)" + std::to_string(r.body.size()) + "}";
        return reply;
    });
    port::update::testing::setTestNetwork({ca.pem(), {{"inbox.test.invalid", server.port()}}});
    const std::string body = "{\"log\":\"" + std::string((1 << 20) - 10, 'x') + "\"}";
    for (auto _ : state) {
        std::string answer, error;
        int32_t status = 0;
        if (!port::update::postJson("https://inbox.test.invalid/report", body, answer, status, error) ||
            status != 200) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    port::update::testing::clearTestNetwork();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(PostReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
