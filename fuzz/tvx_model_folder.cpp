// A model folder from arbitrary bytes: the input is cut into STRINGS.BIN,
// LIGHTS2.BIN and COLLISION.MAT (each after a 16-bit length) and
// JOINTS2.BIN (the rest), those that are not empty written as an archive and loaded by a type. A
// folder is taken or refused whole, and what is taken answers its queries
// within its own bytes; each joint's name finds the last record of that name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/text_case.h"
#include "tvx/models/character_model_type.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"

namespace {

const std::string& folderPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/tvx-model-folder-" + std::to_string(plat::processId()) +
               ".mf";
    }();
    return path;
}

void removeFolder() { std::remove(folderPath().c_str()); }

// An empty part is a missing entry.
void putEntry(MultiFileRef* archive, const char* name, const uint8_t* data, size_t size) {
    if (size == 0) return;
    GenericIORef* entry = MultiFile_WriteFile(archive, name, 0);
    if (!entry) return;
    if (size) GenericOI_write(entry, data, int32_t(size));
    MultiFile_CloseFile(archive, entry);
}

bool writeFolder(const uint8_t* data, size_t size) {
    GenericIORef* bytes = new_ArrayIO(true, 64);
    MultiFileRef* archive = new_MultiFile_GenericIO(bytes, 2);
    if (!archive) {
        delete_GenericIO(bytes);
        return false;
    }
    static const char* const kNames[] = {"STRINGS.BIN", "LIGHTS2.BIN", "COLLISION.MAT"};
    for (const char* name : kNames) {
        if (size < 2) break;
        size_t n = size_t(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (n > size) n = size;
        putEntry(archive, name, data, n);
        data += n;
        size -= n;
    }
    putEntry(archive, "JOINTS2.BIN", data, size);
    MultiFile_Close(archive);
    delete_MultiFile(archive);
    GenericIORef* file = new_FileIO(folderPath().c_str(), 0x302);
    const bool ok = file && GenericOI_Status(file) == 0;
    if (ok) GenericOI_write(file, ArrayIO_buffer(bytes), GenericOI_Size(bytes));
    delete_GenericIO(file);
    delete_GenericIO(bytes);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (std::atexit(removeFolder), true);
    (void)registered;
    if (size > (1u << 20) || !writeFolder(data, size)) return 0;
    auto* type = new qx_CharacterModelType("fuzzed", nullptr, true);
    if (std::string(u_Refcount_stateName(type->engine)) == "born") u_Refcount_ref(type->engine);
    type->record().filename = folderPath();
    const bool loaded = type->loadModelFolder();
    if (!loaded && (type->hasJoints() || type->strings().count() || !type->collisionMaterials().empty())) std::abort();
    const JointRecords& records = type->jointRecords();
    for (int32_t i = 0; i < records.count(); ++i) {
        const JointRecord& r = records.record(i);
        if (r.size() < jointRecordMinimumSize(r.kind())) std::abort();
        float base[12];
        r.base(base);
        // A name finds the last record that bears it ("Root" is always 0).
        const RefString name = type->strings().get(r.nameIndex());
        const char* text = name.c_str() ? name.c_str() : "";
        const int32_t id = type->findJointId(text);
        if (textcase::compare(text, "Root") != 0 &&
            (id < i || type->strings().get(records.record(id).nameIndex()) != RefString(text)))
            std::abort();
        if (i == 0 && type->getJointName(0) && type->findJointId(type->getJointName(0)) < 0) std::abort();
        (void)type->strings().get(r.textIndex()).length();
        (void)r.i32(80);
    }
    for (const JointRecords::Link& link : records.links()) {
        if (link.joint < 0 || link.joint >= records.count()) std::abort();
        for (int32_t t : link.targets)
            if (t >= records.count()) std::abort();
    }
    for (qx_CollisionMat* m : type->collisionMaterials()) (void)m->getEventEffect(~0u);
    type->loadLights(folderPath().c_str());
    (void)type->lights().size();
    type->destroy();
    u_Refcount_deref(type->engine);
    return 0;
}
