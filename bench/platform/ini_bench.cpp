// ini_bench: reading and rewriting a settings file as it grows. The time per key must stay
// flat from a hundred keys to forty thousand. Through the store, a setting read of a file that
// hasn't changed costs a stat, whatever its size, and a file grown past the store's limit (20 MB
// of blank lines after valid settings) is refused without being read.

#include "platform/detail/ini.hpp"
#include "platform/error.hpp"
#include "platform/ini_settings.hpp"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string fileOf(int keys) {
    std::string text = "; kept by hand\n[General]\n";
    for (int i = 0; i < keys; ++i) text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    return text;
}

void readFile(benchmark::State& state) {
    const auto text = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(platform::detail::parseIni(text).get("key1"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(readFile)->RangeMultiplier(20)->Range(100, 40'000);

void rewriteOneKey(benchmark::State& state) {
    const auto text = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto entries = platform::detail::parseIni(text);
        entries.set("token", "0123456789abcdef");
        benchmark::DoNotOptimize(platform::detail::writeIni(entries));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(rewriteOneKey)->RangeMultiplier(20)->Range(100, 40'000);

// A settings file of its own in a temporary folder, removed with it.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& text) {
        std::string folder = (std::filesystem::temp_directory_path() / "ini_bench.XXXXXX").string();
        folder_ = ::mkdtemp(folder.data());
        std::ofstream(file(), std::ios::binary) << text;
        // As the store leaves it: a file open to others would be closed when first read.
        std::filesystem::permissions(file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    ~SettingsFile() { std::filesystem::remove_all(folder_); }
    std::filesystem::path file() const { return folder_ / "settings.ini"; }

    // settle: waits until the file's times lie further back than their grain, as they do for a
    // file nobody touched since the program started.
    void settle() const {
        struct stat info {};
        ::stat(file().c_str(), &info);
        while (std::time(nullptr) <= info.st_ctim.tv_sec + 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

private:
    std::filesystem::path folder_;
};

void readSettingOfAnUnchangedFile(benchmark::State& state) {
    const SettingsFile settings(fileOf(static_cast<int>(state.range(0))));
    settings.settle();
    platform::IniSettings store(settings.file());
    for (auto _ : state) benchmark::DoNotOptimize(store.getString("key1"));
}
BENCHMARK(readSettingOfAnUnchangedFile)->Arg(100)->Arg(40'000)->Unit(benchmark::kMicrosecond);

void refuseAFileOf20MBOfBlankLines(benchmark::State& state) {
    const SettingsFile settings("port=50000\n" + std::string(20'000'000, '\n'));
    platform::IniSettings store(settings.file());
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(store.getString("port"));
            state.SkipWithError("not refused");
        } catch (const platform::Error&) {
        }
    }
}
BENCHMARK(refuseAFileOf20MBOfBlankLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
