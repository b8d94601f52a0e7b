// Between the Windows child process and the list of names to remove: a child that runs the
// command again (support/child_process_win32.cpp) makes that command's temporary names too, and
// ends without unwinding, so it removes them itself.
#pragma once

namespace meshtool {

// Removes what is listed now, latest first, as the console's end would, and empties the list.
void RemoveListed();

}  // namespace meshtool
