/*
 * Picks a carriage return on a terminal, so the next line overwrites this one, and a newline
 * elsewhere.
 */
#include "orvane/projects/console_line.h"

#include <unistd.h>

namespace orvane::projects {

char replaceable_line_end(int descriptor) { return ::isatty(descriptor) ? '\r' : '\n'; }

}  // namespace orvane::projects
