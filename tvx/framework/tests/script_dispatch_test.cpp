// Script calls on game objects: "Class::method" first, the global function of
// the plain name after; full names made once and bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/script_dispatch.h"

namespace {

int gGlobalCalls = 0;
bool countingGlobal(int, v_ScriptValue*, v_ScriptThread**) {
    ++gGlobalCalls;
    return true;
}

}  // namespace

TEST(ScriptDispatch, FullNamesAreMadeOnceAndFollowTheTextAtAnAddress) {
    ScriptMethodNames names("BaseGame");
    char method[16] = "spawn";
    const char* first = names.fullName(method);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "BaseGame::spawn");
    EXPECT_EQ(names.fullName(method), first);  // kept, not made again
    EXPECT_EQ(names.fullName("spawn"), first);  // the same name at another address
    // Other text at the same address is another method.
    std::string("quit").copy(method, 5);
    method[4] = '\0';
    EXPECT_STREQ(names.fullName(method), "BaseGame::quit");
    EXPECT_EQ(names.fullName(nullptr), nullptr);
}

TEST(ScriptDispatch, ANameTooLongForItsFullNameIsRefusedAndTheGlobalIsTried) {
    ScriptMethodNames names("BaseGame");
    const size_t room = ScriptMethodNames::kMaxFullName - std::string("BaseGame::").size();
    EXPECT_NE(names.fullName(std::string(room, 'm').c_str()), nullptr);
    std::string tooLong(room + 1, 'm');
    EXPECT_EQ(names.fullName(tooLong.c_str()), nullptr);
    EXPECT_EQ(names.fullName(std::string(4096, 'x').c_str()), nullptr);

    // Neither a script function nor a native method: the global of the plain
    // name answers, also for a name too long for the class.
    v_ScriptObject_registerGlobalFunction("dispatchTestGlobal", countingGlobal);
    static const v_ScriptObjectTable noTable{};
    v_ScriptObject self{&noTable};
    gGlobalCalls = 0;
    EXPECT_TRUE(callScriptMethod(names, &self, "dispatchTestGlobal", 0, nullptr, nullptr));
    EXPECT_EQ(gGlobalCalls, 1);
    EXPECT_FALSE(callScriptMethod(names, &self, tooLong.c_str(), 0, nullptr, nullptr));
    EXPECT_FALSE(callScriptMethod(names, &self, "noSuchFunction", 0, nullptr, nullptr));
    v_ScriptObject_registerGlobalFunction("dispatchTestGlobal", nullptr);
}

TEST(ScriptDispatch, KeptMethodNamesGiveTheirOwnFullNames) {
    // More names than the recent table holds, each given by its kept copy,
    // as scripts give them: every one keeps its own full name.
    ScriptMethodNames names("Player");
    std::vector<const char*> methods;
    for (int i = 0; i < 400; ++i) methods.push_back(v_ScriptKernel_keepName(("m" + std::to_string(i)).c_str()));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < methods.size(); i += size_t(round) + 1) {
            const char* full = names.fullName(methods[i]);
            ASSERT_NE(full, nullptr);
            ASSERT_EQ(std::string(full), "Player::m" + std::to_string(i));
            EXPECT_EQ(v_ScriptKernel_keepName(full), full);  // the kernel knows it by its address
        }
}
