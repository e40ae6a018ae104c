// The renderer's numbered switches and parameters behind Engine_enable,
// Engine_disable, Engine_get, Engine_set and Engine_setv.
#include <cmath>

#include "engine/render/display.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/texture_factory.h"

namespace rcore {
namespace {

// Shared body of shader_enable and shader_disable; a number without a case is ignored.
void setCapability(int32_t capability, bool on) {
    RendererState& s = state();
    switch (capability) {
        case 0:
            s.block.vertexColours = on;
            computeVertexFormat();
            break;
        case 1:
            // Primitives gathered so far are drawn first, so that they keep the depth setting they
            // were issued under.
            flushPrimitives();
            if (vgl->glEnable && vgl->glDisable) (on ? vgl->glEnable : vgl->glDisable)(GL_DEPTH_TEST);
            break;
        case 2:
            if (vgl->glEnable && vgl->glDisable) (on ? vgl->glEnable : vgl->glDisable)(GL_CULL_FACE);
            break;
        case 8:
            // Fog is kept twice, in the current display and in the stream state, and both must
            // agree. With no current display neither is changed.
            if (!s.current) break;
            s.current->fogOn = on;
            s.block.fogOn = on;
            break;
        default:
            break;
    }
}

// Truncation toward zero of a value that may lie outside int's range.
int32_t truncated(double value) {
    // Only NaN differs from itself. It has to go first, since it would fail both range tests and
    // reach the cast, which is undefined for it.
    if (!(value == value)) return 0;
    // Out-of-range values stick to the nearest limit: 3e9 gives 2147483647 and -3e9 gives
    // -2147483648, while -2.7 passes both tests and gives -2.
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return int32_t(value);
}

}  // namespace

void shader_enable(int32_t capability) { setCapability(capability, true); }
void shader_disable(int32_t capability) { setCapability(capability, false); }

double shader_get(int32_t parameter) {
    RendererState& s = state();
    switch (parameter) {
        // The parameter number is itself the index into the statistics array, so these cases must
        // stay below its 11 entries.
        case 3: case 4: case 5: case 6: case 7: return double(s.statistics[parameter]);
        case 9: return s.block.fogStart;
        case 10: return s.block.fogEnd;
        case 13: return s.textureCompression ? 1.0 : 0.0;
        case 14: return s.textureQuality;
        case 16: return s.scaleFactor;
        case 17: return double(getDetailAdjust());
        default: return 0.0;
    }
}

void shader_set(int32_t parameter, double value) {
    RendererState& s = state();
    switch (parameter) {
        case kParamFogStart:
            if (!s.current) break;
            s.current->fogStart = float(value);
            s.block.fogStart = float(value);
            // The value is stored in both places above even when GL is not ready; only the GL call
            // depends on a ready display.
            if (displayReady()) vgl->glFogf(GL_FOG_START, float(value));
            break;
        case kParamFogEnd:
            if (!s.current) break;
            s.current->fogEnd = float(value);
            s.block.fogEnd = float(value);
            if (displayReady()) vgl->glFogf(GL_FOG_END, float(value));
            break;
        case 12:
            if (vgl->wglSwapIntervalEXT) vgl->wglSwapIntervalEXT(truncated(value));
            break;
        case 13: s.textureCompression = value != 0.0; break;
        case 14: {
            // Limited to 0..2 before narrowing to a byte: -1 gives 0, 1.9 gives 1 and 7 gives 2.
            // NaN fails both comparisons and becomes 0 in truncated.
            int32_t q = value < 0.0 ? 0 : value > 2.0 ? 2 : truncated(value);
            s.textureQuality = uint8_t(q);
            break;
        }
        case kParamObjectTime: s.block.objectTime = float(value); break;
        case kParamTexcoordScale: s.scaleFactor = float(value); break;
        case 17: setDetailAdjust(truncated(value)); break;
        case 19:
            s.bakeSwitch = value != 0.0;
            if (textureFactory) textureFactory->bakeSwitch = s.bakeSwitch;
            break;
        default: break;
    }
}

// Reads exactly four bytes from `values`; a different parameter, a null pointer or no current
// display changes nothing.
void shader_setv(int32_t parameter, const uint8_t* values) {
    RendererState& s = state();
    if (parameter != kParamFogColour || !values || !s.current) return;
    for (int i = 0; i < 4; ++i) {
        s.current->fogColour[i] = values[i];
        s.block.fogColour[i] = values[i];
    }
    if (displayReady()) {
        // GL takes the fog colour as floats from 0 to 1, so a byte of 51 becomes 0.2 and 255
        // becomes 1.
        float colour[4] = {values[0] / 255.0f, values[1] / 255.0f, values[2] / 255.0f, values[3] / 255.0f};
        vgl->glFogfv(GL_FOG_COLOR, colour);
    }
}

// The texture factory's detail adjustment is the negated detail setting;
// the renderer keeps it while no factory runs.
int32_t getDetailAdjust() { return -(textureFactory ? textureFactory->detailAdjustment : state().detailLevel); }
void setDetailAdjust(int32_t adjust) {
    // INT32_MIN has no positive counterpart and negating it would overflow, so it becomes the
    // largest level. An adjust of 2 is stored as -2, which getDetailAdjust negates back to 2.
    int32_t level = adjust == INT32_MIN ? INT32_MAX : -adjust;
    state().detailLevel = level;
    if (textureFactory) textureFactory->detailAdjustment = level;
}

}  // namespace rcore
