// Archives from arbitrary bytes: opening, looking up and reading every entry
// stored inside, and rewriting the directory in write mode.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"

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
