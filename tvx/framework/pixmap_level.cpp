/*
 * Builds a pixmap over one level of an image, which stays switched to that level afterwards, even
 * if setImage fails.
 */
#include "tvx/framework/pixmap_level.h"

std::unique_ptr<Pixmap> extractLevel(Pixmap& image, int i) {
    if (i < 0 || i >= image.levelCount()) return nullptr;
    image.selectLevel(i);
    auto level = std::make_unique<Pixmap>();
    if (!level->setImage(image.levelData(), image.format(), image.width(), image.height(), image.depth(), false))
        return nullptr;
    return level;
}
