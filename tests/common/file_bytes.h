// Whole files as bytes in tests: read one, write one.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at path; "<missing>" when it cannot be opened, so
// that a missing file never passes for an empty one.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the file at path with data.
inline void spit(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}
