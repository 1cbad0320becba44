// The peak resident memory of this process (VmHWM of /proc/self/status),
// for benchmarks that report what a run needed.  resetPeakMemory sets the
// peak back to the current resident size, so a later reading is the peak
// of what ran in between.
#pragma once

#include <fstream>
#include <string>

inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// In bytes; 0 where the kernel does not tell.
inline double peakMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0.0;
            status >> kb;
            return kb * 1024.0;
        }
        std::getline(status, key);
    }
    return 0.0;
}

inline double peakMemoryMb() { return peakMemoryBytes() / (1024.0 * 1024.0); }
