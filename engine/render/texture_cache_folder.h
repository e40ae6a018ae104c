#pragma once
// The folder where converted textures are kept between runs.

namespace rcore {

// Makes "cache\textures" under the game path (or the working folder); false,
// with caching off, when it cannot be made.
bool createTextureCacheFolder();
// The folder text ending in "textures", empty while caching is off.
const char* textureCacheFolder();

}  // namespace rcore
