# The compiler warnings of every target, defined once: the project includes this file, and so do
# meshtool and the end-to-end tests when they are configured on their own.
#   CELL_SHADING_WARNINGS       the program, the platform layers, meshtool, benchmarks, fuzz harnesses
#   CELL_SHADING_TEST_WARNINGS  the GoogleTest suites, whose macros trip -Wshadow and -Wconversion;
#                               -Wrestrict gives false alarms on "literal" + std::string in g++ 12
#                               with optimisation (GCC bug 105329)
# CELL_SHADING_WERROR turns every warning into an error.
include_guard(GLOBAL)

option(CELL_SHADING_WERROR "Treat compiler warnings as errors" OFF)

set(CELL_SHADING_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
set(CELL_SHADING_TEST_WARNINGS -Wall -Wextra -Wno-restrict)
if(CELL_SHADING_WERROR)
  list(APPEND CELL_SHADING_WARNINGS -Werror)
  list(APPEND CELL_SHADING_TEST_WARNINGS -Werror)
endif()
