// Indexed drawing with 32-bit indices, answering the primitives drawn.
#include "engine/render/shadow_region.h"

namespace {

// A strip of fewer than three indices, or a list of fewer than one
// triangle, draws nothing; a negative count is refused rather than handed
// to the driver.
int32_t primitives(GLenum mode, int32_t count) {
    if (count <= 0) return 0;
    if (mode == GL_TRIANGLE_STRIP) return count > 2 ? count - 2 : 0;
    return count / 3;
}

}  // namespace

int32_t drawElementsU32(GLenum mode, const uint32_t* indices, int32_t count) {
    if (count <= 0 || !indices) return 0;
    vgl->glDrawElements(mode, count, GL_UNSIGNED_INT, indices);
    return primitives(mode, count);
}

int32_t drawElementsListsU32(GLenum mode, const int32_t* counts, const uint32_t* const* lists, int32_t listCount) {
    if (!counts || !lists || listCount <= 0) return 0;
    int32_t total = 0;
    if (vgl->glMultiDrawElementsEXT) {
        for (int32_t i = 0; i < listCount; ++i)
            if (counts[i] < 0) return 0;
        vgl->glMultiDrawElementsEXT(mode, counts, GL_UNSIGNED_INT, reinterpret_cast<const void* const*>(lists),
                                    listCount);
        for (int32_t i = 0; i < listCount; ++i) total += primitives(mode, counts[i]);
        return total;
    }
    for (int32_t i = 0; i < listCount; ++i) total += drawElementsU32(mode, lists[i], counts[i]);
    return total;
}
