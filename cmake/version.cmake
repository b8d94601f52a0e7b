# The project's version, one place for the project and for meshtool built on its own
# (`meshtool --version`).
set(CELL_SHADING_VERSION 1.0.0)
