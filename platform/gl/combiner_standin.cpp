// Register combiners and texture shaders as entry points: the state they
// set is kept here (and in our own record of display lists, which the
// driver cannot compile), and each draw made while combiners are on runs
// with the fragment program that the state translates to.
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gl/combiner_program.h"
#include "platform/gl/standin_parts.h"

namespace plat::gl {
namespace {

struct Driver {
    decltype(&::glEnable) enable;
    decltype(&::glDisable) disable;
    decltype(&::glIsEnabled) isEnabled;
    decltype(&::glGetIntegerv) getIntegerv;
    decltype(&::glTexEnvi) texEnvi;
    decltype(&::glTexEnvf) texEnvf;
    decltype(&::glTexEnviv) texEnviv;
    decltype(&::glTexEnvfv) texEnvfv;
    decltype(&::glNewList) newList;
    decltype(&::glEndList) endList;
    decltype(&::glCallList) callList;
    decltype(&::glCallLists) callLists;
    decltype(&::glDeleteLists) deleteLists;
    decltype(&::glBegin) begin;
    decltype(&::glEnd) end;
    decltype(&::glDrawArrays) drawArrays;
    decltype(&::glDrawElements) drawElements;
    PFNGLMULTIDRAWARRAYSEXTPROC multiDrawArrays;      // null where the driver has none
    PFNGLMULTIDRAWELEMENTSEXTPROC multiDrawElements;  // null where the driver has none
    decltype(&::glGetError) getError;
    decltype(&::glGetString) getString;
    PFNGLACTIVETEXTUREARBPROC activeTexture;
    PFNGLGENPROGRAMSARBPROC genPrograms;
    PFNGLDELETEPROGRAMSARBPROC deletePrograms;
    PFNGLBINDPROGRAMARBPROC bindProgram;
    PFNGLPROGRAMSTRINGARBPROC programString;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC programLocal;
    PFNGLGETPROGRAMIVARBPROC getProgramiv;
};

Driver gl{};
CombinerState gState;
std::unordered_map<std::string, GLuint> gPrograms;
// Our part of each display list, replayed after the driver's part.
std::unordered_map<GLuint, std::vector<std::function<void()>>> gLists;
GLuint gCompiling = 0;
bool gCompileAndRun = false;
GLenum gCompileUnit = GL_TEXTURE0_ARB;
// The fragment program binding a draw displaced, restored after it.
bool gDrawing = false;
bool gHadProgram = false;
GLint gPreviousProgram = 0;
bool gNotedUntranslated = false;
// The error flag of the stand-in's own calls, reported by glGetError ahead
// of the driver's; only the first stays until it is read.
GLenum gError = GL_NO_ERROR;

void raise(GLenum error) {
    if (gError == GL_NO_ERROR) gError = error;
}

void raise(CombinerError e) {
    switch (e) {
    case CombinerError::none: break;
    case CombinerError::invalidEnum: raise(GL_INVALID_ENUM); break;
    case CombinerError::invalidValue: raise(GL_INVALID_VALUE); break;
    case CombinerError::invalidOperation: raise(GL_INVALID_OPERATION); break;
    }
}
bool gNotedRejected = false;

void run(std::function<void()> command) {
    if (gCompiling) {
        gLists[gCompiling].push_back(command);
        if (!gCompileAndRun) return;
    }
    command();
}

bool ours(GLenum cap) {
    return cap == GL_REGISTER_COMBINERS_NV || cap == GL_PER_STAGE_CONSTANTS_NV ||
           cap == GL_TEXTURE_SHADER_NV;
}

bool& flagOf(GLenum cap) {
    if (cap == GL_REGISTER_COMBINERS_NV) return gState.combinersOn;
    if (cap == GL_PER_STAGE_CONSTANTS_NV) return gState.perStageConstants;
    return gState.textureShaderOn;
}

// The unit texture-environment calls address: the one a list being
// compiled has chosen, else the driver's.
int activeUnit() {
    if (gCompiling) return static_cast<int>(gCompileUnit - GL_TEXTURE0_ARB);
    GLint unit = GL_TEXTURE0_ARB;
    gl.getIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    return unit - GL_TEXTURE0_ARB;
}

std::array<GLenum, kTextureShaderUnits> enabledTargets() {
    std::array<GLenum, kTextureShaderUnits> targets{};
    GLint active = GL_TEXTURE0_ARB;
    gl.getIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    for (int i = 0; i < kTextureShaderUnits; ++i) {
        gl.activeTexture(GL_TEXTURE0_ARB + i);
        for (GLenum t : {GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_3D, GL_TEXTURE_2D, GL_TEXTURE_1D}) {
            if (gl.isEnabled(t)) {
                targets[i] = t;
                break;
            }
        }
    }
    gl.activeTexture(static_cast<GLenum>(active));
    return targets;
}

GLuint programFor(const CombinerProgram& p) {
    auto found = gPrograms.find(p.text);
    if (found != gPrograms.end()) return found->second;
    // An error the caller has not read yet must survive our own check.
    GLenum pending = gl.getError();
    if (pending != GL_NO_ERROR) raise(pending);
    while (gl.getError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    gl.genPrograms(1, &id);
    gl.bindProgram(GL_FRAGMENT_PROGRAM_ARB, id);
    gl.programString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                     static_cast<GLsizei>(p.text.size()), p.text.c_str());
    if (gl.getError() != GL_NO_ERROR) {
        if (!gNotedRejected) {
            const GLubyte* why = gl.getString(GL_PROGRAM_ERROR_STRING_ARB);
            std::string line = "GL stand-in: the driver refused a combiner program: ";
            standInNote((line + (why ? reinterpret_cast<const char*>(why) : "")).c_str());
            gNotedRejected = true;
        }
        gl.deletePrograms(1, &id);
        id = 0;
    }
    gPrograms.emplace(p.text, id);
    return id;
}

void beforeDraw() {
    if (!gState.combinersOn || gDrawing) return;
    std::array<GLenum, kTextureShaderUnits> targets{};
    if (!gState.textureShaderOn) targets = enabledTargets();
    CombinerProgram p = translateCombiners(gState, targets);
    if (!p.untranslated.empty() && !gNotedUntranslated) {
        standInNote("GL stand-in: a texture shader operation is not translated; its unit reads 0");
        gNotedUntranslated = true;
    }
    gHadProgram = gl.isEnabled(GL_FRAGMENT_PROGRAM_ARB);
    gl.getProgramiv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &gPreviousProgram);
    GLuint id = programFor(p);
    if (!id) return;
    gl.bindProgram(GL_FRAGMENT_PROGRAM_ARB, id);
    std::vector<std::array<float, 4>> locals = combinerProgramLocals(gState);
    for (size_t i = 0; i < locals.size(); ++i)
        gl.programLocal(GL_FRAGMENT_PROGRAM_ARB, static_cast<GLuint>(i), locals[i].data());
    gl.enable(GL_FRAGMENT_PROGRAM_ARB);
    gDrawing = true;
}

void afterDraw() {
    if (!gDrawing) return;
    gDrawing = false;
    gl.bindProgram(GL_FRAGMENT_PROGRAM_ARB, static_cast<GLuint>(gPreviousProgram));
    if (!gHadProgram) gl.disable(GL_FRAGMENT_PROGRAM_ARB);
}

// ---- the extensions' entry points ----

bool isColourParameter(GLenum name) { return name == GL_CONSTANT_COLOR0_NV || name == GL_CONSTANT_COLOR1_NV; }

void combinerParameterfv(GLenum name, const GLfloat* v) {
    if (!v) return;
    std::array<float, 4> c{v[0], 0, 0, 0};
    if (isColourParameter(name)) c = {v[0], v[1], v[2], v[3]};
    run([name, c] { raise(setCombinerParameter(gState, name, c.data())); });
}
void combinerParameteriv(GLenum name, const GLint* v) {
    if (!v) return;
    GLfloat f[4] = {static_cast<GLfloat>(v[0]), 0, 0, 0};
    if (isColourParameter(name))
        for (int i = 0; i < 4; ++i) f[i] = static_cast<GLfloat>(v[i]);
    combinerParameterfv(name, f);
}
// The one-value forms have no colour to give: a colour name is refused
// instead of reading three values past the caller's one.
void combinerParameterf(GLenum name, GLfloat v) {
    if (isColourParameter(name)) return run([] { raise(GL_INVALID_ENUM); });
    combinerParameterfv(name, &v);
}
void combinerParameteri(GLenum name, GLint v) {
    if (isColourParameter(name)) return run([] { raise(GL_INVALID_ENUM); });
    combinerParameteriv(name, &v);
}

void combinerInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                   GLenum usage) {
    run([=] { raise(setCombinerInput(gState, stage, portion, variable, input, mapping, usage)); });
}

void combinerOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale,
                    GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean mux) {
    run([=] {
        raise(setCombinerOutput(gState, stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux));
    });
}

void finalCombinerInput(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    run([=] { raise(setFinalCombinerInput(gState, variable, input, mapping, usage)); });
}

void combinerStageParameterfv(GLenum stage, GLenum name, const GLfloat* v) {
    if (!v) return;
    std::array<float, 4> c{v[0], v[1], v[2], v[3]};
    run([=] { raise(setCombinerStageParameter(gState, stage, name, c.data())); });
}

const CombinerPortion* portionOf(GLenum stage, GLenum portion) {
    int i = static_cast<int>(stage) - GL_COMBINER0_NV;
    if (i < 0 || i >= kMaxGeneralCombiners) return nullptr;
    return portion == GL_RGB ? &gState.stages[i].rgb
           : portion == GL_ALPHA ? &gState.stages[i].alpha : nullptr;
}

bool inputQuery(const CombinerInput& in, GLenum name, GLint* out) {
    if (name == GL_COMBINER_INPUT_NV) *out = static_cast<GLint>(in.reg);
    else if (name == GL_COMBINER_MAPPING_NV) *out = static_cast<GLint>(in.mapping);
    else if (name == GL_COMBINER_COMPONENT_USAGE_NV) *out = static_cast<GLint>(in.usage);
    else return false;
    return true;
}

void getCombinerInputiv(GLenum stage, GLenum portion, GLenum variable, GLenum name, GLint* out) {
    const CombinerPortion* p = portionOf(stage, portion);
    int v = static_cast<int>(variable) - GL_VARIABLE_A_NV;
    if (p && out && v >= 0 && v < 4) inputQuery(p->in[v], name, out);
}
void getCombinerInputfv(GLenum stage, GLenum portion, GLenum variable, GLenum name, GLfloat* out) {
    GLint i = 0;
    getCombinerInputiv(stage, portion, variable, name, &i);
    if (out) *out = static_cast<GLfloat>(i);
}

void getCombinerOutputiv(GLenum stage, GLenum portion, GLenum name, GLint* out) {
    const CombinerPortion* p = portionOf(stage, portion);
    if (!p || !out) return;
    switch (name) {
    case GL_COMBINER_AB_OUTPUT_NV: *out = static_cast<GLint>(p->abOutput); break;
    case GL_COMBINER_CD_OUTPUT_NV: *out = static_cast<GLint>(p->cdOutput); break;
    case GL_COMBINER_SUM_OUTPUT_NV: *out = static_cast<GLint>(p->sumOutput); break;
    case GL_COMBINER_SCALE_NV: *out = static_cast<GLint>(p->scale); break;
    case GL_COMBINER_BIAS_NV: *out = static_cast<GLint>(p->bias); break;
    case GL_COMBINER_AB_DOT_PRODUCT_NV: *out = p->abDot; break;
    case GL_COMBINER_CD_DOT_PRODUCT_NV: *out = p->cdDot; break;
    case GL_COMBINER_MUX_SUM_NV: *out = p->mux; break;
    default: break;
    }
}
void getCombinerOutputfv(GLenum stage, GLenum portion, GLenum name, GLfloat* out) {
    GLint i = 0;
    getCombinerOutputiv(stage, portion, name, &i);
    if (out) *out = static_cast<GLfloat>(i);
}

void getFinalInputiv(GLenum variable, GLenum name, GLint* out) {
    int v = static_cast<int>(variable) - GL_VARIABLE_A_NV;
    if (out && v >= 0 && v < 7) inputQuery(gState.finalInputs[v], name, out);
}
void getFinalInputfv(GLenum variable, GLenum name, GLfloat* out) {
    GLint i = 0;
    getFinalInputiv(variable, name, &i);
    if (out) *out = static_cast<GLfloat>(i);
}

void getCombinerStageParameterfv(GLenum stage, GLenum name, GLfloat* out) {
    int i = static_cast<int>(stage) - GL_COMBINER0_NV;
    if (!out || i < 0 || i >= kMaxGeneralCombiners) return;
    const auto& c = name == GL_CONSTANT_COLOR1_NV ? gState.stages[i].constant1
                                                  : gState.stages[i].constant0;
    if (name == GL_CONSTANT_COLOR0_NV || name == GL_CONSTANT_COLOR1_NV)
        std::memcpy(out, c.data(), sizeof(float) * 4);
}

// ---- the core entries the stand-in watches ----

void enable(GLenum cap) {
    if (ours(cap)) run([cap] { flagOf(cap) = true; });
    else gl.enable(cap);
}
void disable(GLenum cap) {
    if (ours(cap)) run([cap] { flagOf(cap) = false; });
    else gl.disable(cap);
}
GLboolean isEnabled(GLenum cap) { return ours(cap) ? flagOf(cap) : gl.isEnabled(cap); }

void getIntegerv(GLenum name, GLint* out) {
    if (!out) return;
    switch (name) {
    case GL_MAX_GENERAL_COMBINERS_NV: *out = kMaxGeneralCombiners; return;
    case GL_NUM_GENERAL_COMBINERS_NV: *out = gState.generalCombiners; return;
    case GL_COLOR_SUM_CLAMP_NV: *out = gState.colourSumClamp; return;
    case GL_REGISTER_COMBINERS_NV: case GL_PER_STAGE_CONSTANTS_NV: case GL_TEXTURE_SHADER_NV:
        *out = flagOf(name);
        return;
    default: gl.getIntegerv(name, out);
    }
}

void shaderEnv(GLenum name, GLint value) {
    int unit = activeUnit();
    run([=] { raise(setTextureShaderEnv(gState, unit, name, value)); });
}
void texEnvi(GLenum target, GLenum name, GLint v) {
    if (target == GL_TEXTURE_SHADER_NV) shaderEnv(name, v);
    else gl.texEnvi(target, name, v);
}
void texEnvf(GLenum target, GLenum name, GLfloat v) {
    if (target == GL_TEXTURE_SHADER_NV) shaderEnv(name, static_cast<GLint>(v));
    else gl.texEnvf(target, name, v);
}
void texEnviv(GLenum target, GLenum name, const GLint* v) {
    if (target == GL_TEXTURE_SHADER_NV) {
        if (v) shaderEnv(name, v[0]);
    } else {
        gl.texEnviv(target, name, v);
    }
}
void texEnvfv(GLenum target, GLenum name, const GLfloat* v) {
    if (target == GL_TEXTURE_SHADER_NV) {
        if (v) shaderEnv(name, static_cast<GLint>(v[0]));
    } else {
        gl.texEnvfv(target, name, v);
    }
}

void activeTexture(GLenum unit) {
    if (gCompiling) gCompileUnit = unit;
    gl.activeTexture(unit);
}

GLenum getError() {
    GLenum e = gError;
    gError = GL_NO_ERROR;
    return e != GL_NO_ERROR ? e : gl.getError();
}

void newList(GLuint list, GLenum mode) {
    gl.newList(list, mode);
    if (gCompiling || list == 0 || (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE)) return;
    GLint unit = GL_TEXTURE0_ARB;
    gl.getIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    gCompileUnit = static_cast<GLenum>(unit);
    gLists[list].clear();
    gCompiling = list;
    gCompileAndRun = mode == GL_COMPILE_AND_EXECUTE;
}
void endList() {
    gl.endList();
    gCompiling = 0;
}
void replay(GLuint list) {
    auto found = gLists.find(list);
    if (found == gLists.end()) return;
    std::vector<std::function<void()>> commands = found->second;
    for (auto& c : commands) c();
}
void callList(GLuint list) {
    gl.callList(list);
    if (gCompiling) {
        gLists[gCompiling].push_back([list] { replay(list); });
        if (!gCompileAndRun) return;
    }
    replay(list);
}
void callLists(GLsizei n, GLenum type, const GLvoid* lists) {
    gl.callLists(n, type, lists);
    if (!lists || n <= 0) return;
    for (GLsizei i = 0; i < n; ++i) {
        GLuint id = 0;
        switch (type) {
        case GL_UNSIGNED_BYTE: id = static_cast<const GLubyte*>(lists)[i]; break;
        case GL_BYTE: id = static_cast<GLuint>(static_cast<const GLbyte*>(lists)[i]); break;
        case GL_UNSIGNED_SHORT: id = static_cast<const GLushort*>(lists)[i]; break;
        case GL_SHORT: id = static_cast<GLuint>(static_cast<const GLshort*>(lists)[i]); break;
        case GL_UNSIGNED_INT: case GL_INT: id = static_cast<const GLuint*>(lists)[i]; break;
        default: return;  // the driver reports the type
        }
        if (gCompiling) {
            gLists[gCompiling].push_back([id] { replay(id); });
            if (!gCompileAndRun) continue;
        }
        replay(id);
    }
}
void deleteLists(GLuint list, GLsizei range) {
    gl.deleteLists(list, range);
    for (GLsizei i = 0; i < range; ++i) gLists.erase(list + static_cast<GLuint>(i));
}

void begin(GLenum mode) {
    if (!gCompiling) beforeDraw();
    gl.begin(mode);
}
void end() {
    gl.end();
    afterDraw();
}
void drawArrays(GLenum mode, GLint first, GLsizei count) {
    if (!gCompiling) beforeDraw();
    gl.drawArrays(mode, first, count);
    afterDraw();
}
void drawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    if (!gCompiling) beforeDraw();
    gl.drawElements(mode, count, type, indices);
    afterDraw();
}
// The engine draws a call's runs in one multi-draw; without the driver's
// entry the runs go one by one.
void multiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei n) {
    if (!gCompiling) beforeDraw();
    if (gl.multiDrawArrays)
        gl.multiDrawArrays(mode, first, count, n);
    else
        for (GLsizei i = 0; i < n; ++i) gl.drawArrays(mode, first[i], count[i]);
    afterDraw();
}
void multiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices, GLsizei n) {
    if (!gCompiling) beforeDraw();
    if (gl.multiDrawElements)
        gl.multiDrawElements(mode, count, type, indices, n);
    else
        for (GLsizei i = 0; i < n; ++i) gl.drawElements(mode, count[i], type, indices[i]);
    afterDraw();
}

const NamedEntry kEntries[] = {
    {"glCombinerParameterfvNV", entryOf(&combinerParameterfv)},
    {"glCombinerParameterfNV", entryOf(&combinerParameterf)},
    {"glCombinerParameterivNV", entryOf(&combinerParameteriv)},
    {"glCombinerParameteriNV", entryOf(&combinerParameteri)},
    {"glCombinerInputNV", entryOf(&combinerInput)},
    {"glCombinerOutputNV", entryOf(&combinerOutput)},
    {"glFinalCombinerInputNV", entryOf(&finalCombinerInput)},
    {"glGetCombinerInputParameterfvNV", entryOf(&getCombinerInputfv)},
    {"glGetCombinerInputParameterivNV", entryOf(&getCombinerInputiv)},
    {"glGetCombinerOutputParameterfvNV", entryOf(&getCombinerOutputfv)},
    {"glGetCombinerOutputParameterivNV", entryOf(&getCombinerOutputiv)},
    {"glGetFinalCombinerInputParameterfvNV", entryOf(&getFinalInputfv)},
    {"glGetFinalCombinerInputParameterivNV", entryOf(&getFinalInputiv)},
    {"glCombinerStageParameterfvNV", entryOf(&combinerStageParameterfv)},
    {"glGetCombinerStageParameterfvNV", entryOf(&getCombinerStageParameterfv)},
    {"glEnable", entryOf(&enable)},
    {"glDisable", entryOf(&disable)},
    {"glIsEnabled", entryOf(&isEnabled)},
    {"glGetIntegerv", entryOf(&getIntegerv)},
    {"glTexEnvi", entryOf(&texEnvi)},
    {"glTexEnvf", entryOf(&texEnvf)},
    {"glTexEnviv", entryOf(&texEnviv)},
    {"glTexEnvfv", entryOf(&texEnvfv)},
    {"glActiveTextureARB", entryOf(&activeTexture)},
    {"glGetError", entryOf(&getError)},
    {"glNewList", entryOf(&newList)},
    {"glEndList", entryOf(&endList)},
    {"glCallList", entryOf(&callList)},
    {"glCallLists", entryOf(&callLists)},
    {"glDeleteLists", entryOf(&deleteLists)},
    {"glBegin", entryOf(&begin)},
    {"glEnd", entryOf(&end)},
    {"glDrawArrays", entryOf(&drawArrays)},
    {"glDrawElements", entryOf(&drawElements)},
    {"glMultiDrawArraysEXT", entryOf(&multiDrawArrays)},
    {"glMultiDrawElementsEXT", entryOf(&multiDrawElements)},
};

}  // namespace

bool installCombinerStandIn(void* (*next)(const char*)) {
    Driver d{};
    if (!nextEntries(next, d.enable, "glEnable", d.disable, "glDisable", d.isEnabled, "glIsEnabled",
                     d.getIntegerv, "glGetIntegerv", d.texEnvi, "glTexEnvi", d.texEnvf, "glTexEnvf",
                     d.texEnviv, "glTexEnviv", d.texEnvfv, "glTexEnvfv", d.newList, "glNewList",
                     d.endList, "glEndList", d.callList, "glCallList", d.callLists, "glCallLists",
                     d.deleteLists, "glDeleteLists", d.begin, "glBegin", d.end, "glEnd",
                     d.drawArrays, "glDrawArrays", d.drawElements, "glDrawElements", d.getError, "glGetError",
                     d.getString, "glGetString", d.activeTexture, "glActiveTextureARB",
                     d.genPrograms, "glGenProgramsARB", d.deletePrograms, "glDeleteProgramsARB",
                     d.bindProgram, "glBindProgramARB", d.programString, "glProgramStringARB",
                     d.programLocal, "glProgramLocalParameter4fvARB", d.getProgramiv, "glGetProgramivARB"))
        return false;
    d.multiDrawArrays = reinterpret_cast<PFNGLMULTIDRAWARRAYSEXTPROC>(next("glMultiDrawArraysEXT"));
    d.multiDrawElements = reinterpret_cast<PFNGLMULTIDRAWELEMENTSEXTPROC>(next("glMultiDrawElementsEXT"));
    gl = d;
    gState = CombinerState{};
    return true;
}

void uninstallCombinerStandIn() {
    // The programs die with their context; only our bookkeeping goes.
    gPrograms.clear();
    gLists.clear();
    gCompiling = 0;
    gDrawing = false;
    gError = GL_NO_ERROR;
    gState = CombinerState{};
}

void* combinerStandInProc(const char* name) {
    return findEntry(kEntries, name);
}

}  // namespace plat::gl
