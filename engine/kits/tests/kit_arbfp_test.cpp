// The fragment-program kit against the recording GL table: what its
// requirement test asks of the driver, and the texture units each fragment
// state's display list switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/kits/kit_arbfp.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

// One log serves every hook below, because the GL table holds plain function pointers that carry
// no object to write to. It outlives a single test, so a test that compares it must clear it
// first.
std::vector<std::string>& events() {
    static std::vector<std::string> all;
    return all;
}
// Program names and list names both advance this counter, so a name also depends on how many were
// handed out before it.
GLuint gNextName = 0;

// The increment comes before the store, so the first name is 1 and 0 is never given out. The test
// relies on that when it takes a nonzero name as proof that a program was loaded.
void genPrograms(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = ++gNextName;
}
// The 500 keeps list names apart from the small program names in a failure message: after 14
// programs, the next list is 515.
GLuint genLists(GLsizei) { return 500 + ++gNextName; }
void newList(GLuint list, GLenum) { events().push_back("list " + std::to_string(list)); }
void endList() { events().push_back("end"); }
// Binds to other targets are dropped, so vertex program binds cannot disturb the expected
// sequence.
void bindProgram(GLenum target, GLuint program) {
    if (target == GL_FRAGMENT_PROGRAM_ARB) events().push_back("fp " + std::to_string(program));
}
void activeTexture(GLenum unit) { events().push_back("unit " + std::to_string(unit - GL_TEXTURE0_ARB)); }
// An unexpected target appears as its number instead of being dropped, so a stray switch inside a
// list makes the comparison fail.
std::string targetName(GLenum target) {
    return target == GL_TEXTURE_2D ? "2D" : target == GL_TEXTURE_CUBE_MAP_ARB ? "cube" : std::to_string(target);
}
void enable(GLenum target) { events().push_back("+" + targetName(target)); }
void disable(GLenum target) { events().push_back("-" + targetName(target)); }

TEST(FragmentProgramKit, RequiresBothProgramExtensions) {
    struct Case {
        const char* extensions;
        bool supported;
        const char* line;
    };
    const Case cases[] = {
        {"GL_ARB_multitexture GL_ARB_fragment_program", false, "R300 failed - no ARB_vertex_program"},
        {"GL_ARB_multitexture GL_ARB_vertex_program", false, "R300 failed - no ARB_fragment_program"},
        {"GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program", true, nullptr},
    };
    for (const Case& c : cases) {
        RecordingGL gl(c.extensions);
        LogCapture log;
        EXPECT_EQ(r_R300RenderKit::isSupported(), c.supported) << c.extensions;
        // A null line marks the supported case, where the log has to stay empty as well.
        if (c.line)
            EXPECT_TRUE(log.has(c.line)) << c.extensions;
        else
            EXPECT_TRUE(log.lines().empty()) << c.extensions;
    }
    RecordingGL gl("GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program");
    // All three extensions are advertised here, so the refusal can only come from the null entry
    // point.
    vgl->glProgramStringARB = nullptr;
    LogCapture log;
    EXPECT_FALSE(r_R300RenderKit::isSupported());
    EXPECT_TRUE(log.has("R300 failed - no program entry points"));
}

TEST(FragmentProgramKit, EachFragmentStateBindsItsProgramAndSetsItsUnits) {
    ScratchFolder folder("kit-states");
    std::filesystem::create_directories(folder.file("render/ati/r300"));
    for (const char* name : {"renderz.vp1", "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1",
                             "shadow_volume_scale.vp1", "shadow_volume_plane.vp1", "diffspec.vp1",
                             "illum_mask.fp1", "illum_mask_spot.fp1", "diffuse.fp1", "bump_diffuse.fp1", "diffspec.fp1",
                             "bump_diffspec.fp1", "bump_diff_alpha_spec.fp1"})
        std::ofstream(folder.file(std::string("render/ati/r300/") + name)) << "!!ARBfp1.0\nEND\n";
    vorn_set_game_path(folder.path().c_str());

    RecordingGL gl("GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program");
    // The hooks must be in place before the kit is built, since its constructor already generates
    // names and records the lists.
    vgl->glGenProgramsARB = genPrograms;
    vgl->glGenLists = genLists;
    vgl->glNewList = newList;
    vgl->glEndList = endList;
    vgl->glBindProgramARB = bindProgram;
    vgl->glActiveTextureARB = activeTexture;
    vgl->glEnable = enable;
    vgl->glDisable = disable;
    events().clear();
    gNextName = 0;
    {
        // The inner scope destroys the kit while the recording table and the game folder are still
        // there.
        r_R300RenderKit kit;
        EXPECT_TRUE(kit.complete());
        // Per state, units 0 to 3: the one target each enables, "" for none.
        const char* const units[7][4] = {{"2D", "", "", ""},
                                         {"2D", "", "", ""},
                                         {"", "cube", "", "2D"},
                                         {"", "cube", "2D", "2D"},
                                         {"cube", "cube", "", "2D"},
                                         {"cube", "cube", "2D", "2D"},
                                         {"cube", "cube", "2D", "2D"}};
        std::vector<std::string> want;
        // The enum value doubles as the row index into units, so a new or reordered state needs
        // its row changed to match.
        for (int state = r_R300RenderKit::kIllumMaskPoint; state < r_R300RenderKit::kFragmentStateCount; ++state) {
            auto s = r_R300RenderKit::FragmentState(state);
            EXPECT_NE(kit.fragmentProgram(s), 0u);
            want.push_back("list " + std::to_string(kit.fragmentList(s)));
            want.push_back("fp " + std::to_string(kit.fragmentProgram(s)));
            // Each unit gives three events, with the 2D switch before the cube one, and unwanted
            // targets are switched off explicitly. For the first state, unit 0 gives "unit 0",
            // "+2D", "-cube" and unit 1 gives "unit 1", "-2D", "-cube".
            for (int unit = 0; unit < 4; ++unit) {
                want.push_back("unit " + std::to_string(unit));
                std::string on = units[state][unit];
                want.push_back(on == "2D" ? "+2D" : "-2D");
                want.push_back(on == "cube" ? "+cube" : "-cube");
            }
            want.push_back("end");
        }
        // Loading binds each program once before its list records it.
        std::vector<std::string> recorded;
        bool inList = false;
        // The flag is raised before the push and lowered after it, so both the "list" and the
        // "end" event are kept while anything between two lists is dropped.
        for (const std::string& e : events()) {
            if (e.rfind("list ", 0) == 0) inList = true;
            if (inList) recorded.push_back(e);
            if (e == "end") inList = false;
        }
        EXPECT_EQ(recorded, want);
        for (int i = 0; i < r_R300RenderKit::kVertexProgramCount; ++i)
            EXPECT_NE(kit.vertexProgram(r_R300RenderKit::VertexProgram(i)), 0u);
    }
    // The game path is global to the process, so it is reset before the scratch folder goes out of
    // scope.
    vorn_set_game_path("");
}

}  // namespace
