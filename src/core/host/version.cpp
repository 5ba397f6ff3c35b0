/*
 * Returns the product version constant as a string.
 */
#include "host/version.h"

namespace orvane::host {

std::string get_current_version() { return kProductVersion; }

}  // namespace orvane::host
