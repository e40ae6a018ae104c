// Reading every entry of an archive of 10,000 small entries by name, against
// reading the same bytes, in the same pieces, from one plain file through a
// C stream with the read buffer the engine gives files it only reads. Each
// pair runs twice: in directory order, where an archive's lookup of the entry
// after the last one found is answered from memory, and in a fixed shuffled
// order, where the plain file seeks to the same bytes in the same order.
// Two more pairs show what a pass is made of beside its limits: an archive's
// open against reading its directory through a C stream and comparing it with
// a copy (what seeing the archive as it is now takes), and lookups in
// directory order against one strcmp of each name with its stored copy (the
// compare a lookup by a C string cannot skip).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/file_io.h"
#include "engine/runtime/multi_file.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kEntries = 10000;
constexpr size_t kReadBuffer = 64 * 1024;
// What each entry is read into: larger than any entry.
constexpr int32_t kPiece = 512;

struct Fixture {
    ScratchFolder folder{"bench-multifile"};
    std::string archive;
    std::string plain;
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
    std::vector<long> offsets;  // in the plain file
    std::vector<size_t> shuffled;
    int64_t bytes = 0;
    // The stored names back to back, each ending in a NUL, and where each is.
    std::vector<char> stored;
    std::vector<size_t> storedAt;
    // The archive's directory: where it is and its bytes.
    long directoryStart = 0;
    std::vector<char> directory;

    Fixture() {
        archive = folder.file("entries.bigf");
        plain = folder.file("entries.plain");
        FileIO out(archive.c_str(), 0x0302 | 0x0100);
        MultiFile writer;
        writer.open(&out, 2);
        FILE* raw = std::fopen(plain.c_str(), "wb");
        std::vector<char> data(512);
        for (int i = 0; i < kEntries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "LEVEL%05d.BIN", i);
            int32_t size = 64 + (i * 37) % 256;
            for (int32_t j = 0; j < size; ++j) data[size_t(j)] = char(i + j);
            GenericIO* entry = writer.writeEntry(name, 0);
            entry->write(data.data(), size);
            writer.closeEntry(entry);
            std::fwrite(data.data(), 1, size_t(size), raw);
            names.push_back(name);
            storedAt.push_back(stored.size());
            stored.insert(stored.end(), name, name + std::strlen(name) + 1);
            sizes.push_back(size);
            offsets.push_back(long(bytes));
            bytes += size;
        }
        writer.closeArchive();
        std::fclose(raw);
        readDirectory();
        for (size_t i = 0; i < names.size(); ++i) shuffled.push_back(i);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(16));
    }
    // The header's second word is the trailer's offset; the trailer holds the
    // directory's.
    void readDirectory() {
        FILE* in = std::fopen(archive.c_str(), "rb");
        uint8_t word[4];
        auto wordAt = [&](long at) {
            std::fseek(in, at, SEEK_SET);
            if (std::fread(word, 1, 4, in) != 4) return 0l;
            return long(word[0] | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24);
        };
        const long trailer = wordAt(4);
        directoryStart = wordAt(trailer);
        directory.resize(size_t(trailer - directoryStart));
        std::fseek(in, directoryStart, SEEK_SET);
        if (std::fread(directory.data(), 1, directory.size(), in) != directory.size()) directory.clear();
        std::fclose(in);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One pass over every entry; `order` null: directory order.
void archivePass(const Fixture& f, const std::vector<size_t>* order, char* buf) {
    MultiFile archive;
    archive.openFile(f.archive.c_str(), 0);
    for (size_t i = 0; i < f.names.size(); ++i) {
        GenericIO* entry = archive.openEntry(f.names[order ? (*order)[i] : i].c_str());
        int32_t got = 0;
        entry->read(buf, kPiece, &got);
        benchmark::DoNotOptimize(got);
        archive.closeEntry(entry);
    }
}

void plainPass(const Fixture& f, const std::vector<size_t>* order, char* buf, std::vector<char>& streamBuffer) {
    FILE* in = std::fopen(f.plain.c_str(), "rb");
    std::setvbuf(in, streamBuffer.data(), _IOFBF, streamBuffer.size());
    if (order) {
        for (size_t i : *order) {
            std::fseek(in, f.offsets[i], SEEK_SET);
            benchmark::DoNotOptimize(std::fread(buf, 1, size_t(f.sizes[i]), in));
        }
    } else {
        for (int32_t size : f.sizes) benchmark::DoNotOptimize(std::fread(buf, 1, size_t(size), in));
    }
    std::fclose(in);
}

void readArchive(benchmark::State& state, const std::vector<size_t>* order) {
    Fixture& f = fixture();
    std::vector<char> buf(kPiece);
    for (auto _ : state) archivePass(f, order, buf.data());
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void readPlain(benchmark::State& state, const std::vector<size_t>* order) {
    Fixture& f = fixture();
    std::vector<char> buf(kPiece);
    std::vector<char> streamBuffer(kReadBuffer);
    for (auto _ : state) plainPass(f, order, buf.data(), streamBuffer);
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

// Both passes in turn in every iteration, each timed on its own; the median
// of the pairs' ratios (archive / plain file) holds steady while the load of
// a shared machine swings between one benchmark and the next.
void readBesidePlain(benchmark::State& state, const std::vector<size_t>* order) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    std::vector<char> buf(kPiece);
    std::vector<char> streamBuffer(kReadBuffer);
    std::vector<double> ratios;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        archivePass(f, order, buf.data());
        Clock::time_point middle = Clock::now();
        plainPass(f, order, buf.data(), streamBuffer);
        Clock::time_point end = Clock::now();
        ratios.push_back(std::chrono::duration<double>(middle - start).count() /
                         std::chrono::duration<double>(end - middle).count());
    }
    if (!ratios.empty()) {
        auto mid = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
        std::nth_element(ratios.begin(), mid, ratios.end());
        state.counters["archive/plain"] = *mid;
    }
}

void BM_ArchiveEntriesByName(benchmark::State& state) { readArchive(state, nullptr); }
BENCHMARK(BM_ArchiveEntriesByName)->Unit(benchmark::kMillisecond);

void BM_PlainFileSamePieces(benchmark::State& state) { readPlain(state, nullptr); }
BENCHMARK(BM_PlainFileSamePieces)->Unit(benchmark::kMillisecond);

void BM_ArchiveEntriesByNameShuffled(benchmark::State& state) { readArchive(state, &fixture().shuffled); }
BENCHMARK(BM_ArchiveEntriesByNameShuffled)->Unit(benchmark::kMillisecond);

void BM_PlainFileSamePiecesShuffled(benchmark::State& state) { readPlain(state, &fixture().shuffled); }
BENCHMARK(BM_PlainFileSamePiecesShuffled)->Unit(benchmark::kMillisecond);

void BM_ArchiveBesidePlainFile(benchmark::State& state) { readBesidePlain(state, nullptr); }
BENCHMARK(BM_ArchiveBesidePlainFile)->Unit(benchmark::kMillisecond);

void BM_ArchiveBesidePlainFileShuffled(benchmark::State& state) { readBesidePlain(state, &fixture().shuffled); }
BENCHMARK(BM_ArchiveBesidePlainFileShuffled)->Unit(benchmark::kMillisecond);

void BM_ArchiveOpen(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        MultiFile archive;
        benchmark::DoNotOptimize(archive.openFile(f.archive.c_str(), 0));
    }
}
BENCHMARK(BM_ArchiveOpen)->Unit(benchmark::kMicrosecond);

void BM_PlainFileDirectoryCompared(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> now(f.directory.size());
    std::vector<char> streamBuffer(kReadBuffer);
    for (auto _ : state) {
        FILE* in = std::fopen(f.archive.c_str(), "rb");
        std::setvbuf(in, streamBuffer.data(), _IOFBF, streamBuffer.size());
        std::fseek(in, f.directoryStart, SEEK_SET);
        size_t got = std::fread(now.data(), 1, now.size(), in);
        benchmark::DoNotOptimize(got == now.size() && std::memcmp(now.data(), f.directory.data(), got) == 0);
        std::fclose(in);
    }
}
BENCHMARK(BM_PlainFileDirectoryCompared)->Unit(benchmark::kMicrosecond);

void BM_ArchiveLookupsByName(benchmark::State& state) {
    Fixture& f = fixture();
    MultiFile archive;
    archive.openFile(f.archive.c_str(), 0);
    for (auto _ : state)
        for (const std::string& name : f.names) benchmark::DoNotOptimize(archive.findEntry(name.c_str()));
}
BENCHMARK(BM_ArchiveLookupsByName)->Unit(benchmark::kMicrosecond);

void BM_StrcmpWithStoredNames(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (size_t i = 0; i < f.names.size(); ++i)
            benchmark::DoNotOptimize(std::strcmp(f.names[i].c_str(), f.stored.data() + f.storedAt[i]));
}
BENCHMARK(BM_StrcmpWithStoredNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
