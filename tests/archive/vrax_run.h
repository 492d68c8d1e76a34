#pragma once
// Shared by the end-to-end tests of the views, text tracks and decryption.
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {

// Runs vrax inside `dir` with TZ=UTC, so that creation dates are predictable.
inline RunOutput run_vrax_in(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& stdin_data = "") {
    RunOptions o;
    o.cwd = dir.path().string();
    o.stdin_data = stdin_data;
    o.env = {{"TZ", "UTC"}};
    return run_vrax(args, o);
}

inline std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}


}  // namespace vrax::test
