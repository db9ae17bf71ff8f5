// help_request.h - what the viewer is asked to show for one help request.
#pragma once

#include <win/winbase.h>

#include <string>
#include <vector>

namespace hhctrl {

// The help file a request names, as an absolute path to an existing regular
// file, or empty. The request may name it as a local path in drive form and
// may add a topic ("help.chm::/page.htm") or a window ("help.chm>main"):
// the viewer is given the file.
std::string HelpFileOf(const char* requested);

// The viewer's arguments after its own path: the topic of a context number
// for the help-context command, else the file alone. The file is absolute,
// so it can never be taken for an option.
std::vector<std::string> ViewerArguments(const std::string& file, UINT command, DWORD_PTR data);

}  // namespace hhctrl
