#pragma once
// The build this is, for both programs: the window's caption and update check, and the
// command line's --version (3.33 for build 333).
namespace morvela {
constexpr int kBuildNumber = 333;
} // namespace morvela
