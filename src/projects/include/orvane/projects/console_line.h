#pragma once

namespace orvane::projects {

// The end of a console line that the next one replaces: a carriage return on a terminal, where the
// next line overwrites it, and a line feed elsewhere (a log file, a pipe), where the lines would
// otherwise run together.
char replaceable_line_end(int descriptor);

}  // namespace orvane::projects
