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
