/*
 * Lists GL function names as macros that take another macro, X, and apply it to each name, so one
 * edit here reaches both the declaration and the binding. gl_table.h passes a macro that declares
 * a member typed after the GL prototype and initially null; gl_table.cpp passes one that looks the
 * name up and stores the address in that member. A name therefore has to match the GL headers
 * exactly, or the member does not compile. The names of one extension list share a single presence
 * test when they are bound.
 */
#pragma once
// Names of the GL entry points the renderer's function table holds, as
// X-macro lists: core GL 1.1 in alphabetical order, then one list per
// extension group in the order the detection binds them.

#define VGL_CORE_ENTRIES(X) \
    X(glAccum) \
    X(glAlphaFunc) \
    X(glAreTexturesResident) \
    X(glArrayElement) \
    X(glBegin) \
    X(glBindTexture) \
    X(glBitmap) \
    X(glBlendFunc) \
    X(glCallList) \
    X(glCallLists) \
    X(glClear) \
    X(glClearAccum) \
    X(glClearColor) \
    X(glClearDepth) \
    X(glClearIndex) \
    X(glClearStencil) \
    X(glClipPlane) \
    X(glColor3b) \
    X(glColor3bv) \
    X(glColor3d) \
    X(glColor3dv) \
    X(glColor3f) \
    X(glColor3fv) \
    X(glColor3i) \
    X(glColor3iv) \
    X(glColor3s) \
    X(glColor3sv) \
    X(glColor3ub) \
    X(glColor3ubv) \
    X(glColor3ui) \
    X(glColor3uiv) \
    X(glColor3us) \
    X(glColor3usv) \
    X(glColor4b) \
    X(glColor4bv) \
    X(glColor4d) \
    X(glColor4dv) \
    X(glColor4f) \
    X(glColor4fv) \
    X(glColor4i) \
    X(glColor4iv) \
    X(glColor4s) \
    X(glColor4sv) \
    X(glColor4ub) \
    X(glColor4ubv) \
    X(glColor4ui) \
    X(glColor4uiv) \
    X(glColor4us) \
    X(glColor4usv) \
    X(glColorMask) \
    X(glColorMaterial) \
    X(glColorPointer) \
    X(glCopyPixels) \
    X(glCopyTexImage1D) \
    X(glCopyTexImage2D) \
    X(glCopyTexSubImage1D) \
    X(glCopyTexSubImage2D) \
    X(glCullFace) \
    X(glDeleteLists) \
    X(glDeleteTextures) \
    X(glDepthFunc) \
    X(glDepthMask) \
    X(glDepthRange) \
    X(glDisable) \
    X(glDisableClientState) \
    X(glDrawArrays) \
    X(glDrawBuffer) \
    X(glDrawElements) \
    X(glDrawPixels) \
    X(glEdgeFlag) \
    X(glEdgeFlagPointer) \
    X(glEdgeFlagv) \
    X(glEnable) \
    X(glEnableClientState) \
    X(glEnd) \
    X(glEndList) \
    X(glEvalCoord1d) \
    X(glEvalCoord1dv) \
    X(glEvalCoord1f) \
    X(glEvalCoord1fv) \
    X(glEvalCoord2d) \
    X(glEvalCoord2dv) \
    X(glEvalCoord2f) \
    X(glEvalCoord2fv) \
    X(glEvalMesh1) \
    X(glEvalMesh2) \
    X(glEvalPoint1) \
    X(glEvalPoint2) \
    X(glFeedbackBuffer) \
    X(glFinish) \
    X(glFlush) \
    X(glFogf) \
    X(glFogfv) \
    X(glFogi) \
    X(glFogiv) \
    X(glFrontFace) \
    X(glFrustum) \
    X(glGenLists) \
    X(glGenTextures) \
    X(glGetBooleanv) \
    X(glGetClipPlane) \
    X(glGetDoublev) \
    X(glGetError) \
    X(glGetFloatv) \
    X(glGetIntegerv) \
    X(glGetLightfv) \
    X(glGetLightiv) \
    X(glGetMapdv) \
    X(glGetMapfv) \
    X(glGetMapiv) \
    X(glGetMaterialfv) \
    X(glGetMaterialiv) \
    X(glGetPixelMapfv) \
    X(glGetPixelMapuiv) \
    X(glGetPixelMapusv) \
    X(glGetPointerv) \
    X(glGetPolygonStipple) \
    X(glGetString) \
    X(glGetTexEnvfv) \
    X(glGetTexEnviv) \
    X(glGetTexGendv) \
    X(glGetTexGenfv) \
    X(glGetTexGeniv) \
    X(glGetTexImage) \
    X(glGetTexLevelParameterfv) \
    X(glGetTexLevelParameteriv) \
    X(glGetTexParameterfv) \
    X(glGetTexParameteriv) \
    X(glHint) \
    X(glIndexMask) \
    X(glIndexPointer) \
    X(glIndexd) \
    X(glIndexdv) \
    X(glIndexf) \
    X(glIndexfv) \
    X(glIndexi) \
    X(glIndexiv) \
    X(glIndexs) \
    X(glIndexsv) \
    X(glIndexub) \
    X(glIndexubv) \
    X(glInitNames) \
    X(glInterleavedArrays) \
    X(glIsEnabled) \
    X(glIsList) \
    X(glIsTexture) \
    X(glLightModelf) \
    X(glLightModelfv) \
    X(glLightModeli) \
    X(glLightModeliv) \
    X(glLightf) \
    X(glLightfv) \
    X(glLighti) \
    X(glLightiv) \
    X(glLineStipple) \
    X(glLineWidth) \
    X(glListBase) \
    X(glLoadIdentity) \
    X(glLoadMatrixd) \
    X(glLoadMatrixf) \
    X(glLoadName) \
    X(glLogicOp) \
    X(glMap1d) \
    X(glMap1f) \
    X(glMap2d) \
    X(glMap2f) \
    X(glMapGrid1d) \
    X(glMapGrid1f) \
    X(glMapGrid2d) \
    X(glMapGrid2f) \
    X(glMaterialf) \
    X(glMaterialfv) \
    X(glMateriali) \
    X(glMaterialiv) \
    X(glMatrixMode) \
    X(glMultMatrixd) \
    X(glMultMatrixf) \
    X(glNewList) \
    X(glNormal3b) \
    X(glNormal3bv) \
    X(glNormal3d) \
    X(glNormal3dv) \
    X(glNormal3f) \
    X(glNormal3fv) \
    X(glNormal3i) \
    X(glNormal3iv) \
    X(glNormal3s) \
    X(glNormal3sv) \
    X(glNormalPointer) \
    X(glOrtho) \
    X(glPassThrough) \
    X(glPixelMapfv) \
    X(glPixelMapuiv) \
    X(glPixelMapusv) \
    X(glPixelStoref) \
    X(glPixelStorei) \
    X(glPixelTransferf) \
    X(glPixelTransferi) \
    X(glPixelZoom) \
    X(glPointSize) \
    X(glPolygonMode) \
    X(glPolygonOffset) \
    X(glPolygonStipple) \
    X(glPopAttrib) \
    X(glPopClientAttrib) \
    X(glPopMatrix) \
    X(glPopName) \
    X(glPrioritizeTextures) \
    X(glPushAttrib) \
    X(glPushClientAttrib) \
    X(glPushMatrix) \
    X(glPushName) \
    X(glRasterPos2d) \
    X(glRasterPos2dv) \
    X(glRasterPos2f) \
    X(glRasterPos2fv) \
    X(glRasterPos2i) \
    X(glRasterPos2iv) \
    X(glRasterPos2s) \
    X(glRasterPos2sv) \
    X(glRasterPos3d) \
    X(glRasterPos3dv) \
    X(glRasterPos3f) \
    X(glRasterPos3fv) \
    X(glRasterPos3i) \
    X(glRasterPos3iv) \
    X(glRasterPos3s) \
    X(glRasterPos3sv) \
    X(glRasterPos4d) \
    X(glRasterPos4dv) \
    X(glRasterPos4f) \
    X(glRasterPos4fv) \
    X(glRasterPos4i) \
    X(glRasterPos4iv) \
    X(glRasterPos4s) \
    X(glRasterPos4sv) \
    X(glReadBuffer) \
    X(glReadPixels) \
    X(glRectd) \
    X(glRectdv) \
    X(glRectf) \
    X(glRectfv) \
    X(glRecti) \
    X(glRectiv) \
    X(glRects) \
    X(glRectsv) \
    X(glRenderMode) \
    X(glRotated) \
    X(glRotatef) \
    X(glScaled) \
    X(glScalef) \
    X(glScissor) \
    X(glSelectBuffer) \
    X(glShadeModel) \
    X(glStencilFunc) \
    X(glStencilMask) \
    X(glStencilOp) \
    X(glTexCoord1d) \
    X(glTexCoord1dv) \
    X(glTexCoord1f) \
    X(glTexCoord1fv) \
    X(glTexCoord1i) \
    X(glTexCoord1iv) \
    X(glTexCoord1s) \
    X(glTexCoord1sv) \
    X(glTexCoord2d) \
    X(glTexCoord2dv) \
    X(glTexCoord2f) \
    X(glTexCoord2fv) \
    X(glTexCoord2i) \
    X(glTexCoord2iv) \
    X(glTexCoord2s) \
    X(glTexCoord2sv) \
    X(glTexCoord3d) \
    X(glTexCoord3dv) \
    X(glTexCoord3f) \
    X(glTexCoord3fv) \
    X(glTexCoord3i) \
    X(glTexCoord3iv) \
    X(glTexCoord3s) \
    X(glTexCoord3sv) \
    X(glTexCoord4d) \
    X(glTexCoord4dv) \
    X(glTexCoord4f) \
    X(glTexCoord4fv) \
    X(glTexCoord4i) \
    X(glTexCoord4iv) \
    X(glTexCoord4s) \
    X(glTexCoord4sv) \
    X(glTexCoordPointer) \
    X(glTexEnvf) \
    X(glTexEnvfv) \
    X(glTexEnvi) \
    X(glTexEnviv) \
    X(glTexGend) \
    X(glTexGendv) \
    X(glTexGenf) \
    X(glTexGenfv) \
    X(glTexGeni) \
    X(glTexGeniv) \
    X(glTexImage1D) \
    X(glTexImage2D) \
    X(glTexParameterf) \
    X(glTexParameterfv) \
    X(glTexParameteri) \
    X(glTexParameteriv) \
    X(glTexSubImage1D) \
    X(glTexSubImage2D) \
    X(glTranslated) \
    X(glTranslatef) \
    X(glVertex2d) \
    X(glVertex2dv) \
    X(glVertex2f) \
    X(glVertex2fv) \
    X(glVertex2i) \
    X(glVertex2iv) \
    X(glVertex2s) \
    X(glVertex2sv) \
    X(glVertex3d) \
    X(glVertex3dv) \
    X(glVertex3f) \
    X(glVertex3fv) \
    X(glVertex3i) \
    X(glVertex3iv) \
    X(glVertex3s) \
    X(glVertex3sv) \
    X(glVertex4d) \
    X(glVertex4dv) \
    X(glVertex4f) \
    X(glVertex4fv) \
    X(glVertex4i) \
    X(glVertex4iv) \
    X(glVertex4s) \
    X(glVertex4sv) \
    X(glVertexPointer) \
    X(glViewport)

// The two calls work as a pair. Between them GL may use a copy of the vertices it has already
// transformed, so the arrays must not change until glUnlockArraysEXT has been called.
#define VGL_EXT_COMPILED_VERTEX_ARRAY(X) \
    X(glLockArraysEXT) \
    X(glUnlockArraysEXT)

// Only the unit selectors are listed; the glMultiTexCoord calls have no member in the table.
// glActiveTextureARB picks the unit for texture binds and enables, glClientActiveTextureARB the
// one for glTexCoordPointer, and setting one does not move the other.
#define VGL_ARB_MULTITEXTURE(X) \
    X(glActiveTextureARB) \
    X(glClientActiveTextureARB)

// These depend on GL_ARB_texture_compression alone. The S3TC formats are a separate extension that
// brings no functions and is kept as the flag hasS3TC, so an upload in such a format needs both
// the flag and a non-null entry here.
#define VGL_ARB_TEXTURE_COMPRESSION(X) \
    X(glGetCompressedTexImageARB) \
    X(glCompressedTexSubImage1DARB) \
    X(glCompressedTexSubImage2DARB) \
    X(glCompressedTexSubImage3DARB) \
    X(glCompressedTexImage1DARB) \
    X(glCompressedTexImage2DARB) \
    X(glCompressedTexImage3DARB)

// Bound when either the vertex or the fragment program extension is present. A non-null
// glProgramStringARB therefore does not tell which kind of program the driver takes;
// hasARBVertexProgram and hasARBFragmentProgram do. With only the fragment extension the
// glVertexAttrib names are looked up as well and may come back null.
#define VGL_ARB_PROGRAM(X) \
    X(glVertexAttrib1dARB) \
    X(glVertexAttrib1dvARB) \
    X(glVertexAttrib1fARB) \
    X(glVertexAttrib1fvARB) \
    X(glVertexAttrib1sARB) \
    X(glVertexAttrib1svARB) \
    X(glVertexAttrib2dARB) \
    X(glVertexAttrib2dvARB) \
    X(glVertexAttrib2fARB) \
    X(glVertexAttrib2fvARB) \
    X(glVertexAttrib2sARB) \
    X(glVertexAttrib2svARB) \
    X(glVertexAttrib3dARB) \
    X(glVertexAttrib3dvARB) \
    X(glVertexAttrib3fARB) \
    X(glVertexAttrib3fvARB) \
    X(glVertexAttrib3sARB) \
    X(glVertexAttrib3svARB) \
    X(glVertexAttrib4NbvARB) \
    X(glVertexAttrib4NivARB) \
    X(glVertexAttrib4NsvARB) \
    X(glVertexAttrib4NubARB) \
    X(glVertexAttrib4NubvARB) \
    X(glVertexAttrib4NuivARB) \
    X(glVertexAttrib4NusvARB) \
    X(glVertexAttrib4bvARB) \
    X(glVertexAttrib4dARB) \
    X(glVertexAttrib4dvARB) \
    X(glVertexAttrib4fARB) \
    X(glVertexAttrib4fvARB) \
    X(glVertexAttrib4ivARB) \
    X(glVertexAttrib4sARB) \
    X(glVertexAttrib4svARB) \
    X(glVertexAttrib4ubvARB) \
    X(glVertexAttrib4uivARB) \
    X(glVertexAttrib4usvARB) \
    X(glVertexAttribPointerARB) \
    X(glEnableVertexAttribArrayARB) \
    X(glDisableVertexAttribArrayARB) \
    X(glGetVertexAttribdvARB) \
    X(glGetVertexAttribfvARB) \
    X(glGetVertexAttribivARB) \
    X(glGetVertexAttribPointervARB) \
    X(glProgramStringARB) \
    X(glBindProgramARB) \
    X(glDeleteProgramsARB) \
    X(glGenProgramsARB) \
    X(glProgramEnvParameter4dARB) \
    X(glProgramEnvParameter4dvARB) \
    X(glProgramEnvParameter4fARB) \
    X(glProgramEnvParameter4fvARB) \
    X(glProgramLocalParameter4dARB) \
    X(glProgramLocalParameter4dvARB) \
    X(glProgramLocalParameter4fARB) \
    X(glProgramLocalParameter4fvARB) \
    X(glGetProgramEnvParameterdvARB) \
    X(glGetProgramEnvParameterfvARB) \
    X(glGetProgramLocalParameterdvARB) \
    X(glGetProgramLocalParameterfvARB) \
    X(glGetProgramivARB) \
    X(glGetProgramStringARB) \
    X(glIsProgramARB)

// While an array buffer is bound, the pointer given to calls such as glVertexPointer is read as a
// byte offset into it, so code going back to client memory has to bind buffer 0 first. If
// glUnmapBufferARB answers GL_FALSE the contents are lost and have to be written again.
#define VGL_ARB_VERTEX_BUFFER_OBJECT(X) \
    X(glBindBufferARB) \
    X(glDeleteBuffersARB) \
    X(glGenBuffersARB) \
    X(glIsBufferARB) \
    X(glBufferDataARB) \
    X(glBufferSubDataARB) \
    X(glGetBufferSubDataARB) \
    X(glMapBufferARB) \
    X(glUnmapBufferARB) \
    X(glGetBufferParameterivARB) \
    X(glGetBufferPointervARB)

// Each vertex carries one weight that blends two modelview matrices, the second getting what is
// left up to 1. A weight of 0.25 takes a quarter of the first transform's result and three
// quarters of the second's.
#define VGL_EXT_VERTEX_WEIGHTING(X) \
    X(glVertexWeightfEXT) \
    X(glVertexWeightfvEXT) \
    X(glVertexWeightPointerEXT)

// A list of one name, so that it is declared and bound in the same way as the rest. The core list
// stops at GL 1.1, which has no 3D images, so an uncompressed 3D upload depends on this extension
// being named even where the driver's GL version is newer.
#define VGL_EXT_TEXTURE3D(X) \
    X(glTexImage3DEXT)

// One call draws several ranges: first {0, 10} with count {4, 6} draws vertices 0 to 3 and then 10
// to 15, without joining the two. Where the entries are null, a loop over glDrawArrays or
// glDrawElements gives the same picture.
#define VGL_EXT_MULTI_DRAW_ARRAYS(X) \
    X(glMultiDrawArraysEXT) \
    X(glMultiDrawElementsEXT)

// Only the gl half of the extension. wglAllocateMemoryNV and wglFreeMemoryNV are written out by
// hand in gl_table.h, because members made from these lists take their type from gl.h and glext.h,
// which declare no wgl functions.
#define VGL_NV_VERTEX_ARRAY_RANGE(X) \
    X(glFlushVertexArrayRangeNV) \
    X(glVertexArrayRangeNV)

// A fence marks a place in the command stream: glTestFenceNV asks whether the GPU has passed it,
// glFinishFenceNV waits until it has. Vertex array range memory may still be read after the draw
// call returns, so whoever rewrites it needs such a check first. The two extensions are tested
// separately, so either list can be null without the other.
#define VGL_NV_FENCE(X) \
    X(glDeleteFencesNV) \
    X(glGenFencesNV) \
    X(glIsFenceNV) \
    X(glTestFenceNV) \
    X(glGetFenceivNV) \
    X(glFinishFenceNV) \
    X(glSetFenceNV)

// glCombinerInputNV and glCombinerOutputNV set up one general stage at a time,
// glFinalCombinerInputNV the last step. How many general stages run is a parameter of its own, set
// through glCombinerParameteriNV, so settings made for a stage beyond that number have no effect.
#define VGL_NV_REGISTER_COMBINERS(X) \
    X(glCombinerParameterfvNV) \
    X(glCombinerParameterfNV) \
    X(glCombinerParameterivNV) \
    X(glCombinerParameteriNV) \
    X(glCombinerInputNV) \
    X(glCombinerOutputNV) \
    X(glFinalCombinerInputNV) \
    X(glGetCombinerInputParameterfvNV) \
    X(glGetCombinerInputParameterivNV) \
    X(glGetCombinerOutputParameterfvNV) \
    X(glGetCombinerOutputParameterivNV) \
    X(glGetFinalCombinerInputParameterfvNV) \
    X(glGetFinalCombinerInputParameterivNV)

// Adds constants that belong to a single combiner stage. The extension's name starts with the
// whole of GL_NV_register_combiners, so a plain substring search for the shorter name would also
// find this one; glHasExtension compares whole words and keeps the two apart.
#define VGL_NV_REGISTER_COMBINERS2(X) \
    X(glCombinerStageParameterfvNV) \
    X(glGetCombinerStageParameterfvNV)

// Many names differ from the ARB program list only in their suffix, yet they are separate members
// and are called differently: glLoadProgramNV takes the program's number, while glProgramStringARB
// loads into whichever program is bound. The glVertexAttribs forms set a run of attributes, so
// glVertexAttribs4fvNV with index 2 and count 3 writes attributes 2, 3 and 4.
#define VGL_NV_VERTEX_PROGRAM(X) \
    X(glAreProgramsResidentNV) \
    X(glBindProgramNV) \
    X(glDeleteProgramsNV) \
    X(glExecuteProgramNV) \
    X(glGenProgramsNV) \
    X(glGetProgramParameterdvNV) \
    X(glGetProgramParameterfvNV) \
    X(glGetProgramivNV) \
    X(glGetProgramStringNV) \
    X(glGetTrackMatrixivNV) \
    X(glGetVertexAttribdvNV) \
    X(glGetVertexAttribfvNV) \
    X(glGetVertexAttribivNV) \
    X(glGetVertexAttribPointervNV) \
    X(glIsProgramNV) \
    X(glLoadProgramNV) \
    X(glProgramParameter4dNV) \
    X(glProgramParameter4dvNV) \
    X(glProgramParameter4fNV) \
    X(glProgramParameter4fvNV) \
    X(glProgramParameters4dvNV) \
    X(glProgramParameters4fvNV) \
    X(glRequestResidentProgramsNV) \
    X(glTrackMatrixNV) \
    X(glVertexAttribPointerNV) \
    X(glVertexAttrib1dNV) \
    X(glVertexAttrib1dvNV) \
    X(glVertexAttrib1fNV) \
    X(glVertexAttrib1fvNV) \
    X(glVertexAttrib1sNV) \
    X(glVertexAttrib1svNV) \
    X(glVertexAttrib2dNV) \
    X(glVertexAttrib2dvNV) \
    X(glVertexAttrib2fNV) \
    X(glVertexAttrib2fvNV) \
    X(glVertexAttrib2sNV) \
    X(glVertexAttrib2svNV) \
    X(glVertexAttrib3dNV) \
    X(glVertexAttrib3dvNV) \
    X(glVertexAttrib3fNV) \
    X(glVertexAttrib3fvNV) \
    X(glVertexAttrib3sNV) \
    X(glVertexAttrib3svNV) \
    X(glVertexAttrib4dNV) \
    X(glVertexAttrib4dvNV) \
    X(glVertexAttrib4fNV) \
    X(glVertexAttrib4fvNV) \
    X(glVertexAttrib4sNV) \
    X(glVertexAttrib4svNV) \
    X(glVertexAttrib4ubvNV) \
    X(glVertexAttribs1dvNV) \
    X(glVertexAttribs1fvNV) \
    X(glVertexAttribs1svNV) \
    X(glVertexAttribs2dvNV) \
    X(glVertexAttribs2fvNV) \
    X(glVertexAttribs2svNV) \
    X(glVertexAttribs3dvNV) \
    X(glVertexAttribs3fvNV) \
    X(glVertexAttribs3svNV) \
    X(glVertexAttribs4dvNV) \
    X(glVertexAttribs4fvNV) \
    X(glVertexAttribs4svNV) \
    X(glVertexAttribs4ubvNV)

// A shader is built here by calls instead of from text: what is issued between
// glBeginFragmentShaderATI and glEndFragmentShaderATI goes into the bound shader. Within a pass
// the glPassTexCoordATI and glSampleMapATI calls come before the arithmetic. The digit in an
// operation's name is its number of arguments, so a multiply-add needs the form with 3.
#define VGL_ATI_FRAGMENT_SHADER(X) \
    X(glGenFragmentShadersATI) \
    X(glBindFragmentShaderATI) \
    X(glDeleteFragmentShaderATI) \
    X(glBeginFragmentShaderATI) \
    X(glEndFragmentShaderATI) \
    X(glPassTexCoordATI) \
    X(glSampleMapATI) \
    X(glColorFragmentOp1ATI) \
    X(glColorFragmentOp2ATI) \
    X(glColorFragmentOp3ATI) \
    X(glAlphaFragmentOp1ATI) \
    X(glAlphaFragmentOp2ATI) \
    X(glAlphaFragmentOp3ATI) \
    X(glSetFragmentShaderConstantATI)

// Vertex data lives in buffers named by the handle that glNewObjectBufferATI returns, 0 meaning
// that it failed. glArrayObjectATI takes this handle and a byte offset where glVertexPointer and
// its like take an address, so the two ways of setting an array cannot share their arguments.
#define VGL_ATI_VERTEX_ARRAY_OBJECT(X) \
    X(glNewObjectBufferATI) \
    X(glIsObjectBufferATI) \
    X(glUpdateObjectBufferATI) \
    X(glGetObjectBufferfvATI) \
    X(glGetObjectBufferivATI) \
    X(glFreeObjectBufferATI) \
    X(glArrayObjectATI) \
    X(glGetArrayObjectfvATI) \
    X(glGetArrayObjectivATI) \
    X(glVariantArrayObjectATI) \
    X(glGetVariantArrayObjectfvATI) \
    X(glGetVariantArrayObjectivATI)

// The index array is state set by glElementPointerATI, so the draw calls take no index pointer as
// glDrawElements does. The range form is also told the lowest and highest index used, and the
// indices drawn have to stay within them.
#define VGL_ATI_ELEMENT_ARRAY(X) \
    X(glElementPointerATI) \
    X(glDrawElementArrayATI) \
    X(glDrawRangeElementArrayATI)

// Does for numbered vertex attributes what glArrayObjectATI does for the fixed arrays. The buffer
// handles it takes come from glNewObjectBufferATI in another list with its own presence test, so a
// caller has to find both lists bound.
#define VGL_ATI_VERTEX_ATTRIB_ARRAY_OBJECT(X) \
    X(glVertexAttribArrayObjectATI) \
    X(glGetVertexAttribArrayObjectfvATI) \
    X(glGetVertexAttribArrayObjectivATI)

// Gives direct access to a buffer made by glNewObjectBufferATI; the buffer has to be unmapped
// again before anything is drawn from it. Where these are null, glUpdateObjectBufferATI can still
// copy new data in.
#define VGL_ATI_MAP_OBJECT_BUFFER(X) \
    X(glMapObjectBufferATI) \
    X(glUnmapObjectBufferATI)

// Sets different stencil rules for front and back faces, so a shadow volume can be drawn in one
// pass with culling off. Where the entries are null it takes two passes, one for each side.
// glStencilFuncSeparateATI takes two comparison functions but a single reference value and mask,
// which both sides share.
#define VGL_ATI_SEPARATE_STENCIL(X) \
    X(glStencilOpSeparateATI) \
    X(glStencilFuncSeparateATI)
