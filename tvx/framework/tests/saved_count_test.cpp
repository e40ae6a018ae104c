// Saved counts read back against what the rest of the saved game can hold:
// a probe whose post-save data is a count and its entries, through a whole
// saved game.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/tests/probe_class.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/wire_world.h"

namespace {

constexpr int kListProbeClassId = 71;

// What a list probe writes after its base data and how it reads it back.
struct ListForm {
    bool isSigned = false;
    int64_t stored = 0;          // the count written
    uint32_t entryBytes = 0;     // the bytes of each entry written
    uint32_t leastEntryBytes = 0;
};
ListForm form;
bool lastRead = false;
uint32_t lastCount = 0;

class ListProbe : public Probe {
public:
    using Probe::Probe;
    int getTypeId() override { return kListProbeClassId; }
    void postSave(wire_SavedGame* saver) override {
        Probe::postSave(saver);
        if (form.isSigned)
            writeSavedVarInt(saver, int32_t(form.stored));
        else
            writeSavedVarUint(saver, uint32_t(form.stored));
        const std::string entries(size_t(std::max<int64_t>(form.stored, 0)) * form.entryBytes, 'e');
        saver->write(entries.data(), int(entries.size()));
    }
    bool postLoad(wire_SavedGame* loader, int phase) override {
        if (!Probe::postLoad(loader, phase)) return false;
        if (phase != 1) return true;
        lastRead = form.isSigned ? readSavedSignedCount(loader, form.leastEntryBytes, lastCount)
                                 : readSavedCount(loader, form.leastEntryBytes, lastCount);
        if (!lastRead) return false;
        std::string entries(size_t(lastCount) * form.entryBytes, '\0');
        int got = 0;
        return loader->read(entries.data(), int(entries.size()), &got) && got == int(entries.size());
    }
};

class ListFactory : public ProbeFactory {
public:
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override {
        if (typeId == kListProbeClassId) return createFromStream<ListProbe>(cursor, end, fromSave);
        return ProbeFactory::createObject(typeId, cursor, end, fromSave);
    }
};

class ListGame : public BareGame {
public:
    ListGame() : BareGame(true) { construct(); }
    wire_ObjectFactory* createObjectFactory() override { return new ListFactory; }
};

}  // namespace

// The bound is the bytes left after the count divided by the least size of
// an entry; what lies past it is damage, and the load stops there.
TEST(SavedCounts, ACountTheRestOfTheFileCannotHoldFailsTheLoad) {
    struct Case {
        const char* what;
        ListForm form;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"entries as long as the least size", {false, 3, 2, 2}, true},
        {"no entries", {false, 0, 1, 1}, true},
        {"a least size of 0 counts as 1", {false, 5, 1, 0}, true},
        {"signed", {true, 2, 4, 4}, true},
        {"four thousand million entries", {false, 0xFFFFFFFFll, 0, 1}, false},
        {"entries written shorter than the least size", {false, 40, 1, 1000}, false},
        {"a negative signed count", {true, -1, 0, 1}, false},
        {"more than a signed count can hold of 4-byte entries", {true, 0x7FFFFFFF, 0, 4}, false},
    };
    ScratchFolder scratch{"saved_counts"};
    InFolder in(scratch.path());
    for (const Case& c : cases) {
        form = c.form;
        {
            auto game = u_RefPtr<ListGame>::adopt(new ListGame);
            ASSERT_TRUE(game->constructed);
            auto probe = u_RefPtr<ListProbe>::adopt(new ListProbe("list"));
            game->giveObject(probe);
            ASSERT_TRUE(game->saveGame("list.sav", 1, 2)) << c.what;
            game->close();
        }
        LogFile log("saved_counts_log");
        lastRead = false;
        lastCount = 1234;
        auto game = u_RefPtr<ListGame>::adopt(new ListGame);
        EXPECT_EQ(game->loadGame("list.sav"), c.loads) << c.what;
        EXPECT_EQ(lastRead, c.loads) << c.what;
        EXPECT_EQ(lastCount, c.loads ? uint32_t(c.form.stored) : 0u) << c.what;
        EXPECT_EQ(log.count("runs past the end of the file"), c.loads ? 0 : 1) << c.what;
        game->close();
    }
}
