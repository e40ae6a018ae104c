// Reading a model type's folder: a "BIGF" archive beside the descriptions
// whose entries every model of the type shares.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/runtime/shared/god_reader.h"
#include "engine/scene/shared/light.h"
#include "platform/files.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/light_record.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

namespace {

// An entry's bytes; false when it is missing.
bool readEntry(MultiFileRef* archive, const char* name, std::vector<uint8_t>& out) {
    out.clear();
    GenericIORef* entry = MultiFile_ReadFile(archive, name);
    if (!entry) return false;
    const int32_t size = GenericOI_Size(entry);
    if (size > 0) {
        out.resize(size_t(size));
        int32_t got = 0;
        GenericOI_read(entry, out.data(), size, &got);
        out.resize(size_t(got > 0 ? got : 0));
    }
    MultiFile_CloseFile(archive, entry);
    return true;
}

// A memory stream over a copy of the bytes.
GenericIORef* streamOver(const std::vector<uint8_t>& bytes) {
    GenericIORef* s = new_ArrayIO(true, int32_t(bytes.size()) + 1);
    if (!s) return nullptr;
    if (!bytes.empty()) GenericOI_write(s, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(s, 0, 0);
    return s;
}

struct OpenArchive {
    explicit OpenArchive(const char* path) : file(new_FileIO(path, 0)) {
        if (!file || GenericOI_Status(file) != 0) return;
        archive = new_MultiFile();
        if (archive && !MultiFile_Open(archive, file, 0)) {
            delete_MultiFile(archive);
            archive = nullptr;
        }
    }
    ~OpenArchive() {
        delete_MultiFile(archive);
        delete_GenericIO(file);
    }
    bool fileOpened() const { return file && GenericOI_Status(file) == 0; }
    GenericIORef* file;
    MultiFileRef* archive = nullptr;
};

constexpr uint32_t kLightRecordSize = 236;
constexpr uint32_t kMaxDefaultLights = 4096;

bool isServerGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isServer();
}

}  // namespace

bool qx_ModelType::checkFolderNameFromOutside() {
    std::string& path = record_.filename;
    // A name of nothing is kept: its open fails at once, as before.
    if (path.empty() || !plat::fileExists(path.c_str()) || plat::isRegularFileInWorkingFolder(path.c_str()))
        return true;
    slog("^1Model folder %s of %s refused: not a file inside the game folder", path.c_str(), record_.name.c_str());
    path.clear();
    return false;
}

bool qx_ModelType::loadModelFolder() {
    const std::string& path = record_.filename;
    if (path.empty()) return false;
    OpenArchive folder(path.c_str());
    if (!folder.fileOpened()) {
        std::fprintf(stderr, "Couldn't open %s\n", path.c_str());
        return false;
    }
    if (!folder.archive) {
        slog("^1Model folder %s of %s is not an archive", path.c_str(), record_.name.c_str());
        return false;
    }
    // Every binary entry is read and checked before anything is kept.
    std::vector<uint8_t> stringBytes, animBytes, hitBytes, jointBytes, collisionText, loadText;
    const bool hasStrings = readEntry(folder.archive, "STRINGS.BIN", stringBytes);
    const bool hasAnims = readEntry(folder.archive, "ANIMS.TXT", animBytes);
    const bool hasHitMesh = isServerGame() && readEntry(folder.archive, "HITMESH.CM", hitBytes);
    const bool hasJoints = readEntry(folder.archive, "JOINTS2.BIN", jointBytes);
    const bool hasCollision = readEntry(folder.archive, "COLLISION.MAT", collisionText);
    const bool hasLoad = readEntry(folder.archive, "VORN_LOAD.GOD", loadText);

    StringTable strings;
    if (hasStrings) {
        GenericIORef* s = streamOver(stringBytes);
        const bool ok = s && strings.read(s);
        delete_GenericIO(s);
        if (!ok) {
            slog("^1Model folder %s refused: its STRINGS.BIN is damaged", path.c_str());
            return false;
        }
    }
    JointRecords records;
    std::string why;
    if (hasJoints && !records.parse(jointBytes.data(), jointBytes.size(), why)) {
        slog("^1Model folder %s refused: JOINTS2.BIN: %s", path.c_str(), why.c_str());
        return false;
    }

    strings_ = strings;
    animations_.clear();
    if (hasAnims) {
        static const AnimTable kNoAnimations{false};
        const AnimTable* source = animationList() ? animationList() : &kNoAnimations;
        GenericIORef* s = streamOver(animBytes);
        if (s) animations_.readAliases(s, *source);
        delete_GenericIO(s);
    }
    hitMesh_ = hasHitMesh ? std::move(hitBytes) : std::vector<uint8_t>();
    jointRecords_.clear();
    jointNames_.clear();
    jointBytes_ = hasJoints ? std::move(jointBytes) : std::vector<uint8_t>();
    if (hasJoints) {
        // The moved buffer holds the same bytes at the same place.
        jointRecords_.parse(jointBytes_.data(), jointBytes_.size(), why);
        // Sorted by name, then index: of a repeated name the last record
        // wins. A sort, since the table may be outside input of any size.
        jointNames_.reserve(size_t(jointRecords_.count()));
        for (int32_t i = 0; i < jointRecords_.count(); ++i)
            jointNames_.emplace_back(strings_.get(jointRecords_.record(i).nameIndex()).c_str(), i);
        std::sort(jointNames_.begin(), jointNames_.end(), [](const auto& a, const auto& b) {
            const int order = std::strcmp(a.first.c_str(), b.first.c_str());
            return order != 0 ? order < 0 : a.second < b.second;
        });
        auto last = std::unique(jointNames_.rbegin(), jointNames_.rend(),
                                [](const auto& a, const auto& b) { return a.first == b.first; });
        jointNames_.erase(jointNames_.begin(), last.base());
    }
    for (const std::vector<uint8_t>* text : {hasCollision ? &collisionText : nullptr, hasLoad ? &loadText : nullptr}) {
        if (!text) continue;
        const bool was = folderLoading_;
        folderLoading_ = true;
        GodFileReader reader;
        reader.sourceName = text == &collisionText ? "COLLISION.MAT" : "VORN_LOAD.GOD";
        reader.readBuffer(this, reinterpret_cast<const char*>(text->data()), int32_t(text->size()));
        folderLoading_ = was;
    }
    return true;
}

void qx_ModelType::clearLights() {
    for (Light* l : lights_) delete l;
    lights_.clear();
}

bool qx_ModelType::loadLights(const char* path) {
    if (!path) return false;
    OpenArchive folder(path);
    if (!folder.archive) return false;
    std::vector<uint8_t> bytes;
    if (!readEntry(folder.archive, "LIGHTS2.BIN", bytes)) return false;
    // The header's first word is its size; the version and the count
    // follow within it.
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || word(0) < 12) {
        slog("^1%s: LIGHTS2.BIN has no whole header", path);
        return false;
    }
    const uint32_t version = word(4), count = word(8);
    // A format other than 0 stores no records: its lights are default ones,
    // held to a count no model folder comes near, as they take no bytes.
    if (version != 0 ? count > kMaxDefaultLights : count > (bytes.size() - 12) / kLightRecordSize) {
        slog("^1%s: LIGHTS2.BIN holds fewer than its %u lights", path, count);
        return false;
    }
    GenericIORef* s = streamOver(bytes);
    if (!s) return false;
    GenericOI_Seek(s, 12, 0);
    std::vector<Light*> read;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        auto* light = new Light;
        if (version == 0) ok = LightRecord::read(*light, s, version);
        read.push_back(light);
    }
    delete_GenericIO(s);
    if (!ok) {
        for (Light* l : read) delete l;
        slog("^1%s: LIGHTS2.BIN light records are damaged", path);
        return false;
    }
    clearLights();
    lights_ = std::move(read);
    return true;
}
