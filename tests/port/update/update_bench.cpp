// Speeds of the updater's readers, of the HTTPS client on loopback and of
// the updater itself:
//   build/none/tests/port/update/port_update_bench
// JsonRead reports the reader's MB/s over a release list of about 1.5 MB;
// PostReport the time to post a 1 MiB report over TLS to the tests' server;
// NoUpdateCheck a whole release check that finds nothing newer (job thread,
// TLS, the feed read); UnpackPackage and InstallPackage a 50 MB package made
// by bsdtar, listed, checked and unpacked, then installed over an old
// version (the journal, the links, the renames, the syncs), up to the
// restart, which is left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "port/update/archive.h"
#include "port/update/http_client.h"
#include "port/update/http_client_testing.h"
#include "port/update/json.h"
#include "port/update/update.h"
#include "port/update/update_config.h"
#include "port/update/updater_testing.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/tls_server.h"

namespace {

// Builds a JSON array of 400 releases in memory, so that reading it involves no disk or network.
// Each entry has a nested asset list and a long body, and its number goes into the url and the
// tag, so the entries differ.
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
        // The backslashes are doubled so that the document itself holds the JSON escapes \" and
        // \n, which the reader has to decode. A line is about 42 bytes, so 80 of them give some
        // 3.3 KB per release, the bulk of the document.
        for (int k = 0; k < 80; ++k) doc += "- fixed a crash when \\\"loading\\\" room " + std::to_string(k) + "\\n";
        doc += "\"}";
    }
    return doc + "]";
}

void JsonRead(benchmark::State& state) {
    const std::string doc = releaseList();
    // The document is built once before the loop, while each pass parses into a fresh value, whose
    // destruction is timed too.
    for (auto _ : state) {
        port::update::JsonValue v;
        benchmark::DoNotOptimize(port::update::parseJson(doc, v));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(JsonRead)->Unit(benchmark::kMillisecond);

// Each pass sends the same body to a server living in this function. The CA and the server are set
// up before the loop and stay out of the measured time.
void PostReport(benchmark::State& state) {
    test_support::TestCa ca("Bench CA");
    test_support::TestHttpServer server(ca.issue({"inbox.test.invalid"}), [](const test_support::HttpRequest& r) {
        test_support::HttpReply reply;
        reply.body = R"({"ok":true,"number":)" + std::to_string(r.body.size()) + "}";
        return reply;
    });
    // Must come before the first post: it gives the client the CA made here and maps the host name
    // to the server's loopback port.
    port::update::testing::setTestNetwork({ca.pem(), {{"inbox.test.invalid", server.port()}}});
    // The wrapper {"log":" takes 8 bytes and the closing "} takes 2, hence the 10 subtracted: the
    // body is exactly 1048576 bytes.
    const std::string body = "{\"log\":\"" + std::string((1 << 20) - 10, 'x') + "\"}";
    for (auto _ : state) {
        const support::Result<port::update::PostAnswer> answer =
            port::update::postJson("https://inbox.test.invalid/report", body);
        // The answer is tested first because its status can be read only when the post succeeded;
        // otherwise the error text is reported. The break still leads through the clearing of the
        // test network below.
        if (!answer || answer->status != 200) {
            state.SkipWithError(answer ? "not HTTP 200" : answer.error().c_str());
            break;
        }
    }
    port::update::testing::clearTestNetwork();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(PostReport)->Unit(benchmark::kMillisecond);

void NoUpdateCheck(benchmark::State& state) {
    namespace up = port::update;
    test_support::TestCa ca("Bench CA");
    const std::string feed = R"({"tag_name":"v1.7.4","name":"Quellhaven v1.7.4","published_at":"2026-01-01T00:00:00Z",)"
                             R"("body":"- fixes","assets":[]})";
    // The handler captures the feed by reference, so the feed is declared before the server and
    // outlives it.
    test_support::TestHttpServer server(ca.issue({up::apiHost()}), [&](const test_support::HttpRequest&) {
        test_support::HttpReply reply;
        reply.body = feed;
        return reply;
    });
    up::testing::setTestNetwork({ca.pem(), {{up::apiHost(), server.port()}}});
    for (auto _ : state) {
        up::checkNow();
        // The check runs on a job thread, so the status is read only after this wait of at most 60
        // seconds, which also keeps successive checks from overlapping.
        up::testing::waitIdle(60000);
        if (up::status().state != up::kUpToDate) {
            state.SkipWithError(up::status().message.c_str());
            break;
        }
    }
    up::testing::clearTestNetwork();
}
BENCHMARK(NoUpdateCheck)->Unit(benchmark::kMillisecond);

// A package of about 50 MB: the program's files and data that does not
// compress.
struct Package {
    test_support::TempDir dir{"tandry-bench-package"};
    std::filesystem::path zip;
    Package() {
        namespace fs = std::filesystem;
        const fs::path top = dir / "src" / "QuellhavenRecompiled";
        // The fixed seed gives the same bytes on every run, so results can be compared.
        std::mt19937_64 random(7);
        std::string data(50 << 20, '\0');
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t v = random();
            std::memcpy(&data[i], &v, 8);
        }
        fs::create_directories(top / "llvm" / "bin");
        fs::create_directories(top / "data");
        // Not executable: the install stops short of the restart.
        test_support::writeText(top / port::update::kProgramFileName, "program");
        // The 50 MiB are cut into consecutive pieces without overlap: 1 for this file, 30 from
        // offset 1, 9 from offset 31 and the last 10 from offset 40.
        test_support::writeText(top / "pipelines.bin", data.substr(0, 1 << 20));
        test_support::writeText(top / "llvm" / "bin" / setup::kClangName, data.substr(1 << 20, 30 << 20));
        test_support::writeText(top / "llvm" / "bin" / setup::kLinkerName, data.substr(31 << 20, 9 << 20));
        test_support::writeText(top / "data" / "rest.bin", data.substr(40 << 20));
        zip = dir / "QuellhavenRecompiled-1.8.0-linux-x64.zip";
        // Changing into the source folder first makes the entry names start with
        // QuellhavenRecompiled/ instead of the temporary path.
        test_support::runCommand("cd '" + (dir / "src").string() + "' && /usr/bin/bsdtar -cf '" + zip.string() +
                                 "' --format=zip QuellhavenRecompiled");
    }
};

// Rebuilds the install folder from nothing, with small "old" files under names the package also
// has, then unpacks into upd/files inside it. Whatever an earlier pass installed or left there is
// gone, so passes start alike.
void unpackInto(const Package& p, const std::filesystem::path& install, benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::remove_all(install);
    fs::create_directories(install / "llvm" / "bin");
    for (const char* name : {port::update::kProgramFileName, "pipelines.bin"})
        test_support::writeText(install / name, "old");
    test_support::writeText(install / "llvm" / "bin" / setup::kClangName, "old");
    test_support::writeText(install / "llvm" / "bin" / setup::kLinkerName, "old");
    const support::Result<> unpacked = port::update::unpackPackage(p.zip, install / "upd" / "files");
    if (!unpacked) state.SkipWithError(unpacked.error().c_str());
}

void UnpackPackage(benchmark::State& state) {
    Package p;
    const std::filesystem::path install = p.dir / "game";
    for (auto _ : state) {
        state.PauseTiming();
        // Deleting the previous pass's tree is kept out of the timing; the removal inside
        // unpackInto then finds nothing to do. Writing the few small old files is still timed.
        std::filesystem::remove_all(install);
        state.ResumeTiming();
        unpackInto(p, install, state);
    }
    state.counters["package_MB"] = static_cast<double>(std::filesystem::file_size(p.zip)) / 1e6;
}
BENCHMARK(UnpackPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times only the install step: the package is made once, and the old version and the unpacked
// files are prepared anew with the clock stopped, since an install changes both.
void InstallPackage(benchmark::State& state) {
    namespace up = port::update;
    Package p;
    const std::filesystem::path install = p.dir / "game";
    // Points the data folder into the package's temporary directory before the updater is used, so
    // that what it stores there goes away with the package.
    setenv("XDG_DATA_HOME", (p.dir / "data").c_str(), 1);
    up::testing::setProgramFile(install / up::kProgramFileName);
    for (auto _ : state) {
        state.PauseTiming();
        unpackInto(p, install, state);
        // Puts the updater straight into the state that installAndRestart needs, without a check
        // or a download.
        up::testing::setReadyToInstall(install / "upd" / "files", "v1.8.0");
        state.ResumeTiming();
        up::installAndRestart();
        // This message is the success case here: the files are in place and only the start failed,
        // as the program file is not executable. The comparison is by exact text, so rewording the
        // message in the updater makes this benchmark report an error.
        if (up::status().message != "The new version is installed but could not be started; start the game again.") {
            state.SkipWithError(up::status().message.c_str());
            break;
        }
    }
}
BENCHMARK(InstallPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
