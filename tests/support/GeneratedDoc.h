// The reference documents under docs/ are rendered from the library's own
// tables by tests: a test renders the text and compares it with the
// committed file, so the file can not drift from the code.  With
// ZORV_UPDATE_DOCS set in the environment the test writes the file instead
// (then review the diff and commit it).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace docs {

// The path of docs/<name> in the source tree (the test data directory is
// tests/data).
inline std::string sourcePath(const std::string& name) {
    return std::string(ZORV_TEST_DATA_DIR) + "/../../docs/" + name;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The committed text of docs/<name>, after writing `rendered` there when
// ZORV_UPDATE_DOCS is set.
inline std::string committedText(const std::string& name, const std::string& rendered) {
    const std::string path = sourcePath(name);
    if (std::getenv("ZORV_UPDATE_DOCS") != nullptr) std::ofstream(path, std::ios::binary) << rendered;
    return readFile(path);
}

// The first line where two texts differ (1-based), with both lines, for a
// failure message that points at the change.
inline std::string firstDifference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) return "texts are equal";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(line) + ":\n  rendered:  " + (ha ? la : "<end>") +
                   "\n  committed: " + (hb ? lb : "<end>") +
                   "\n(regenerate with ZORV_UPDATE_DOCS=1 and the test's --gtest_filter)";
    }
}

}  // namespace docs
