#pragma once

#include <string>
#include <vector>

namespace vendrill::cli {

// vendrill-cli run JOBFILE [--report json] [--report-file FILE] [--dry-run]:
// `args` are the arguments after the program's name, "run" first. Returns
// the program's exit status.
int RunJobCommand(const std::vector<std::string>& args);

}  // namespace vendrill::cli
