// Loads "Data\model.txt": a little-endian signed 32-bit triangle count, then that many 72-byte
// triangles, read straight into the Mesh because the file layout is the memory layout.
#include "data/mesh_loader.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/run_error.h"
#include "state/app_state.h"

namespace {

// The largest count whose byte size still fits in 32 bits; a larger one would leave a block
// shorter than the triangles the renderer walks.
constexpr int32_t kMaxTriangleCount = static_cast<int32_t>(0xFFFFFFFFu / sizeof(MeshTriangle));

bool TriangleCountFits(int32_t count) { return count >= 0 && count <= kMaxTriangleCount; }

}  // namespace

bool LoadMesh() {
    bool loaded = false;
    HANDLE file = CreateFileA("Data\\model.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;

    DWORD bytes_read = 0;
    if (!ReadFile(file, &mesh.triangle_count, sizeof mesh.triangle_count, &bytes_read, nullptr))
        RaiseRunError(static_cast<int32_t>(GetLastError()));
    if (bytes_read < sizeof mesh.triangle_count) RaiseRunError(kRunErrorShortRead);

    if (TriangleCountFits(mesh.triangle_count)) {
        const DWORD size = static_cast<DWORD>(mesh.triangle_count) * static_cast<DWORD>(sizeof(MeshTriangle));
        mesh.triangles = nullptr;
        if (size != 0) {
            mesh.triangles = static_cast<MeshTriangle*>(GlobalAlloc(GMEM_FIXED, size));
            if (mesh.triangles == nullptr) RaiseRunError(kRunErrorOutOfMemory);
        }
        // The payload's outcome is not an error, but whatever the file did not deliver is zeroed,
        // so the renderer never walks uninitialised memory.
        DWORD payload_read = 0;
        ReadFile(file, mesh.triangles, size, &payload_read, nullptr);
        if (payload_read < size)
            std::memset(reinterpret_cast<BYTE*>(mesh.triangles) + payload_read, 0, size - payload_read);
        loaded = true;
    } else {
        mesh.triangle_count = 0;
        mesh.triangles = nullptr;
    }

    if (!CloseHandle(file)) RaiseRunError(static_cast<int32_t>(GetLastError()));
    return loaded;
}
