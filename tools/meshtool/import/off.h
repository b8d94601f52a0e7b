// The counts and corners of an OFF file, walked line by line as the model library reads it, so an
// import can refuse a file the library would read in part or with indices it makes up.
#pragma once

#include <string>
#include <string_view>

namespace meshtool {

// What in an OFF file's bytes the model library would read in part or make up, as one line, or
// empty: fewer vertex or face lines than the header states ("the OFF header states 12 faces, but
// the file holds 2"), a count beyond 32 bits, a face line with no corners or more than the nine
// the library reads (it drops such a face and the file's last), one that gives fewer indices than
// its count, an index past the vertices (the library clamps it). Faces are counted from 0, lines
// from 1. A header the library refuses itself, or bytes in UTF-16 or UTF-32, are left to it.
std::string OffFault(std::string_view bytes);

}  // namespace meshtool
