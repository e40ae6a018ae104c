#pragma once
// One level of an image as an image of its own.
#include <memory>

#include "engine/render/shared/pixmap.h"

// Selects level i of the image and describes it (format, width, height,
// depth) over the level's pixels, which stay the image's; null when the
// image has no level i.
std::unique_ptr<Pixmap> extractLevel(Pixmap& image, int i);
