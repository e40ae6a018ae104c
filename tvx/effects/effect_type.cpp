/*
 * Builds, links, saves, sends and ends effect types, which refer to one another through weak lists
 * of sub-effects, sequenced and periodic effects. Links start either as names, which
 * resolveReferences looks up in the scene, or as object references read from a stream. Name lookup
 * and relinking after a load both refuse links that lead back to the type. Creation and save data
 * share one definition block, whose length, fixup, write and read methods must change together.
 * The spawn requests in pending_ belong to the type, which saves them after its own data and
 * deletes them when it ends.
 */
#include "tvx/effects/effect_type.h"

#include <algorithm>
#include <unordered_set>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"

using namespace effectbytes;

// Made on first use and shared by all callers, so a draw in one place changes what the next caller
// gets.
qx_Random& effectRandom() {
    static qx_Random random;
    return random;
}

qx_EffectScene* effectSceneOf(wire_Object* scene) { return dynamic_cast<qx_EffectScene*>(scene); }

// ---- construction

qx_EffectType::qx_EffectType(NoVersion, const char* name, wire_Object* scene, qx_EffectType* templateType)
    : name_(name ? name : ""), scene_(scene) {
    // The life span is the one thing taken over from a template here; the template itself is not
    // kept.
    if (templateType) lifeSpan_ = templateType->lifeSpan_;
}

qx_EffectType::qx_EffectType(NoVersion, const char** cursor, const char* end, bool fromSave)
    : wire_Object(cursor, end, fromSave, true) {}

qx_EffectType::qx_EffectType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion)
    : qx_EffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_EffectType::qx_EffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_EffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

// Runs after the fields are set, because the version is made from this object. Without makeVersion
// or a bound object nothing is done here and no version is made.
void qx_EffectType::finishConstruction(bool makeVersion) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructReceivedVersion(this, new qx_EffectTypeVersion(this));
}

void qx_EffectType::finishStreamConstruction(const char** cursor, const char* end, bool fromSave, bool makeVersion) {
    if (!isBound() || !cursor || !*cursor) return;
    // The type's own data is read first; the version constructors below take the same cursor and
    // go on from where it stopped. If this read fails, no version is made.
    if (!(fromSave ? readSave(cursor, end) : readCreation(cursor, end))) return;
    if (!makeVersion) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_EffectTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_EffectTypeVersion(this, 0.0f, cursor, end));
    }
}

qx_EffectType::~qx_EffectType() {
    for (EffectSpawnEntry* e : pending_) delete e;
}

int qx_EffectType::getTypeId() { return kClassEffectType; }

wire_Version* qx_EffectType::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

void qx_EffectType::constructObject() { wire_Object::constructObject(); }

wire_Object* qx_EffectType::scene() {
    if (scene_.isDead()) {
        scene_.reset();
        return nullptr;
    }
    return scene_.get();
}

qx_EffectScene* qx_EffectType::effectScene() { return effectSceneOf(scene()); }

// The type's own world comes first and the running game stands in when it has none. With neither,
// the object is not handed over.
void qx_EffectType::giveToWorld(wire_Object* object) {
    wire_World* world = getWorld();
    if (!world) world = qx_Game::getGame();
    if (world && object) world->giveObject(u_RefPtr<wire_Object>(object));
}

// ---- links

void qx_EffectType::forEachLinkedType(const std::function<void(qx_EffectType*)>& visit) {
    for (auto& t : subEffects_)
        if (!t.isDead()) visit(t.get());
    for (auto& t : sequenced_)
        if (!t.isDead()) visit(t.get());
    for (auto& p : periodic_)
        if (!p.type.isDead()) visit(p.type.get());
}

// Walks the links depth first from target and tells whether this type is reached, target itself
// included. If A links to B and B to C, then C asking about A opens A, B and C and gets true: a
// link from C to A would close a loop. The seen set ends the walk on loops that do not pass
// through this type.
bool qx_EffectType::leadsBackTo(qx_EffectType* target) {
    if (!target) return false;
    std::unordered_set<qx_EffectType*> seen;
    std::vector<qx_EffectType*> open{target};
    while (!open.empty()) {
        qx_EffectType* t = open.back();
        open.pop_back();
        if (t == this) return true;
        if (!seen.insert(t).second) continue;
        t->forEachLinkedType([&](qx_EffectType* next) { open.push_back(next); });
    }
    return false;
}

bool qx_EffectType::leadsBack(qx_EffectType* linked, const char* list) {
    if (!linked || !leadsBackTo(linked)) return false;
    slog("^1Effect %s: %s %s leads back to it, left out", name_.c_str(), list, linked->name().c_str());
    return true;
}

// An unknown name, a missing scene and a link that leads back all give null, and resolveReferences
// then leaves the entry out.
qx_EffectType* qx_EffectType::resolveName(const std::string& name, const char* list) {
    qx_EffectScene* s = effectScene();
    qx_EffectType* found = s ? dynamic_cast<qx_EffectType*>(s->getEffectType(name.c_str())) : nullptr;
    return leadsBack(found, list) ? nullptr : found;
}

// No game makes types that lead back to themselves (an effect starts its
// sub and first sequenced effects as it starts: a loop would never end),
// so a saved game's links are held to the rule a description's are. The
// walk from a linked type stops where it reaches this one, so it never
// reads the lists being pruned.
void qx_EffectType::leaveOutLinksLeadingBack() {
    // If A and B name each other, the first to prune drops its link; the walk for the second then
    // no longer gets back to it, so that link stays.
    std::erase_if(subEffects_, [&](auto& t) { return !t.isDead() && leadsBack(t.get(), "sub-effect"); });
    std::erase_if(sequenced_, [&](auto& t) { return !t.isDead() && leadsBack(t.get(), "sequenced effect"); });
    std::erase_if(periodic_,
                  [&](Periodic& p) { return !p.type.isDead() && leadsBack(p.type.get(), "periodic effect"); });
}

void qx_EffectType::resolveReferences() {
    // Sub-effects already linked resolve their own names before this type's names add more; those
    // added below are not visited. Indexing keeps the loop valid should a nested call lengthen the
    // list.
    for (size_t i = 0; i < subEffects_.size(); ++i)
        if (!subEffects_[i].isDead()) subEffects_[i]->resolveReferences();
    for (const std::string& n : subNames_)
        if (qx_EffectType* t = resolveName(n, "sub-effect")) subEffects_.emplace_back(t);
    // Emptied, like the two name lists below, so that a second call does not add the same links
    // again.
    subNames_.clear();
    for (const std::string& n : sequencedNames_)
        if (qx_EffectType* t = resolveName(n, "sequenced effect")) sequenced_.emplace_back(t);
    sequencedNames_.clear();
    for (const PeriodicName& p : periodicNames_)
        if (qx_EffectType* t = resolveName(p.name, "periodic effect")) periodic_.push_back(Periodic{u_WeakPtr(t), p.period});
    periodicNames_.clear();
}

qx_Effect* qx_EffectType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_Effect(this, transform, parent, joint, true);
}

// The lists may name the type itself (a stream's reference may point
// anywhere): weak references held until the destructor would keep its
// memory for good once the last strong one goes without a destroy.
void qx_EffectType::finalize() {
    scene_.reset();
    subEffects_.clear();
    sequenced_.clear();
    periodic_.clear();
    wire_Object::finalize();
}

void qx_EffectType::destroy() {
    if (destroying_ || !isBound() || wire_Object_isDestroyed_const(object())) return;
    // Marked first: types that name each other end once each.
    destroying_ = true;
    // Moved into locals so that the loops below run over storage no nested destroy can reach
    // through this type.
    auto subs = std::move(subEffects_);
    auto sequenced = std::move(sequenced_);
    auto periodic = std::move(periodic_);
    subEffects_.clear();
    sequenced_.clear();
    periodic_.clear();
    for (auto& t : subs)
        if (!t.isDead()) t->destroy();
    for (auto& t : sequenced)
        if (!t.isDead()) t->destroy();
    for (auto& p : periodic)
        if (!p.type.isDead()) p.type->destroy();
    scene_.reset();
    for (EffectSpawnEntry* e : pending_) delete e;
    // Emptied after the deletes, because the destructor deletes whatever is still in the list.
    pending_.clear();
    wire_Object::destroy();
}

// Registers the type with its scene once the base has finished. A type whose scene has died drops
// the reference and stays unregistered; an inline child keeps its scene but is not registered
// here.
void qx_EffectType::createdFrom(wire_Observer* observer) {
    wire_Object::createdFrom(observer);
    if (scene_.isDead()) {
        scene_.reset();
        return;
    }
    if (!hasFlag(kInlineChild))
        if (qx_EffectScene* s = effectScene()) s->registerEffectType(this);
}

// ---- creation and save data

namespace {

int refListLength(size_t n) { return varUintSize(std::uint32_t(n)) + kObjectRefBytes * int(n); }

// Dead links are written as null rather than skipped, so the entries still match the count in
// front of them and the size from refListLength.
void writeRefList(char** cursor, char*** fixups, std::vector<u_WeakPtr<qx_EffectType>>& list) {
    writeVarUint(cursor, std::uint32_t(list.size()));
    for (auto& t : list) writeObjectRef(cursor, fixups, t.isDead() ? nullptr : t.get());
}

// A count no larger than the entries the rest of the data can hold.
bool readCount(const char** cursor, const char* end, int entryBytes, std::uint32_t& count) {
    if (!readVarUint(cursor, end, count)) return false;
    // The cursor is already past the count here. With 40 bytes left and periodic entries of 8
    // bytes, a count of 5 can pass and 6 is refused before any entry is read; the list limit
    // applies as well.
    return count <= std::uint32_t((end - *cursor) / entryBytes) && count <= qx_EffectType::kMaxListEntries;
}

bool readRefList(const char** cursor, const char* end, std::vector<u_WeakPtr<qx_EffectType>>& list) {
    list.clear();
    std::uint32_t count = 0;
    if (!readCount(cursor, end, kObjectRefBytes, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        wire_Object* o = nullptr;
        if (!readObjectRef(cursor, end, o)) return false;
        // An object of another class becomes an empty link but keeps its place, so the list has as
        // many entries as the count said.
        list.emplace_back(dynamic_cast<qx_EffectType*>(o));
    }
    return true;
}

}  // namespace

// Must add up to what writeDefinition puts out. The 5 is the scene reference and the orientation
// byte; the 8 for each periodic entry is a reference and its four-byte period. A field added to
// the writer needs its size here and its read in readDefinition.
int qx_EffectType::definitionLength() {
    int n = varintStringSize(name_) + 5 + soundRefSerializeLength(creationSound_) + refListLength(subEffects_.size()) +
            refListLength(sequenced_.size()) + varUintSize(std::uint32_t(periodic_.size())) + 8 * int(periodic_.size()) +
            signedVarint32Size(std::int32_t(flags_)) + signedVarint32Size(maxCreationDistance_) +
            varUintSize(std::uint32_t(lights_.size()));
    for (const auto& l : lights_) n += l.wireLength() + signedVarint32Size(l.count);
    return n + signedVarint32Size(startDelay_) + signedVarint32Size(lifeSpan_);
}

// The 1 is the scene. List entries count even when dead, since writeDefinition writes a reference
// for those too.
int qx_EffectType::definitionFixups() {
    return 1 + int(subEffects_.size()) + int(sequenced_.size()) + int(periodic_.size());
}

void qx_EffectType::writeDefinition(char** cursor, char*** fixups) {
    writeVarintString(cursor, name_);
    writeObjectRef(cursor, fixups, scene());
    putU8(cursor, orientOption_);
    soundRefSerialize(creationSound_, cursor);
    writeRefList(cursor, fixups, subEffects_);
    writeRefList(cursor, fixups, sequenced_);
    writeVarUint(cursor, std::uint32_t(periodic_.size()));
    for (auto& p : periodic_) {
        writeObjectRef(cursor, fixups, p.type.isDead() ? nullptr : p.type.get());
        putF32(cursor, p.period);
    }
    // Cast to signed for the varint and back to unsigned in readDefinition, which keeps all 32
    // bits.
    writeSignedVarint32(cursor, std::int32_t(flags_));
    writeSignedVarint32(cursor, maxCreationDistance_);
    writeVarUint(cursor, std::uint32_t(lights_.size()));
    for (const auto& l : lights_) {
        l.write(cursor);
        writeSignedVarint32(cursor, l.count);
    }
    writeSignedVarint32(cursor, startDelay_);
    writeSignedVarint32(cursor, lifeSpan_);
}

// Fields are stored as they are read, so a false return can leave the type partly replaced. Each
// list is emptied before it is filled, so reading again, as relinkFromSave does, replaces the
// entries rather than doubling them.
bool qx_EffectType::readDefinition(const char** cursor, const char* end) {
    std::string name;
    if (!readVarintString(cursor, end, name)) return false;
    name_ = name;
    wire_Object* scene = nullptr;
    if (!readObjectRef(cursor, end, scene)) return false;
    scene_ = u_WeakPtr<wire_Object>(scene);
    if (!getU8(cursor, end, orientOption_)) return false;
    if (!soundRefUnserialize(creationSound_, cursor, end)) return false;
    if (!readRefList(cursor, end, subEffects_) || !readRefList(cursor, end, sequenced_)) return false;
    periodic_.clear();
    std::uint32_t count = 0;
    if (!readCount(cursor, end, kObjectRefBytes + 4, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        wire_Object* o = nullptr;
        Periodic p;
        if (!readObjectRef(cursor, end, o) || !getF32(cursor, end, p.period)) return false;
        p.type = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(o));
        periodic_.push_back(std::move(p));
    }
    std::int32_t flags = 0;
    if (!readSignedVarint32(cursor, end, flags) || !readSignedVarint32(cursor, end, maxCreationDistance_)) return false;
    flags_ = std::uint32_t(flags);
    lights_.clear();
    if (!readCount(cursor, end, qx_DynLightDescriptor::kFixedBytes + 2, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        qx_DynLightDescriptor l;
        if (!l.read(cursor, end) || !readSignedVarint32(cursor, end, l.count)) return false;
        // A count over the limit is cut instead of failing the read, so the remaining lights and
        // the two delays after them are still read.
        if (l.count > kMaxLightCount) {
            slog("^1Effect %s: %d lights from one entry, cut to %d", name_.c_str(), l.count, kMaxLightCount);
            l.count = kMaxLightCount;
        }
        lights_.push_back(l);
    }
    return readSignedVarint32(cursor, end, startDelay_) && readSignedVarint32(cursor, end, lifeSpan_);
}

int qx_EffectType::creationLength() { return definitionLength() + kindFieldsLength(); }
int qx_EffectType::creationFixups() { return definitionFixups() + kindFieldsFixups(); }

void qx_EffectType::writeCreation(char** cursor, char*** fixups) {
    writeDefinition(cursor, fixups);
    writeKindFields(cursor, fixups);
}

bool qx_EffectType::readCreation(const char** cursor, const char* end) {
    return readDefinition(cursor, end) && readKindFields(cursor, end);
}

// The extra 4 bytes are importance_, which the save form has between the definition and the kind
// fields and the creation form leaves out.
int qx_EffectType::saveLength() { return definitionLength() + 4 + kindFieldsLength(); }
int qx_EffectType::saveFixups() { return definitionFixups() + kindFieldsFixups(); }

void qx_EffectType::writeSave(char** cursor, char*** fixups) {
    writeDefinition(cursor, fixups);
    putF32(cursor, importance_);
    writeKindFields(cursor, fixups);
}

bool qx_EffectType::readSave(const char** cursor, const char* end) {
    return readDefinition(cursor, end) && getF32(cursor, end, importance_) && readKindFields(cursor, end);
}

int qx_EffectType::_saveFixupCount() { return wire_Object::_saveFixupCount() + saveFixups(); }
int qx_EffectType::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + saveLength(); }
// The base's bytes go first; if the base fails, nothing of the type is written.
bool qx_EffectType::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeSave(cursor, fixups);
    return true;
}

// Pruning waits until all three lists have been read, and runs on whatever links are there even
// when the read ended early.
void qx_EffectType::relinkFromSave(const char** cursor, const char* end) {
    readSave(cursor, end);
    leaveOutLinksLeadingBack();
}

// The base goes first, then the count, then the requests in queue order; postLoad takes them back
// in that order.
void qx_EffectType::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    writeSavedVarUint(saver, std::uint32_t(pending_.size()));
    for (EffectSpawnEntry* e : pending_) e->save(saver);
}

bool qx_EffectType::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    // The requests are read in phase 1 alone. Reading them in another phase too would take data
    // that belongs to something else and queue requests twice.
    if (phase != 1 || !loader) return true;
    // Each request is a chunk (its 4-byte length at least) and a pointer.
    std::uint32_t count = 0;
    if (!readSavedCount(loader, 5, count)) return false;
    if (count > kMaxPendingRequests) {
        slog("^1Effect %s: %u saved spawn requests, only %u read", name_.c_str(), count, kMaxPendingRequests);
        count = kMaxPendingRequests;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* e = new EffectSpawnEntry;
        // The list takes ownership only of a request that loaded; one that failed is deleted at
        // once.
        if (e->load(loader))
            pending_.push_back(e);
        else
            delete e;
    }
    // A type the file holds as destroyed has no scene, as a destroyed type
    // has none: the scene keeps and counts only live types.
    if (wire_Object_isDestroyed_const(object())) {
        scene_.reset();
        return true;
    }
    if (qx_EffectScene* s = effectScene()) s->registerEffectType(this);
    return true;
}

// Creation data goes with the primary version only. serializeLength and _serializeObject make the
// same test, and all three must agree, or the space and fixups counted would not match what is
// written.
int qx_EffectTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    qx_EffectType* t = type();
    return wire_Version::fixupCount(source, forcedGroups) +
           (t && wire_Version_isPrimary(version()) ? t->creationFixups() : 0);
}

int qx_EffectTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    qx_EffectType* t = type();
    return wire_Version::serializeLength(source, forcedGroups) +
           (t && wire_Version_isPrimary(version()) ? t->creationLength() : 0);
}

bool qx_EffectTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                            wire_Version* second) {
    // The base version's bytes come first and the type's creation data follows them at the same
    // cursor.
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    if (qx_EffectType* t = type(); t && wire_Version_isPrimary(version())) t->writeCreation(cursor, fixups);
    return true;
}

// Null when the version's object is not an effect type; the three methods above then add nothing
// to the base's result.
qx_EffectType* qx_EffectTypeVersion::type() const { return dynamic_cast<qx_EffectType*>(getObject()); }

wire_Object* createEffectTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_EffectType>(cursor, end, fromSave);
}
