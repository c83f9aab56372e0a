#pragma once
// What the benchmark programs measure alike: the time one call takes, the middle of several runs,
// and the process's memory as Linux reports it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Milliseconds `f` takes.
template <typename F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The middle of the values; of an even count, the upper of the two middle ones.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A field of /proc/self/status in KiB: "VmRSS:" the resident memory now, "VmHWM:" its peak.
// None where the system does not report it.
inline std::optional<std::uint64_t> status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return std::nullopt;
}

}  // namespace bench
