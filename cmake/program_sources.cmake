# The sources of the program's code that other builds link as they are, named once: the loaders and
# the run-time error report that meshtool runs on a user's file, and the kernel calls over POSIX.
# The project builds them into its own libraries; meshtool, configured on its own, into its.
include_guard(GLOBAL)

get_filename_component(CELL_SHADING_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. REALPATH)
set(CELL_SHADING_LOADER_SOURCES
  ${CELL_SHADING_ROOT}/state/app_state.cpp
  ${CELL_SHADING_ROOT}/data/mesh_loader.cpp
  ${CELL_SHADING_ROOT}/data/shade_ramp_loader.cpp
  ${CELL_SHADING_ROOT}/runtime/run_error.cpp
)
set(CELL_SHADING_POSIX_KERNEL_SOURCES
  ${CELL_SHADING_ROOT}/platform/posix/kernel.cpp
  ${CELL_SHADING_ROOT}/platform/call_trace.cpp
)
