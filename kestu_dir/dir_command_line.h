// kestu-dir's command line. Only --help and --version, exactly so and as the
// first argument, are options; any other first argument names DIR, whatever
// bytes it holds ("-", a leading "-", a newline), and the rest are kestu's.
#pragma once

// Answers --help or --version on standard output and ends the process with
// status 0, or writes the usage line to standard error and ends it with
// status 2 when no DIR is given; otherwise returns.
void check_dir_command_line(int argc, char** argv);
