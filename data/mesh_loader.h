// Loads the triangle mesh from "Data\model.txt" into the program's Mesh.
#pragma once

bool LoadMesh();
