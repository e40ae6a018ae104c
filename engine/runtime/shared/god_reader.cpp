#include "engine/runtime/shared/god_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn2/parse.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

namespace {

// Token kinds of the compiled stream.
constexpr int32_t kNumber = 0x01;
constexpr int32_t kString = 0x04;
constexpr int32_t kProperty = 0x40;
constexpr int32_t kObjectStart = 0x41;
constexpr int32_t kObjectEnd = 0x42;
constexpr int32_t kListStart = 0x43;
constexpr int32_t kListEnd = 0x45;

bool hasText(int32_t kind) { return kind >= 1 && kind <= 4; }

v_GODFileSymbolTable* gSymbolTable = nullptr;

// The compiler's callbacks over a memory stream handle.
GenericIORef* streamOf(void* context) { return static_cast<GenericIORef*>(context); }
void writeToStream(void* stream, const void* bytes, int32_t count) { GenericOI_write(streamOf(stream), bytes, count); }
int32_t tellStream(void* stream) { return GenericOI_Tell(streamOf(stream)); }
void seekStream(void* stream, int32_t position, int origin) { GenericOI_Seek(streamOf(stream), position, origin); }

}  // namespace

void GodFileReader::setCurrentSymbolTable(v_GODFileSymbolTable* table) { gSymbolTable = table; }
v_GODFileSymbolTable* GodFileReader::currentSymbolTable() { return gSymbolTable; }

GodFileReader::GodFileReader() : symbols_(gSymbolTable) { text_[0] = '\0'; }

void GodFileReader::readFile(v_GODFileObject* target, const char* path, int32_t startOffset) {
    if (!target) return;
    GenericIORef* output = new_ArrayIO(true, 64);
    if (!output) return;
    if (parseFile(writeToStream, tellStream, seekStream, output, path, startOffset, firstLine, mode))
        deliver(target, ArrayIO_buffer(output), size_t(GenericOI_Size(output)));
    delete_GenericIO(output);
}

bool GodFileReader::compileFile(const char* path, std::vector<uint8_t>& tokens) {
    tokens.clear();
    GenericIORef* output = new_ArrayIO(true, 64);
    if (!output) return false;
    const bool compiled = parseFile(writeToStream, tellStream, seekStream, output, path, 0, firstLine, mode);
    if (compiled) tokens.assign(ArrayIO_buffer(output), ArrayIO_buffer(output) + GenericOI_Size(output));
    delete_GenericIO(output);
    return compiled;
}

void GodFileReader::readBuffer(v_GODFileObject* target, const char* text, int32_t length) {
    if (!target) return;
    GenericIORef* output = new_ArrayIO(true, 64);
    if (!output) return;
    if (parseBuffer(writeToStream, tellStream, seekStream, output, text, length, sourceName, firstLine, mode))
        deliver(target, ArrayIO_buffer(output), size_t(GenericOI_Size(output)));
    delete_GenericIO(output);
}

void GodFileReader::readStream(v_GODFileObject* target, GenericIORef* stream) {
    if (!target || !stream) return;
    GenericIORef* copy = new_ArrayIO(true, 64);
    if (!copy) return;
    char block[2048];
    for (;;) {
        int32_t count = 0;
        GenericOI_read(stream, block, int32_t(sizeof block), &count);
        if (count <= 0) break;
        GenericOI_write(copy, block, count);
    }
    readBuffer(target, reinterpret_cast<const char*>(ArrayIO_buffer(copy)), GenericOI_Size(copy));
    delete_GenericIO(copy);
}

void GodFileReader::deliver(v_GODFileObject* target, const uint8_t* tokens, size_t size) {
    if (!target) return;
    cursor_ = tokens;
    end_ = tokens ? tokens + size : nullptr;
    pending_ = 0;
    stopped_ = false;
    target->begin();
    readItems(target, 0);
    target->end();
    cursor_ = end_ = nullptr;
}

void GodFileReader::stop(const char* why) {
    if (!stopped_) slog("^1Error: %s in the description %s", why, sourceName ? sourceName : "");
    stopped_ = true;
    pending_ = 0;
}

bool GodFileReader::readToken() {
    pending_ = 0;
    if (stopped_ || cursor_ >= end_) return false;
    int32_t kind = int8_t(*cursor_++);
    pending_ = kind;
    if (!hasText(kind)) return true;
    const void* nul = std::memchr(cursor_, 0, size_t(end_ - cursor_));
    if (!nul) {
        stop("a token without its end");
        return false;
    }
    size_t length = size_t(static_cast<const uint8_t*>(nul) - cursor_);
    if (length > kMaxText) {
        stop("a token text too long");
        return false;
    }
    std::memcpy(text_, cursor_, length + 1);
    cursor_ += length + 1;
    if (symbols_ && kind == kGodIdentifier) {
        int32_t found = 0;
        v_GODValue value{};
        if (symbols_->lookup(&found, &value, text_)) {
            pending_ = found;
            if (found == kNumber) {
                std::snprintf(text_, sizeof text_, "%f", double(value.number));
            } else if (found >= 2 && found <= 4) {
                const char* t = value.text ? value.text : "";
                size_t n = std::strlen(t);
                if (n > kMaxText) {
                    stop("a symbol text too long");
                    return false;
                }
                std::memcpy(text_, t, n + 1);
            }
        }
    }
    return true;
}

bool GodFileReader::nextToken(Token& token) {
    if (pending_ == 0) readToken();
    if (pending_ == 0) return false;
    token.kind = pending_;
    if (pending_ == kNumber)
        token.value.number = float(std::atof(text_));
    else if (hasText(pending_))
        token.value.text = text_;
    pending_ = 0;
    return true;
}

bool GodFileReader::takeName(char* name) {
    size_t n = std::strlen(text_);
    if (n > kMaxName) {
        stop("a name too long");
        return false;
    }
    std::memcpy(name, text_, n + 1);
    return true;
}

void GodFileReader::readItems(v_GODFileObject* target, int depth) {
    Token token;
    if (!nextToken(token)) return;
    char name[kMaxName + 1];
    for (;;) {
        switch (token.kind) {
        case kObjectStart: {
            Token type;
            if (!nextToken(type) || !takeName(name)) return;
            if (pending_ == 0) readToken();
            const char* label = "";
            Token labelToken;
            if (pending_ == kString && nextToken(labelToken)) label = text_;
            v_GODFileObject* child = nullptr;
            if (depth + 1 > kMaxDepth) {
                stop("objects nested too deep");
                return;
            }
            child = target->createChild(name, label);
            if (child) {
                child->begin();
                readItems(child, depth + 1);
                child->end();
                target->addChild(child);
            } else {
                skipObject();
            }
            break;
        }
        case kProperty: {
            Token key, value;
            if (!nextToken(key) || !takeName(name) || !nextToken(value)) return;
            target->setProperty(name, &value.value, value.kind);
            break;
        }
        case kListStart: {
            Token key;
            if (!nextToken(key) || !takeName(name)) return;
            readList(target, name);
            break;
        }
        case kObjectEnd:
            return;
        default:
            break;
        }
        if (stopped_ || !nextToken(token)) return;
    }
}

void GodFileReader::readList(v_GODFileObject* target, const char* name) {
    std::vector<int32_t> kinds;
    std::vector<v_GODValue> values;
    std::vector<std::string> texts;
    kinds.reserve(16);
    values.reserve(16);
    Token token;
    while (nextToken(token) && token.kind != kListEnd) {
        kinds.push_back(token.kind);
        v_GODValue value{};
        if (token.kind == kNumber) value.number = token.value.number;
        if (hasText(token.kind) && token.kind != kNumber) texts.emplace_back(text_);
        values.push_back(value);
    }
    if (stopped_) return;
    // Point the text values at their copies once no copy moves any more.
    size_t next = 0;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (hasText(kinds[i]) && kinds[i] != kNumber) values[i].text = texts[next++].c_str();
    target->call(name, int32_t(kinds.size()), values.data(), kinds.data());
}

void GodFileReader::skipObject() {
    int depth = 1;
    Token token;
    while (nextToken(token)) {
        if (token.kind == kObjectStart) {
            ++depth;
        } else if (token.kind == kObjectEnd) {
            if (--depth == 0) return;
        } else if (token.kind == kProperty) {
            // Its tokens up to the next structural one, which is read next.
            for (;;) {
                if (pending_ == 0) readToken();
                if (pending_ == 0) return;
                if (pending_ >= kProperty) break;
                pending_ = 0;
            }
        }
    }
}
