#pragma once

#include <string>

#include "job_file.h"

namespace vendrill::jobs {

// The database's password from its reference: the environment variable, or
// the first line of the file (which must not be too open). Raises
// vendrill::Exception with the reason when it does not resolve.
std::string ResolvePassword(const DatabaseJob& database);

}  // namespace vendrill::jobs
