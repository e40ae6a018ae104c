#pragma once
// Reads a description text: compiles it (mode 0, or 1 for record files) into
// the token stream and walks the stream, calling the receiver's operations.
// Built into both libraries; each has its own current symbol table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn2/god.h"
#include "vorn2/streams.h"

class GodFileReader {
public:
    // Longest token text and name the reader holds.
    static constexpr size_t kMaxText = 511;
    static constexpr size_t kMaxName = 255;
    // Deepest nesting of delivered objects.
    static constexpr int kMaxDepth = 256;

    GodFileReader();

    // Nothing reaches the target when the text does not compile or the file
    // cannot be opened.
    void readFile(v_GODFileObject* target, const char* path, int32_t startOffset);
    // The file's token stream, for one or more deliveries; false when the
    // file cannot be opened or does not compile.
    bool compileFile(const char* path, std::vector<uint8_t>& tokens);
    void readBuffer(v_GODFileObject* target, const char* text, int32_t length);
    // Compiles a stream (a stream handle) from its position to its end.
    void readStream(v_GODFileObject* target, GenericIORef* stream);
    // Walks a compiled token stream: begin, the items, end.
    void deliver(v_GODFileObject* target, const uint8_t* tokens, size_t size);

    // The library's symbol table for readers made from now on; null by
    // default.
    static void setCurrentSymbolTable(v_GODFileSymbolTable* table);
    static v_GODFileSymbolTable* currentSymbolTable();

    int32_t mode = 0;
    const char* sourceName = "";
    int32_t firstLine = 0;

private:
    struct Token {
        int32_t kind = 0;
        v_GODValue value{};
    };
    bool readToken();
    bool nextToken(Token& token);
    // Copies the last token's text as a name; false (and a stop) when too long.
    bool takeName(char* name);
    void readItems(v_GODFileObject* target, int depth);
    void readList(v_GODFileObject* target, const char* name);
    void skipObject();
    void stop(const char* why);

    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    int32_t pending_ = 0;
    char text_[kMaxText + 1];
    v_GODFileSymbolTable* symbols_;
    bool stopped_ = false;
};
