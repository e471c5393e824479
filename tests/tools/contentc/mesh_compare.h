#pragma once
// The reader-side check of meshes: after a built repository is loaded, its mesh data and meshes are
// compared with the manifest (names, counts, layout, box, stored bytes, the engine loader's checks).

#include "tools/contentc/manifest.h"

void CompareMeshes(const TManifest& manifest);
