#pragma once
// The entries of a test level kept by name, and the level written again
// with one entry's body taken from the fuzzer's input, for the targets
// that feed one entry of a whole level.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "tools/levelkit/level_archive.h"

using LevelEntries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Adds the entry `name` of `archive` when it reads whole.
inline void keepEntry(MultiFile& archive, const char* name, LevelEntries& entries) {
    std::vector<uint8_t> body;
    EntryReader entry(archive, name);
    if (entry.readAll(body)) entries.emplace_back(name, std::move(body));
}

// Writes into `bytes` an archive whose entry `replaced` (first) holds the
// `size` bytes at `body`, followed by the other entries.
inline void writeLevelWith(const LevelEntries& entries, const std::string& replaced, const uint8_t* body, size_t size,
                           ArrayIO& bytes) {
    MultiFile out;
    out.open(&bytes, 2);
    auto put = [&](const std::string& name, const uint8_t* data, size_t n) {
        GenericIO* e = out.writeEntry(name.c_str(), 0);
        if (n) e->write(data, int32_t(n));
        out.closeEntry(e);
    };
    put(replaced, body, size);
    for (const auto& [name, kept] : entries)
        if (name != replaced) put(name, kept.data(), kept.size());
    out.closeArchive();
}

// The entries of the level that `description` describes: those of `names`
// (`count` of them), or every entry when `count` is 0. A description that
// does not build stops the process, or every input would test nothing.
inline LevelEntries buildLevelEntries(const std::string& description, const char* const* names, size_t count) {
    levelkit::LevelDesc desc;
    std::string error;
    ArrayIO bytes;
    if (!levelkit::parseLevel(description, desc, error) || !levelkit::writeLevel(desc, bytes, error)) __builtin_trap();
    MultiFile archive;
    LevelEntries entries;
    if (!archive.open(&bytes, 0)) __builtin_trap();
    if (count == 0)
        for (int32_t i = 0; i < archive.numEntries(); ++i) keepEntry(archive, archive.entryName(i), entries);
    for (size_t i = 0; i < count; ++i) keepEntry(archive, names[i], entries);
    return entries;
}

// Opens in `archive` (over `bytes`) the level whose entry of `names` that
// the input's first byte picks holds the rest of the input; false for an
// empty input or when the archive does not open.
template <size_t N>
bool openLevelWithInput(const LevelEntries& entries, const char* const (&names)[N], const uint8_t* data, size_t size,
                        ArrayIO& bytes, MultiFile& archive) {
    if (size == 0) return false;
    writeLevelWith(entries, names[data[0] % N], data + 1, size - 1, bytes);
    return archive.open(&bytes, 0);
}
