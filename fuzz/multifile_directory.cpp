// Archives from arbitrary bytes: opening, looking up and reading every entry
// stored inside, the same from a file (read through the file directly, each
// entry's bytes as read from memory, with another entry read in between),
// and rewriting the directory in write mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "platform/process.h"

namespace {

// Reads of `fromFile`'s entries answer as those of `inMemory`, on the same
// bytes; `other*`, open too, take a byte between reads.
void compareEntries(MultiFile& fromFile, MultiFile& inMemory) {
    GenericIO* otherFile = nullptr;
    GenericIO* otherMemory = nullptr;
    for (int32_t i = 0; i < inMemory.numEntries(); ++i) {
        if (inMemory.entryOffset(i) < 0) continue;
        GenericIO* a = fromFile.openEntry(inMemory.entryName(i));
        GenericIO* m = inMemory.openEntry(inMemory.entryName(i));
        if (!a != !m) __builtin_trap();
        if (!a) continue;
        char x[97], y[97];
        for (;;) {
            int32_t gotA = 0, gotM = 0;
            bool okA = a->read(x, sizeof x, &gotA), okM = m->read(y, sizeof y, &gotM);
            if (okA != okM || gotA != gotM || std::memcmp(x, y, size_t(gotA > 0 ? gotA : 0)) != 0) __builtin_trap();
            if (otherFile && otherFile->getc() != otherMemory->getc()) __builtin_trap();
            if (!okA || gotA <= 0) break;
        }
        if (!otherFile) {
            otherFile = a;
            otherMemory = m;
            if (a->Seek(1, 0) != m->Seek(1, 0)) __builtin_trap();
            continue;
        }
        fromFile.closeEntry(a);
        inMemory.closeEntry(m);
    }
}

void readFromFile(const uint8_t* data, size_t size, ArrayIO& io) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/multifile_fuzz_" +
                       std::to_string(plat::processId()) + ".bigf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        MultiFile fromFile, inMemory;
        bool opened = fromFile.openFile(path.c_str(), 0);
        if (opened != inMemory.open(&io, 0)) __builtin_trap();
        if (opened) compareEntries(fromFile, inMemory);
    }
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArrayIO io(true, 64);
    io.write(data, int32_t(size));
    MultiFile archive;
    if (!archive.open(&io, 0)) return 0;
    char block[512];
    for (int32_t i = 0; i < archive.numEntries(); ++i) {
        // Outside entries are files of the working folder, not archive bytes.
        if (archive.entryOffset(i) < 0) continue;
        GenericIO* entry = archive.openEntry(archive.entryName(i));
        if (!entry) continue;
        int32_t got = 0;
        while (entry->read(block, sizeof block, &got) && got > 0) {
        }
        entry->Seek(-3, 2);
        entry->getc();
        archive.closeEntry(entry);
    }
    archive.findEntry("ROOMS.BIN");
    archive.closeArchive();
    readFromFile(data, size, io);

    if (archive.open(&io, 2)) {
        GenericIO* added = archive.writeEntry("ADDED.BIN", 0);
        if (added) {
            added->write("abc", 3);
            archive.closeEntry(added);
        }
        archive.closeArchive();
        MultiFile again;
        again.open(&io, 0);
    }
    return 0;
}
