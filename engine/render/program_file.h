#pragma once
// Render-program text files read along the game path, the report the kits
// log when the driver turns a program down, and the vertex programs the
// per-pixel kits share.
#include <cstdint>
#include <string>

// Longest program path: the expanded game path, the folder and the name.
constexpr size_t kMaxProgramPath = 259;
// Largest program file the kits read.
constexpr int32_t kMaxProgramBytes = 1 << 20;

// Reads `directory` + `fileName` under the game path (taken as one folder;
// the working folder when it is empty) into `text`, every line ended by a
// line feed and carriage returns dropped. False, with a log line, when the
// path is too long, the file does not open or is too large.
bool loadProgramText(const char* fileName, const char* directory, std::string& text);

// The report on an error at `position` of `text`: line and column, an
// excerpt of at most 30 characters either side bounded by statements, and
// marker lines under the position.
std::string programErrorReport(const char* text, int32_t position);
// Logs that report.
void reportProgramError(const char* text, int32_t position);

// The ARB vertex programs of the per-pixel kits, by slot, and the file of
// each in a kit's program folder.
struct KitVertexPrograms {
    enum Slot { kRenderZ, kIllumMask, kDiffuseVP, kSelfIllum, kShadowScale, kShadowPlane, kDiffSpecVP,
                kVertexProgramCount };
    static const char* const kFiles[kVertexProgramCount];
};

// How handing a program to the driver ended.
enum class ProgramLoad { kLoaded, kNoName, kNoFile, kRefused };

// Reads `folder` + `fileName` (as loadProgramText) into a new ARB program
// name of `target`, which is left in `program` whatever the outcome (0
// when the driver gave none). The failures are logged, as "`kitName`
// failed - ..." or, for a program the driver turns down, its error report.
ProgramLoad loadArbProgram(const char* kitName, uint32_t target, const char* folder, const char* fileName,
                           uint32_t& program);
