/*
 * Compiles source text from a file or a memory block by wrapping it as a stream and handing it to
 * compileText. There the mode picks a start production, which runs on a machine between the reader
 * and the caller's write, tell and seek functions. The error text is shared by all compilations
 * and doubles as the result: it is emptied at the start, and success means it is still empty at
 * the end. Definitions live in a shared table that the reader is given, so headers are loaded
 * before the text that uses them.
 */
#include "engine/runtime/compiler.h"

#include <cstdio>
#include <cstring>

#include "engine/runtime/buffer_io.h"
#include "engine/runtime/compiler_lexical.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/parse_machine.h"
#include "engine/runtime/parse_output.h"
#include "engine/runtime/parse_source.h"
#include "vorn2/runtime.h"

namespace {

// Keeps only the latest report; the log receives each one.
char gErrorText[256];

void reportError(const char* sourceName, int32_t line) {
    std::snprintf(gErrorText, sizeof gErrorText, "Parse error! File: %s Line: %d", sourceName ? sourceName : "",
                  int(line));
    slog("%s", gErrorText);
}

// The byte that a backslash and the given character stand for in a string
// literal.
void buildEscapes(uint8_t* table) {
    // Characters without a meaning of their own stand for themselves, so an escaped quote gives a
    // quote.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    table[uint8_t('n')] = 10;
    table[uint8_t('t')] = 9;
    table[uint8_t('v')] = 11;
    table[uint8_t('b')] = 8;
    table[uint8_t('r')] = 13;
    table[uint8_t('f')] = 12;
    table[uint8_t('a')] = 7;
    table[uint8_t('0')] = 0;
}

using StartProduction = bool (*)(ParseMachine&, const uint8_t*);

}  // namespace

bool compileText(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context, GenericIO& input,
                 const char* sourceName, int32_t firstLine, int32_t mode) {
    gErrorText[0] = '\0';
    uint8_t escapes[256];
    buildEscapes(escapes);
    StartProduction start = mode == kModeDescription ? parseDescriptionFile
                            : mode == kModeRecord    ? parseRecordFile
                            : mode == kModeScript    ? parseScript
                                                     : nullptr;
    // An unknown mode writes nothing and counts as success.
    if (!start) return true;

    int32_t line = firstLine;
    SourceReader reader(input, scriptHeaders(), line);
    CompileOutput output(write, tell, seek, context);
    ParseMachine machine(reader, output);
    using Stop = ParseMachine::Stop;

    // A source without characters compiles to nothing.
    if (machine.peek() < 0) {
        if (machine.stopped() != Stop::None) reportError(sourceName, line);
        return gErrorText[0] == '\0';
    }
    // Each pass runs the start production once. Only a backtrack leads to another pass; its report
    // stays in gErrorText, so the result is false even if the rest compiles.
    for (;;) {
        start(machine, escapes);
        Stop stop = machine.stopped();
        if (stop == Stop::Backtrack) {
            // Go on from the last commit point with the characters already
            // taken beyond it, dropping the rest of the current line.
            reportError(sourceName, line);
            if (!reader.streamHasMore()) break;
            // Reader and machine are both reset before the production starts again.
            reader.reset();
            machine.restart();
            continue;
        }
        if (stop == Stop::None) {
            // A production that ends normally must also have used up the source; characters left
            // over are reported as an error.
            machine.commit();
            if (machine.peek() < 0 && machine.stopped() == Stop::None) break;
        }
        reportError(sourceName, line);
        break;
    }
    return gErrorText[0] == '\0';
}

bool parseFile(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context, const char* path,
               int32_t startOffset, int32_t firstLine, int32_t mode) {
    if (!path) return false;
    FileIO file(path, 0);
    // Returns without touching gErrorText, so parseGetError may still give the message of an
    // earlier compilation.
    if (file.Status() != 0) return false;
    file.Seek(startOffset, 0);
    return compileText(write, tell, seek, context, file, path, firstLine, mode);
}

bool parseBuffer(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context, const char* text,
                 int32_t length, const char* sourceName, int32_t firstLine, int32_t mode) {
    if (!text || length < 0) return false;
    // The cast is harmless because the stream is made read-only. The length bounds the reading, so
    // the text needs no terminator.
    BufferIO buffer(const_cast<char*>(text), length, false);
    return compileText(write, tell, seek, context, buffer, sourceName, firstLine, mode);
}

const char* parseGetError() { return gErrorText; }

int32_t parseLoadScriptHeaderFile(const char* path) {
    if (!path || !*path) return -1;
    ScriptHeaderMap& headers = createScriptHeaders();
    FileIO file(path, 0);
    if (file.Status() != 0) return -1;
    LineReader lines(file);
    char line[kMaxSourceLine + 1];
    int length = 0;
    int32_t lineNumber = 0;
    for (LineReader::Result r; (r = lines.read(line, length)) != LineReader::kEnd;) {
        ++lineNumber;
        if (r == LineReader::kTooLong) {
            // Not cut into a shorter definition: the whole line is left out.
            slog("Parse error! File: %s Line: %d", path, int(lineNumber));
            continue;
        }
        const char* p = line;
        while (isSpaceChar(*p)) ++p;
        // The space after the word is required, so a line starting with "#defined" is passed over.
        // Matching seven characters first ensures that p[7] is at most the terminator.
        if (std::strncmp(p, "#define", 7) != 0 || !isSpaceChar(p[7])) continue;
        p += 7;
        while (isSpaceChar(*p)) ++p;
        if (!*p) continue;
        const char* name = p;
        while (*p && !isSpaceChar(*p)) ++p;
        std::string key(name, p);
        while (isSpaceChar(*p)) ++p;
        const char* valueEnd = p + std::strlen(p);
        while (valueEnd > p && isSpaceChar(valueEnd[-1])) --valueEnd;
        // Only the outer spaces are cut: "#define A  1 + 2 " stores "1 + 2" under "A". A name
        // alone gets an empty value, and a repeated name takes the later one.
        headers[key] = std::string(p, valueEnd);
    }
    return 0;
}

// Replaces an existing value of the same name; a null value is stored as an empty one.
void parseAddSymbolTranslation(const char* name, const char* value) {
    if (!name || !*name) return;
    createScriptHeaders()[name] = value ? value : "";
}

void parseClearScriptHeaders() { clearScriptHeaders(); }
