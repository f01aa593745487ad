#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vendrill::jobs {

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs a hook's program with its arguments, without a shell, with these
// variables added to the program's environment, and waits for it. Returns
// its exit status; raises vendrill::Exception when it cannot be started.
int RunHook(const std::vector<std::string>& command, const TEnvironment& environment);

}  // namespace vendrill::jobs
