// Between the Windows child process and the atomic file: the temporary file a child writes is the
// one its parent made, handed down as a handle (support/child_process_win32.cpp).
#pragma once

namespace meshtool {

// In a child, the parent's temporary file (a HANDLE the child inherited); null elsewhere.
void* InheritedOutputFile();

// The temporary file (a HANDLE) that children started from now on inherit; null for none.
void ShareOutputFileWithChildren(void* file);

}  // namespace meshtool
