// The lengths a glTF file states, held against the file and the files it names, so an import can
// refuse a file the model library would allocate for far beyond what it holds.
#pragma once

#include <string>
#include <string_view>

namespace meshtool {

// What in a glTF file's bytes states more bytes than there are, as one line, or empty. A binary
// file (`binary`, a .glb) is checked for its header's total length, its JSON chunk's (a JSON scene's,
// in version 1) and its BIN chunk's against the file ("the glb file states a JSON chunk of
// 4294967280 bytes, but holds 1004"); then every buffer's byteLength against what it names: the
// file at its uri, taken relative to `folder` (the file's own folder, ending in '/', or empty),
// or a glb's BIN chunk for its first buffer when that has no uri. Buffers given in data: URIs,
// files that cannot be found, a JSON text that does not parse and bytes that are no glb are left
// to the library, which refuses them without allocating for what they state.
std::string GltfFault(std::string_view bytes, bool binary, const std::string& folder);

}  // namespace meshtool
