/*
 * Reads ARB program text from disk, hands it to the driver and turns a refusal into a readable log
 * excerpt. loadArbProgram runs the sequence: it creates the name, gets the cleaned text from
 * loadProgramText, then binds and submits it. The driver's error position counts bytes of that
 * same cleaned text, so the report is built from it and not from the raw file. The GL calls go
 * through vgl and need a current context.
 */
#include "engine/render/program_file.h"

#include <algorithm>
#include <cstring>

#include "engine/render/gl_table.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/game_path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "vorn2/runtime.h"

// Indexed by KitVertexPrograms::Slot, so the order here must follow the enum: kShadowScale is 4
// and picks "shadow_volume_scale.vp1".
const char* const KitVertexPrograms::kFiles[kVertexProgramCount] = {
    "renderz.vp1", "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1", "shadow_volume_scale.vp1",
    "shadow_volume_plane.vp1", "diffspec.vp1"};

bool loadProgramText(const char* fileName, const char* directory, std::string& text) {
    text.clear();
    std::string path;
    const char* game = gamePath();
    if (game && *game) {
        path = plat::expandEnvironment(game);
        if (path.back() != '/' && path.back() != '\\') path += '/';
    }
    path += directory ? directory : "";
    path += fileName ? fileName : "";
    if (path.size() > kMaxProgramPath) {
        slog("Program path too long: %.64s...", path.c_str());
        return false;
    }
    FileIO file(path.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (file.Status() != 0) return false;
    int32_t size = file.Size();
    if (size < 0 || size > kMaxProgramBytes) {
        slog("Program file too large: %s", path.c_str());
        return false;
    }
    // Read whole rather than line by line, so that a line of any length
    // stays one line.
    std::string raw(size_t(size), '\0');
    int32_t got = 0;
    if (size > 0 && !file.read(raw.data(), size, &got)) got = 0;
    // A short read keeps only the bytes that arrived; otherwise the zero filling of the buffer
    // would trip the NUL check below.
    raw.resize(size_t(std::max(got, 0)));
    // The driver reads a program up to its first NUL byte: a file with one
    // inside is damaged, not a shorter program.
    if (size_t nul = raw.find('\0'); nul != std::string::npos) {
        slog("Program file %s holds a NUL byte at line %d", path.c_str(),
             int(std::count(raw.begin(), raw.begin() + long(nul), '\n')) + 1);
        return false;
    }
    // The extra byte is room for the line feed that may be added at the end.
    text.reserve(raw.size() + 1);
    for (char c : raw)
        if (c != '\r') text += c;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return true;
}

std::string programErrorReport(const char* text, int32_t position) {
    if (!text) text = "";
    const int32_t length = int32_t(std::strlen(text));
    // A position of -1, GL's value for no error position, becomes 0. A position equal to the
    // length is kept, and text[p] is then the terminating NUL.
    const int32_t p = std::clamp(position, 0, length);

    int32_t line = 1, column = 1;
    for (int32_t i = 0; i < p; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }

    // When the position touches a semicolon, the search starts at p - 2 to step over one just
    // before it, so the excerpt shows the statement that has just ended. In "A;B;C" with p = 4,
    // start becomes 1 and the excerpt is ";B;C". Otherwise the excerpt begins after the previous
    // semicolon: "AB;CD;EF" with p = 4 gives "CD;".
    const bool statementEnd = (p > 0 && text[p - 1] == ';') || text[p] == ';';
    int32_t start = 0;
    for (int32_t i = statementEnd ? p - 2 : p - 1; i >= 0; --i) {
        if (text[i] != ';') continue;
        if (statementEnd) {
            start = i;
        } else {
            start = i + 1;
            if (text[start] == '\n') ++start;
        }
        break;
    }
    int32_t end = length - 1;
    for (int32_t i = p; i < length; ++i) {
        if (text[i] == ';' && i > start) {
            end = i;
            break;
        }
    }
    start = std::max(start, p - 30);
    end = std::min(end, p + 30);

    std::string report = "error at line " + std::to_string(line) + " character " + std::to_string(column) + "\n\"";
    // Empty text leaves end at -1 and start at 0, so nothing is quoted.
    if (end >= start) report.append(text + start, size_t(end - start + 1));
    report += "\"\n";
    // The search begins before p and skips at most one line feed, so start never passes p and the
    // padding cannot go negative.
    report.append(size_t(p - start), ' ');
    report += "|\n";
    report.append(size_t(p - start), ' ');
    report += "^\n";
    return report;
}

void reportProgramError(const char* text, int32_t position) {
    // The report goes through "%s" because program text may hold percent signs.
    slog("%s", programErrorReport(text, position).c_str());
}

// The name is created before the file is read, so kNoFile and kRefused also leave a nonzero
// `program`; judge success by the result, not by the name.
ProgramLoad loadArbProgram(const char* kitName, uint32_t target, const char* folder, const char* fileName,
                           uint32_t& program) {
    program = 0;
    vgl->glGenProgramsARB(1, &program);
    if (program == 0) {
        slog("%s failed - no program name for %s", kitName, fileName);
        return ProgramLoad::kNoName;
    }
    std::string text;
    if (!loadProgramText(fileName, folder, text)) {
        slog("%s failed - no program %s%s", kitName, folder, fileName);
        return ProgramLoad::kNoFile;
    }
    // An error left from earlier drawing must not be taken for this one's.
    for (int i = 0; i < 16 && vgl->glGetError() != GL_NO_ERROR; ++i) {
    }
    // glProgramStringARB fills whichever program is bound to the target, so binding comes first.
    // The program is still bound on return.
    vgl->glBindProgramARB(target, program);
    vgl->glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
    if (vgl->glGetError() == GL_NO_ERROR) return ProgramLoad::kLoaded;
    slog("Error loading program %s", fileName);
    GLint position = -1;
    vgl->glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    reportProgramError(text.c_str(), position);
    return ProgramLoad::kRefused;
}
