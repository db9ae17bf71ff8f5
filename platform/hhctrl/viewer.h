// viewer.h - the desktop's help viewer as a program of its own.
#pragma once

#include <string>
#include <vector>

namespace hhctrl {

// The viewer program found along PATH (absolute folders only), or empty
// when none is installed.
std::string FindViewer();

// Starts the viewer with these arguments, without a shell and without
// waiting for it: a thread of this module collects its exit so it leaves no
// zombie. It gets the process's environment, no terminal input or output
// (its error output stays), none of the process's other descriptors, and
// default signal handling. True when the program started.
bool StartViewer(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hhctrl
