// The state the triangle-edge display draws in: depth-tested lines in front
// of everything (depth range 0), untextured and unblended, and the state it
// replaced put back afterwards.
#include "engine/render/gl_table.h"
#include "engine/render/pass_plan.h"

namespace {

// What beginWireframe replaced, until endWireframe.
struct SavedWireframeState {
    GLboolean depthTest = GL_FALSE;
    GLboolean culling = GL_FALSE;
    GLboolean scissor = GL_FALSE;
    GLboolean depthMask = GL_TRUE;
    GLint depthFunc = GL_LEQUAL;
    GLboolean texCoordArray = GL_FALSE;
    GLfloat depthRange[2] = {0.0f, 1.0f};
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// A single record, not a stack: a second beginWireframe before endWireframe would overwrite the
// caller's state with the line state, so the pairs must not nest.
SavedWireframeState gSaved;

void setEnabled(GLenum capability, GLboolean on) {
    if (on)
        vgl->glEnable(capability);
    else
        vgl->glDisable(capability);
}

}  // namespace

void s_MaterialPasses::beginWireframe() {
    SavedWireframeState& s = gSaved;
    s.depthTest = vgl->glIsEnabled(GL_DEPTH_TEST);
    s.culling = vgl->glIsEnabled(GL_CULL_FACE);
    s.scissor = vgl->glIsEnabled(GL_SCISSOR_TEST);
    vgl->glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    vgl->glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    // Texture coordinate arrays are enabled per client unit, so unit 0 is selected before the
    // query; endWireframe selects it again before putting the answer back.
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    s.texCoordArray = vgl->glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glEnable(GL_DEPTH_TEST);
    vgl->glDepthMask(GL_TRUE);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glDisable(GL_ALPHA_TEST);
    // Unit 1 comes first so that unit 0 is left active, the unit on which endWireframe expects to
    // enable texturing again.
    vgl->glActiveTextureARB(GL_TEXTURE1_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_FOG);
    vgl->glGetFloatv(GL_DEPTH_RANGE, s.depthRange);
    // With near and far both 0, every fragment gets depth 0 and passes GL_LEQUAL against whatever
    // is stored; as depth writes are on, the lines also leave 0 behind them.
    vgl->glDepthRange(0.0, 0.0);
    vgl->glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
    vgl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void s_MaterialPasses::endWireframe() {
    const SavedWireframeState& s = gSaved;
    // Culling is recorded by beginWireframe but switched off by the caller, so only the enabled
    // case needs putting back.
    if (s.culling) vgl->glEnable(GL_CULL_FACE);
    setEnabled(GL_SCISSOR_TEST, s.scissor);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glDepthRange(s.depthRange[0], s.depthRange[1]);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    if (s.texCoordArray) vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    setEnabled(GL_DEPTH_TEST, s.depthTest);
    vgl->glDepthMask(s.depthMask);
    vgl->glDepthFunc(GLenum(s.depthFunc));
    vgl->glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
}

void s_MaterialPasses::drawWireframeOverlay(s_PrimitiveList& list) {
    beginWireframe();
    // Green whatever colours the stream's vertices carry.
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    vgl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // This must follow beginWireframe, which records whether culling was on. Without culling, the
    // edges of triangles facing away are drawn too.
    vgl->glDisable(GL_CULL_FACE);
    list.draw();
    // The polygon mode is not part of the saved state, so it goes back to filled here.
    vgl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    endWireframe();
}
