/*
 * Chooses which GL extensions missing from the driver our own code serves, and routes name lookups
 * to the layers chosen. Installing reads the driver's extension string, works from the bottom
 * layer up (array objects, range, combiners) and raises a flag for each layer that installs; the
 * lookups read those flags. A lookup through standInProc starts at the top layer and falls
 * through, while a layer's own bindings start just below it, so that it does not bind to itself.
 * Uninstalling lowers the flags, after which lookups reach the driver alone.
 */
#include "platform/gl/standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/gl/standin_parts.h"
#include "platform/gl_driver.h"

namespace plat::gl {
namespace {

void (*gSink)(const char*) = nullptr;
int gAllowed = -1;  // -1: from the environment
bool gCombiners = false;
bool gRange = false;
bool gArrayObjects = false;
bool gSwapControl = false;
std::set<std::string> gNoted;

// Matches whole space-separated names, since strstr also finds a name inside a longer one:
// "GL_NV_vertex_array_range" is found in "GL_NV_vertex_array_range2", but the "2" after it fails
// the end test and the search goes on behind it. A null list holds nothing.
bool listed(const char* extensions, const char* name) {
    size_t len = std::strlen(name);
    for (const char* p = extensions; p && (p = std::strstr(p, name)) != nullptr; p += len) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[len] == '\0' || p[len] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Each stand-in says once per process that it serves.
void noteOnce(const std::string& line) {
    // The set outlives uninstallStandIns, so installing again for a new context does not repeat a
    // note.
    if (gNoted.insert(line).second) standInNote(line.c_str());
}

// What lies below each stand-in: combiners over the range over the array
// objects over the driver.
void* belowRange(const char* name) {
    void* p = gArrayObjects ? arrayObjectStandInProc(name) : nullptr;
    return p ? p : driverProc(name);
}

void* belowCombiners(const char* name) {
    void* p = gRange ? rangeStandInProc(name) : nullptr;
    return p ? p : belowRange(name);
}

}  // namespace

void* topProc(const char* name) {
    void* p = standInProc(name);
    return p ? p : driverProc(name);
}

void* driverProc(const char* name) { return glDriver().procAddress(name); }

void standInNote(const char* line) {
    if (gSink) gSink(line);
    else std::fprintf(stderr, "%s\n", line);
}

void setStandInLog(void (*sink)(const char*)) { gSink = sink; }

void allowStandIns(bool allowed) { gAllowed = allowed; }

bool standInsAllowed() {
    if (gAllowed >= 0) return gAllowed;
    const char* v = std::getenv("VORN_GL_STANDINS");
    return !(v && (std::strcmp(v, "0") == 0 || std::strcmp(v, "off") == 0));
}

std::string installStandIns(const char* driverExtensions) {
    uninstallStandIns();
    std::string out = driverExtensions ? driverExtensions : "";
    if (!standInsAllowed()) return out;
    auto add = [&out](const char* name) {
        // Tests the growing string, so a name the driver already lists is not added twice.
        if (!listed(out.c_str(), name)) out += out.empty() ? name : std::string(" ") + name;
    };
    if (!listed(driverExtensions, "GL_ATI_vertex_array_object") &&
        listed(driverExtensions, "GL_ARB_vertex_buffer_object") &&
        installArrayObjectStandIn(&driverProc)) {
        gArrayObjects = true;
        add("GL_ATI_vertex_array_object");
        add("GL_ATI_element_array");
        add("GL_ATI_vertex_attrib_array_object");
        add("GL_ATI_map_object_buffer");
        noteOnce("GL stand-in: GL_ATI_vertex_array_object, GL_ATI_element_array, "
                 "GL_ATI_vertex_attrib_array_object and GL_ATI_map_object_buffer over buffer "
                 "objects");
    }
    if (!listed(driverExtensions, "GL_NV_vertex_array_range") &&
        !listed(driverExtensions, "GL_NV_fence")) {
        bool sync = listed(driverExtensions, "GL_ARB_sync");
        bool storage = listed(driverExtensions, "GL_ARB_buffer_storage") &&
                       listed(driverExtensions, "GL_ARB_vertex_buffer_object");
        if (installRangeStandIn(&belowRange, sync, storage)) {
            gRange = true;
            add("GL_NV_vertex_array_range");
            add("GL_NV_vertex_array_range2");
            add("GL_NV_fence");
            noteOnce(std::string("GL stand-in: GL_NV_vertex_array_range and GL_NV_fence over ") +
                     (storage ? "a mapped buffer object" : "system memory") + " and " +
                     (sync ? "sync objects" : "glFinish"));
        }
    }
    // Our combiners only work with our texture shaders, so both come
    // together when the driver has no combiners of its own.
    if (!listed(driverExtensions, "GL_NV_register_combiners") &&
        listed(driverExtensions, "GL_ARB_fragment_program") &&
        listed(driverExtensions, "GL_ARB_multitexture") && installCombinerStandIn(&belowCombiners)) {
        gCombiners = true;
        add("GL_NV_register_combiners");
        add("GL_NV_register_combiners2");
        add("GL_NV_texture_shader");
        noteOnce("GL stand-in: GL_NV_register_combiners, GL_NV_register_combiners2 and "
                 "GL_NV_texture_shader over ARB fragment programs");
    }
    if (!listed(driverExtensions, "WGL_EXT_swap_control")) {
        gSwapControl = true;
        add("WGL_EXT_swap_control");
        noteOnce("GL stand-in: WGL_EXT_swap_control over the driver's swap interval");
    }
    return out;
}

void uninstallStandIns() {
    if (gCombiners) uninstallCombinerStandIn();
    if (gRange) uninstallRangeStandIn();
    if (gArrayObjects) uninstallArrayObjectStandIn();
    gCombiners = false;
    gRange = false;
    gArrayObjects = false;
    gSwapControl = false;
}

// Asks the layers from the top down, so where two serve the same name the upper one wins and
// reaches the lower through its own bindings.
void* standInProc(const char* name) {
    if (!name) return nullptr;
    if (gCombiners)
        if (void* p = combinerStandInProc(name)) return p;
    if (gRange)
        if (void* p = rangeStandInProc(name)) return p;
    if (gArrayObjects)
        if (void* p = arrayObjectStandInProc(name)) return p;
    if (gSwapControl)
        if (void* p = swapControlStandInProc(name)) return p;
    return nullptr;
}

}  // namespace plat::gl
