// Commands and text messages in one process: the message's creation data,
// its save record, and a command's recipients.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/command.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/bare_game.h"
#include "vorn2/wire_world.h"

TEST(Commands, MessageFieldsAreTheTextThenTheSignedSender) {
    struct Case {
        std::string text;
        int32_t sender;
        std::string bytes;
    } cases[] = {
        {"", 42, std::string("\0\x54", 2)},
        {"hi", -1, std::string("\x02hi\x01", 4)},
    };
    for (const Case& c : cases) {
        auto m = u_RefPtr<qx_Message>::adopt(new qx_Message(std::vector<wire_Observer*>{}, c.text, c.sender, false));
        ASSERT_EQ(m->fieldsLength(), int(c.bytes.size())) << c.text;
        std::string out(c.bytes.size(), '\xee');
        char* cursor = out.data();
        m->writeFields(&cursor);
        EXPECT_EQ(cursor, out.data() + out.size());
        EXPECT_EQ(out, c.bytes) << c.text;
        EXPECT_EQ(m->getTypeId(), kClassMessage);
        EXPECT_EQ(m->recipientCount(), 0u);
    }
}

// What the factory reads back: a received message carries text and sender;
// one cut short builds nothing.
TEST(Commands, ReceivedMessagesReadWithinTheirData) {
    qx_ObjectFactory factory;
    const std::string data("\x05hello\x54", 7);
    const char* cursor = data.data();
    auto m = u_RefPtr<wire_Object>::adopt(factory.createObject(kClassMessage, &cursor, data.data() + data.size(), false));
    ASSERT_TRUE(m);
    auto* message = static_cast<qx_Message*>(m.get());
    EXPECT_EQ(message->text(), "hello");
    EXPECT_EQ(message->sender(), 42);
    for (size_t cut = 0; cut < data.size(); ++cut) {
        cursor = data.data();
        EXPECT_EQ(factory.createObject(kClassMessage, &cursor, data.data() + cut, false), nullptr) << cut;
    }
}

namespace {

// A server's game object with the framework's factory, as saves use it.
class CommandGame : public BareGame {
public:
    CommandGame() : BareGame(true) { construct(); }
};

}  // namespace

// A saved game cut inside a command's recipient list, where a damaged count
// promises some four thousand million recipients: the load stops at the
// file's end and fails instead of reading on.
TEST(Commands, ASavedRecipientCountReadsNoFurtherThanTheSavedGame) {
    ScratchFolder scratch{"commands"};
    InFolder in(scratch.path());
    {
        auto game = u_RefPtr<CommandGame>::adopt(new CommandGame);
        ASSERT_TRUE(game->constructed);
        auto m = u_RefPtr<qx_Message>::adopt(new qx_Message(std::vector<wire_Observer*>{}, "hi", 7, true));
        game->giveObject(m);
        EXPECT_TRUE(game->saveGame("cmd.sav", 1, 2));
        game->close();
    }
    const std::string whole = fileBytes(scratch.file("cmd.sgs"));
    // The command's post-save record ends the objects' part: its observer,
    // its flags, the recipient count 0, then two sync marks of 4 bytes.
    ASSERT_GT(whole.size(), 9u);
    const size_t count = whole.size() - 9;
    ASSERT_EQ(whole[count], '\0');
    for (const std::string& damaged : {whole.substr(0, count) + "\xff\xff\xff\xff\x0f",
                                       whole.substr(0, count) + "\xff\xff\xff\xff\x0f" + whole.substr(count + 1)}) {
        std::ofstream(scratch.file("cmd.sgs"), std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
        auto game = u_RefPtr<CommandGame>::adopt(new CommandGame);
        EXPECT_FALSE(game->loadGame("cmd.sav"));
        game->close();
    }
}
