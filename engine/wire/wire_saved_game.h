#pragma once
// The common part of the saved-game writer and reader. A saved game is
// itself a stream: every stream operation forwards to the stream attached
// for the current step, so that objects write and read their own data
// through it. It also holds the header of the file.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/runtime/generic_io.h"
#include "engine/runtime/shared/refcount.h"

class wire_World;

// The file format version that every saved game is written with.
constexpr uint32_t kSavedGameFormatVersion = 0;

class wire_SavedGame : public u_Refcount, public GenericIO {
public:
    ~wire_SavedGame() override;
    wire_SavedGame(const wire_SavedGame&) = delete;
    wire_SavedGame& operator=(const wire_SavedGame&) = delete;

    // Without an attached stream reads give nothing, writes are dropped and
    // the stream counts as ended.
    bool read(void* buffer, int32_t size, int32_t* countRead) override;
    void write(const void* buffer, int32_t size) override;
    int Eof() override;
    int Status() override;
    int32_t Tell() override;
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override;
    void Flush() override;

    // Game id 0, client id -1, positions, counts and header words 0, no
    // stream; the header string stays.
    virtual void reset();

    void attach(GenericIO* stream) { stream_ = stream; }
    void detach() { stream_ = nullptr; }
    GenericIO* attached() const { return stream_; }

    // Varints through the stream, one byte per call. Reading stops at the
    // end of the stream with what it has gathered.
    void writeVarint(uint32_t value);
    uint32_t readVarint();
    void writeSignedVarint(int32_t value);
    int32_t readSignedVarint();

    // Bytes between the current position and the end of the attached
    // stream; what every length read from the file is checked against.
    int64_t remaining();

    // What the game's callbacks receive in place of this object: the
    // address of a cell that holds it.
    void* handleCell() { return &cell_; }
    static wire_SavedGame* fromCell(void* cell) {
        return cell ? *static_cast<wire_SavedGame**>(cell) : nullptr;
    }

    wire_World* world;  // not counted
    int32_t gameId = 0;
    int32_t clientId = -1;
    int32_t headerPosition = 0;
    int32_t observerCount = 0;
    int32_t objectCount = 0;
    std::string headerString;
    // Format version, game id, client id, observer count, object count, as
    // last read or written.
    uint32_t headerWords[5] = {};

protected:
    explicit wire_SavedGame(wire_World* owner);

    GenericIO* stream_ = nullptr;

private:
    wire_SavedGame* cell_ = this;
};

// Writes a file through `body` into "<path>.tmp" and renames it over `path`
// only when everything was written, so that a failed or interrupted save
// leaves the previous file as it was.
bool wire_writeFileReplacing(const char* path, const std::function<bool(GenericIO&)>& body);
