// Commands and text messages in one process: the message's creation data,
// its save record, and a command's recipients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/command.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"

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
