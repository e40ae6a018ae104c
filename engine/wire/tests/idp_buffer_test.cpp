#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <cstring>
#include <sanitizer/asan_interface.h>

#include "engine/wire/idp_buffer.h"
#include "engine/wire/idp_connection.h"
#include "engine/wire/idp_recycle.h"
#include "vorn2/idp.h"
#include "vorn2/refcount.h"

namespace {

TEST(IdpBuffer, NewBufferDefaultsAndTypeNames) {
    idp_Ref<idp_Buffer> b = idp_newBuffer(10);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getLength(), 10);
    EXPECT_EQ(b->getStatus(), 1);
    EXPECT_EQ(b->getPriority(), 1);
    EXPECT_EQ(b->getType(), 0);
    EXPECT_EQ(b->getTypeName(), nullptr);

    struct Case { int type; const char* name; } cases[] = {
        {0x01, "DATA"}, {0x02, "OPEN"}, {0x0A, "OPEN"}, {0x04, "CLOSE"}, {0x08, "ACK"},
        {0x10, "DEFERRALS"}, {0x11, "DATA"}, {0x20, nullptr}, {0x40, nullptr},
    };
    for (const Case& c : cases) {
        b->setType(c.type);
        if (c.name)
            EXPECT_STREQ(b->getTypeName(), c.name) << c.type;
        else
            EXPECT_EQ(b->getTypeName(), nullptr) << c.type;
    }
}

// Blocks given back are handed out again: a new buffer still starts
// zeroed, with its own status, whatever the last one of its size held.
TEST(IdpBuffer, BuffersMadeAfterOthersWereReleasedStartClean) {
    for (int length : {0, 1, 31, 32, 33, 245, 1000, 4096, 8000, 9000}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<idp_Ref<idp_Buffer>> dirty;
            for (int i = 0; i < 20; ++i) {
                dirty.push_back(idp_newHeadroomBuffer(length));
                auto& rep = static_cast<idp_BufRep&>(*dirty.back());
                std::memset(rep.block()->data, 0xA5, size_t(length) + 1);
                rep.setStatus(idp_BufStatusValue::FAILED);
                rep.setType(idp_BufType::ACK);
            }
            dirty.clear();
            for (int i = 0; i < 20; ++i) {
                idp_Ref<idp_Buffer> b = i % 2 ? idp_newHeadroomBuffer(length) : idp_newBuffer(length);
                ASSERT_EQ(b->getLength(), length);
                EXPECT_EQ(b->getStatus(), idp_BufStatusValue::QUEUED);
                EXPECT_EQ(b->getType(), 0);
                auto& rep = static_cast<idp_BufRep&>(*b);
                EXPECT_EQ(rep.block()->size, length + (i % 2));
                const uint8_t* bytes = rep.block()->data;
                for (int k = 0; k < rep.block()->size; ++k) ASSERT_EQ(bytes[k], 0) << length << " byte " << k;
            }
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define VORN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_TEST_ASAN 1
#endif
#endif

// A block kept for the next buffer is off limits until it is handed out
// again, so that the sanitizer build still catches a use of a released
// buffer. A thread of its own starts with nothing kept.
TEST(IdpBuffer, KeptBlocksAreOffLimitsUntilTakenAgain) {
#ifndef VORN_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    std::thread([] {
        void* block = idp_takeBlock(100);
        idp_giveBlock(block, 100);
        EXPECT_TRUE(__asan_address_is_poisoned(block));
        EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(block) + 127));
        void* again = idp_takeBlock(100);
        EXPECT_EQ(again, block) << "the block was not kept";
        EXPECT_EQ(__asan_region_is_poisoned(again, 128), nullptr);
        idp_giveBlock(again, 100);
    }).join();
#endif
}

// A thread's objects destroyed after its kept blocks (thread_locals made
// before its first buffer) may still release buffers, and make new ones.
TEST(IdpBuffer, BuffersReleasedAtTheEndOfTheirThreadAfterItsKeptBlocks) {
    struct Holder {
        std::vector<idp_Ref<idp_Buffer>> held;
        ~Holder() {
            held.clear();
            idp_Ref<idp_Buffer> late = idp_newHeadroomBuffer(100);
            static_cast<uint8_t*>(late->getData())[99] = 1;
        }
    };
    std::thread t([] {
        thread_local Holder holder;
        for (int i = 0; i < 50; ++i) idp_newHeadroomBuffer(200); // blocks kept on this thread
        for (int i = 0; i < 50; ++i) holder.held.push_back(idp_newHeadroomBuffer(i * 40));
    });
    t.join();
}

TEST(IdpBuffer, WindowSharesBytesStatusAndTypeAndStaysInsideTheBlock) {
    idp_Ref<idp_Buffer> b = idp_newHeadroomBuffer(4);
    auto& rep = static_cast<idp_BufRep&>(*b);
    rep.setType(idp_BufType::DATA | idp_BufType::DEFERRALS);
    std::memcpy(rep.getData(), "abcd", 4);

    idp_Ref<idp_BufRep> w = idp_BufRep::makeWindow(rep, -1, 5);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getType(), 0x11);
    EXPECT_EQ(w->getPriority(), 1);
    uint8_t* head = static_cast<uint8_t*>(w->getData());
    EXPECT_EQ(head + 1, rep.getData());
    head[0] = 0x7F;
    EXPECT_EQ(std::memcmp(head + 1, "abcd", 4), 0);
    w->setStatus(2);
    EXPECT_EQ(b->getStatus(), 2);

    // Ranges that leave the block: before the headroom, past the end.
    EXPECT_FALSE(idp_BufRep::makeWindow(rep, -2, 3));
    EXPECT_FALSE(idp_BufRep::makeWindow(rep, 0, 5));
    EXPECT_FALSE(idp_BufRep::makeWindow(rep, 2, -1));
    EXPECT_TRUE(idp_BufRep::makeWindow(rep, 4, 0));

    // The window keeps the bytes alive after the buffer is gone.
    b.reset();
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(w->getData()) + 1, "abcd", 4), 0);
}

TEST(IdpBuffer, SharedStatusObjectAndExportsThroughTheHandleCell) {
    idp_Ref<idp_Buffer> a = idp_newBuffer(3);
    idp_Ref<idp_Buffer> b = idp_newBuffer(3);
    auto& ra = static_cast<idp_BufRep&>(*a);
    auto& rb = static_cast<idp_BufRep&>(*b);
    rb.setStatusObject(ra.statusObject());
    ra.setStatus(4);
    EXPECT_EQ(rb.getStatus(), 4);

    // The game module reads the buffer out of its handle cell.
    void* handle = &ra.handleCell;
    auto* buffer = reinterpret_cast<idp_BufferRef*>(idp_bufferFromHandle(handle));
    EXPECT_EQ(reinterpret_cast<idp_Buffer*>(buffer), static_cast<idp_Buffer*>(&ra));
    idp_Buffer_setType(buffer, IDP_BUF_OPEN | IDP_BUF_ACK);
    idp_Buffer_setPriority(buffer, 7);
    idp_Buffer_setStatus(buffer, IDP_BUF_FAILED);
    static_cast<uint8_t*>(idp_Buffer_getData(buffer))[2] = 9;
    EXPECT_EQ(idp_Buffer_getType(buffer), 0x0A);
    EXPECT_STREQ(idp_Buffer_getTypeName(buffer), "OPEN");
    EXPECT_EQ(idp_Buffer_getPriority(buffer), 7);
    EXPECT_EQ(idp_Buffer_getStatus(buffer), 8);
    EXPECT_EQ(rb.getStatus(), 8);
    EXPECT_EQ(idp_Buffer_getLength(buffer), 3);
    EXPECT_EQ(static_cast<const uint8_t*>(idp_Buffer_getData_const(buffer))[2], 9);

    // A strong reference taken and dropped by the game leaves ours intact.
    u_Refcount_ref(buffer);
    EXPECT_EQ(u_Refcount_refs(buffer), 2);
    u_Refcount_deref(buffer);
    EXPECT_EQ(u_Refcount_refs(buffer), 1);
    EXPECT_STREQ(u_Refcount_stateName(buffer), "live");
}

// A connection over a stand-in transport, to see the proxy's queues.
struct FakeTransport {
    struct Connection : idp_ProxyConnection<FakeTransport> {
        using idp_ProxyConnection::idp_ProxyConnection;
    };
    int flushes = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    const std::shared_ptr<bool>& liveness() const { return alive; }
    void connectStep(Connection&) {}
    void disconnectStep(Connection&) {}
    void flush(Connection& c) {
        ++flushes;
        c.sendQueue.back()->setStatus(idp_BufStatusValue::SENT);
    }
    void sequenceStep(Connection&) {}
    void peerName(Connection&, char*, int) {}
    bool isLocal(Connection&) { return false; }
    idp_Ref<idp_Buffer> newBuffer(idp_Connection*, int length) { return idp_newHeadroomBuffer(length); }
};

// Blocks that count their release.
int gReleased = 0;
struct CountedBlock : idp_BufShared {
    CountedBlock() : idp_BufShared(1) {}
    ~CountedBlock() override { ++gReleased; }
};

TEST(IdpConnection, OutlivingItsTransportLeavesItInert) {
    FakeTransport t;
    FakeTransport::Connection c(&t);
    c.status = idp_ConnStatus::OK;
    *t.alive = false;  // as the transport's destructor leaves it
    EXPECT_EQ(c.getStatus(), idp_ConnStatus::DISCONNECTED);
    c.send(idp_newBuffer(4));
    EXPECT_TRUE(c.sendQueue.empty());
    EXPECT_EQ(t.flushes, 0);
    c.disconnect();
    c.doneSending();
    char name[8] = "x";
    c.getName(name, sizeof name);
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(c.isLocal());
    ASSERT_TRUE(c.newBuffer(16));
}

TEST(IdpConnection, QueuesKeepOrderAndReleaseEachBufferOnce) {
    FakeTransport t;
    gReleased = 0;
    {
        FakeTransport::Connection c(&t);
        EXPECT_EQ(c.getStatus(), idp_ConnStatus::UNCONNECTED);
        EXPECT_FALSE(c.receive());
        EXPECT_TRUE(c.receiveQueue.empty());
        EXPECT_TRUE(c.attach(nullptr));
        EXPECT_FALSE(c.attach(&c));
        EXPECT_EQ(c.extra(), nullptr);

        uint8_t bytes[] = {1, 2, 3};
        c.deliver(bytes, 3, int8_t(0x81));
        c.deliver(bytes, 1, idp_BufType::DATA);
        idp_Ref<idp_Buffer> first = c.receive();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->getLength(), 3);
        EXPECT_EQ(first->getType(), -127);
        EXPECT_EQ(first->getStatus(), idp_BufStatusValue::RECEIVED);
        EXPECT_EQ(c.receive()->getLength(), 1);
        EXPECT_FALSE(c.receive());

        // Buffers left in both queues at destruction.
        for (int i = 0; i < 2; ++i) {
            auto block = idp_Ref<idp_BufShared>::fresh(new CountedBlock);
            c.receiveQueue.push_back(idp_Ref<idp_Buffer>::fresh(new idp_BufRep(block.get(), 0, 1)));
            auto sent = idp_Ref<idp_Buffer>::fresh(new idp_BufRep(block.get(), 0, 1));
            c.send(sent);
            EXPECT_EQ(sent->getStatus(), idp_BufStatusValue::SENT);
        }
        EXPECT_EQ(t.flushes, 2);
        EXPECT_EQ(c.newBuffer(5)->getLength(), 5);
        EXPECT_EQ(gReleased, 0);
    }
    EXPECT_EQ(gReleased, 2);
}

}  // namespace
