#pragma once
// A GL driver that records the names of the calls made through the
// renderer's function table and answers them with zeros, for unit tests of
// code that draws. glGetString answers the extension string the test sets.
#include <string>
#include <vector>

#include "engine/render/gl_table.h"

class RecordingGL : public u_Binder {
public:
    // Binds every core and extension entry of `vgl` to a recorder; the
    // previous table comes back when the object goes.
    explicit RecordingGL(const char* extensions = "GL_ARB_multitexture");
    ~RecordingGL() override;
    RecordingGL(const RecordingGL&) = delete;
    RecordingGL& operator=(const RecordingGL&) = delete;

    bool open(const char*) override { return true; }
    void* lookup(const char* name) override;

    static std::vector<std::string>& calls();
    // While muted, calls are answered but not recorded (for timing the
    // drawing code alone).
    static void mute(bool muted);
    // The calls recorded since the last clear, joined by blanks.
    static std::string joined();

private:
    r_GLTable saved_;
};
