/*
 * Checks how the table turns an extension string into bound entries and flags, with no driver or
 * display. A fake binder answers every name, so an entry that stays null shows that the table did
 * not ask for it or cleared it, not that a lookup failed. The tests read a table through two
 * views, the set of names with a non-null entry and a string of its flags, and compare both with
 * what the given extension list should produce.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"

namespace {

// Answers every name with a pointer of its own, as GLX does whether or not
// the driver has the entry.
class FakeBinder : public u_Binder {
public:
    bool open(const char*) override { return true; }
    void* lookup(const char* name) override {
        auto it = addresses_.find(name);
        // The address follows from the map's size before the insert: the first name gets 0x1000,
        // the second 0x1010. None is null, and a name asked for again gets the same address.
        if (it == addresses_.end()) it = addresses_.emplace(name, 0x1000 + 16 * addresses_.size()).first;
        return reinterpret_cast<void*>(it->second);
    }

private:
    std::map<std::string, uintptr_t> addresses_;
};

// Every extension entry of the table by name.
std::map<std::string, void*> extensionEntries(const r_GLTable& t) {
    std::map<std::string, void*> m;
// Key and field come from the same token, so a key is spelled exactly like its entry. The VGL_
// lists apply this macro to each of their names, which lets a name added to a list show up in the
// counts below.
#define ENTRY(name) m[#name] = reinterpret_cast<void*>(t.name);
    ENTRY(wglSwapIntervalEXT)
    ENTRY(wglGetSwapIntervalEXT)
    ENTRY(wglAllocateMemoryNV)
    ENTRY(wglFreeMemoryNV)
    VGL_EXT_COMPILED_VERTEX_ARRAY(ENTRY)
    VGL_ARB_MULTITEXTURE(ENTRY)
    VGL_ARB_TEXTURE_COMPRESSION(ENTRY)
    VGL_ARB_PROGRAM(ENTRY)
    VGL_ARB_VERTEX_BUFFER_OBJECT(ENTRY)
    VGL_EXT_VERTEX_WEIGHTING(ENTRY)
    VGL_EXT_TEXTURE3D(ENTRY)
    VGL_EXT_MULTI_DRAW_ARRAYS(ENTRY)
    VGL_NV_VERTEX_ARRAY_RANGE(ENTRY)
    VGL_NV_FENCE(ENTRY)
    VGL_NV_REGISTER_COMBINERS(ENTRY)
    VGL_NV_REGISTER_COMBINERS2(ENTRY)
    VGL_NV_VERTEX_PROGRAM(ENTRY)
    VGL_ATI_FRAGMENT_SHADER(ENTRY)
    VGL_ATI_VERTEX_ARRAY_OBJECT(ENTRY)
    VGL_ATI_ELEMENT_ARRAY(ENTRY)
    VGL_ATI_VERTEX_ATTRIB_ARRAY_OBJECT(ENTRY)
    VGL_ATI_MAP_OBJECT_BUFFER(ENTRY)
    VGL_ATI_SEPARATE_STENCIL(ENTRY)
#undef ENTRY
    return m;
}

// Keeps just the names whose entry is not null, so the set's size is the number of bound entries.
std::set<std::string> boundNames(const r_GLTable& t) {
    std::set<std::string> out;
    for (auto& [name, p] : extensionEntries(t))
        if (p) out.insert(name);
    return out;
}

// Words come in this fixed order, each with a trailing space, whatever the order in the extension
// string; expected strings must be written the same way.
std::string flagsOf(const r_GLTable& t) {
    std::string s;
    if (t.hasBGRA) s += "bgra ";
    if (t.hasTextureEnvAdd) s += "add ";
    if (t.hasARBFragmentProgram) s += "fp ";
    if (t.hasARBVertexProgram) s += "vp ";
    if (t.hasNVTextureShader) s += "ts ";
    if (t.hasNVTextureShader2) s += "ts2 ";
    if (t.hasNVMultisampleFilterHint) s += "msfh ";
    if (t.hasS3TC) s += "s3tc ";
    return s;
}

// One row: an extension string, the exact flags and number of entries it should give, and a few
// names that must be among them. The number catches an extra or a lost entry, the names catch a
// wrong one.
struct Case {
    const char* extensions;
    const char* flags;
    size_t bound;
    std::vector<const char*> someBound;
};

TEST(GLTable, EachExtensionAloneBindsExactlyItsEntriesAndFlag) {
    // Some extensions lead to the same entries: the two program rows expect 62 each and differ in
    // their flag, and the two vertex array range rows expect 4 each, their samples together naming
    // all four.
    const Case cases[] = {
        {"GL_EXT_bgra", "bgra ", 0, {}},
        {"GL_EXT_texture_env_add", "add ", 0, {}},
        {"GL_ARB_texture_env_add", "add ", 0, {}},
        {"WGL_EXT_swap_control", "", 2, {"wglSwapIntervalEXT", "wglGetSwapIntervalEXT"}},
        {"GL_EXT_compiled_vertex_array", "", 2, {"glLockArraysEXT", "glUnlockArraysEXT"}},
        {"GL_ARB_multitexture", "", 2, {"glActiveTextureARB", "glClientActiveTextureARB"}},
        {"GL_ARB_texture_compression", "", 7, {"glCompressedTexImage2DARB", "glGetCompressedTexImageARB"}},
        {"GL_ARB_vertex_program", "vp ", 62, {"glProgramStringARB", "glVertexAttrib4NubARB"}},
        {"GL_ARB_fragment_program", "fp ", 62, {"glBindProgramARB", "glVertexAttribPointerARB"}},
        {"GL_ARB_vertex_buffer_object", "", 11, {"glBindBufferARB", "glGetBufferPointervARB"}},
        {"GL_EXT_vertex_weighting", "", 3, {"glVertexWeightPointerEXT"}},
        {"GL_EXT_texture3D", "", 1, {"glTexImage3DEXT"}},
        {"GL_EXT_multi_draw_arrays", "", 2, {"glMultiDrawElementsEXT"}},
        {"GL_NV_multisample_filter_hint", "msfh ", 0, {}},
        {"GL_EXT_texture_compression_s3tc", "s3tc ", 0, {}},
        {"GL_NV_vertex_array_range", "", 4, {"wglAllocateMemoryNV", "glFlushVertexArrayRangeNV"}},
        {"GL_NV_vertex_array_range2", "", 4, {"wglFreeMemoryNV", "glVertexArrayRangeNV"}},
        {"GL_NV_fence", "", 7, {"glGetFenceivNV"}},
        {"GL_NV_register_combiners", "", 13, {"glCombinerParameterfvNV", "glGetFinalCombinerInputParameterivNV"}},
        {"GL_NV_register_combiners2", "", 2, {"glCombinerStageParameterfvNV"}},
        {"GL_NV_texture_shader", "ts ", 0, {}},
        {"GL_NV_texture_shader2", "ts2 ", 0, {}},
        {"GL_NV_vertex_program", "", 63, {"glBindProgramNV", "glVertexAttribs4ubvNV"}},
        {"GL_ATI_fragment_shader", "", 14, {"glGenFragmentShadersATI", "glSetFragmentShaderConstantATI"}},
        {"GL_ATI_vertex_array_object", "", 12, {"glNewObjectBufferATI", "glGetVariantArrayObjectivATI"}},
        {"GL_ATI_element_array", "", 3, {"glDrawRangeElementArrayATI"}},
        {"GL_ATI_vertex_attrib_array_object", "", 3, {"glVertexAttribArrayObjectATI"}},
        {"GL_ATI_map_object_buffer", "", 2, {"glMapObjectBufferATI"}},
        {"GL_ATI_separate_stencil", "", 2, {"glStencilOpSeparateATI", "glStencilFuncSeparateATI"}},
    };
    FakeBinder binder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        // A fresh table for each row keeps entries of the row before out of the count. The binder
        // can be shared, as it only remembers addresses.
        r_GLTable table;
        table.detectExtensions(c.extensions, binder);
        EXPECT_EQ(flagsOf(table), c.flags);
        std::set<std::string> bound = boundNames(table);
        EXPECT_EQ(bound.size(), c.bound);
        for (const char* name : c.someBound) EXPECT_TRUE(bound.count(name)) << name;
        EXPECT_FALSE(bound.count("glVertexAttrib4ubNV"));
    }
}

TEST(GLTable, DetectingAgainWithoutAnExtensionNullsItsEntries) {
    FakeBinder binder;
    r_GLTable table;
    table.detectExtensions("GL_EXT_bgra GL_ARB_multitexture GL_ATI_separate_stencil GL_ARB_vertex_program", binder);
    EXPECT_NE(table.glActiveTextureARB, nullptr);
    EXPECT_NE(table.glStencilOpSeparateATI, nullptr);
    EXPECT_EQ(flagsOf(table), "bgra vp ");

    // The same table is used again on purpose: entries and flags from the first call must go, not
    // merely stay unset.
    table.detectExtensions("GL_ARB_multitexture", binder);
    EXPECT_NE(table.glActiveTextureARB, nullptr);
    EXPECT_EQ(table.glStencilOpSeparateATI, nullptr);
    EXPECT_EQ(table.glProgramStringARB, nullptr);
    EXPECT_EQ(flagsOf(table), "");
    // The two left are the multitexture pair, so nothing else survived from the first list.
    EXPECT_EQ(boundNames(table).size(), 2u);
}

TEST(GLTable, NamesMatchOnlyAsWholeWords) {
    FakeBinder binder;
    r_GLTable table;
    // A longer name contains the shorter one but is not it.
    table.detectExtensions("GL_NV_register_combiners2 GL_ARB_multitextureX XGL_EXT_bgra GL_NV_texture_shader2", binder);
    // The list holds only the name ending in 2, so the entries of the shorter name stay null while
    // the stage entry below is bound.
    EXPECT_EQ(table.glCombinerParameterfvNV, nullptr);
    EXPECT_NE(table.glCombinerStageParameterfvNV, nullptr);
    EXPECT_EQ(table.glActiveTextureARB, nullptr);
    // Neither the X in front of GL_EXT_bgra nor the 2 after GL_NV_texture_shader may count as a
    // match, which leaves one flag.
    EXPECT_EQ(flagsOf(table), "ts2 ");

    // In "GL_AB GL_A" the first hit is only a prefix, so the search has to go on past it to find
    // the whole word. A null list and an empty name both give false.
    struct { const char* list; const char* name; bool found; } words[] = {
        {"GL_A GL_B", "GL_A", true},     {"GL_A GL_B", "GL_B", true},   {"GL_AB GL_B", "GL_A", false},
        {"GL_AB GL_A", "GL_A", true},    {"XGL_A", "GL_A", false},      {"GL_A ", "GL_A", true},
        {"", "GL_A", false},             {nullptr, "GL_A", false},      {"GL_A", "", false},
    };
    // A null list is printed as a word, since streaming a null char pointer is undefined.
    for (auto& w : words) EXPECT_EQ(glHasExtension(w.list, w.name), w.found) << (w.list ? w.list : "null");
}

TEST(GLTable, CoreBindingLooksEveryCoreNameUp) {
    FakeBinder binder;
    r_GLTable table;
    table.bindCore(binder);
    // The binder knows every name, so a null here would mean that bindCore never looked it up.
    EXPECT_NE(table.glAccum, nullptr);
    EXPECT_NE(table.glViewport, nullptr);
    EXPECT_NE(table.glDrawElements, nullptr);
    // Extensions wait for a context.
    EXPECT_TRUE(boundNames(table).empty());
}

}  // namespace
