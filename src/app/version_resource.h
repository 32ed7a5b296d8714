// The version-resource JSON of this build, compiled in from src/app/version_resource.json with
// the build's copyright text filled in (see cmake/EmbedVersion.cmake).
#pragma once

namespace pavlet {

extern const char kVersionResourceJSON[];

}  // namespace pavlet
