#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/tests/scratch_registry.h"
#include "vorn2/journal.h"

namespace {

void send(AWWindow& window) {
    WindowMessage m;
    m.kind = WindowMessageKind::keyDown;
    m.key = 'W';
    m.scanCode = 17;
    window.dispatch(m);
    m.kind = WindowMessageKind::character;
    m.character = 'w';
    window.dispatch(m);
    m = WindowMessage{};
    m.kind = WindowMessageKind::wheel;
    m.y = -120;
    window.dispatch(m);
    m = WindowMessage{};
    m.kind = WindowMessageKind::close;
    window.dispatch(m);
}

// Every answer the window gives the game, as text. While recording they
// come from the window after a fixed series of messages; during playback
// no message arrives, so each answer can only come from the journal.
std::string answers(AWWindow& window, bool live) {
    std::ostringstream out;
    window.setInputEnabled(true);
    if (live) send(window);
    out << window.isCloseRequested() << window.isFullscreen() << window.isIconic() << window.isActive();
    for (int i = 0; i < 4; ++i) {
        KeyEvent e = window.popKeyEvent();
        out << " " << e.character << ":" << e.code;
    }
    for (int32_t code : {87, 65, -10, -10, 300}) out << " " << window.isKeyDown(code);
    ScreenPoint p;
    out << " " << window.getPointerPosition(p);
    if (live) window.setAbsolutePointer(true);
    window.sampleMouse();
    p = ScreenPoint{};
    out << " " << window.getPointerPosition(p) << " " << p.x << "," << p.y;
    return out.str();
}

struct WindowJournal : testing::Test {
    // The children share the parent's scratch folder.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    // A run of its own (a forked child): the scan-code table is journaled
    // once per run.
    static void run(const std::string& journal, int mode, const std::string& answersFile) {
        ScratchRegistry registry;
        if (!jopen(journal.c_str(), mode)) std::_Exit(3);
        AWWindow window;
        if (!window.create(320, 240, kCreateWindowed)) std::_Exit(4);
        const std::string seen = answers(window, mode == 1);
        jclose();
        if (mode == 1) {
            std::ofstream(answersFile) << seen;
            std::_Exit(0);
        }
        std::ifstream in(answersFile);
        std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "recorded %s\nreplayed %s\n", recorded.c_str(), seen.c_str());
        std::_Exit(recorded == seen && !seen.empty() ? 0 : 1);
    }
    ScratchFolder folder{"window_journal"};
};

TEST_F(WindowJournal, ARecordedRunReplaysEveryAnswer) {
    const std::string journal = folder.file("input.jrn"), seen = folder.file("answers.txt");
    EXPECT_EXIT(run(journal, 1, seen), testing::ExitedWithCode(0), "");
    // Tags in order: the scan-code table first, then the close request.
    std::ifstream in(journal, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 514u);
    EXPECT_EQ(bytes[0], char(kJournalTagScanCodes));
    EXPECT_EQ(bytes[513], char(kJournalTagQuitRequest));
    EXPECT_EXIT(run(journal, 0, seen), testing::ExitedWithCode(0), "");
}

TEST_F(WindowJournal, ARecordOfAnotherTypeEndsThePlayback) {
    const std::string journal = folder.file("other.jrn");
    {
        std::ofstream out(journal, std::ios::binary);
        const char bytes[] = {char(kJournalTagKeyInput), 1, 0, 0, 0, 0, 0, 0, 0};
        out.write(bytes, sizeof bytes);
    }
    EXPECT_EXIT(
        {
            ScratchRegistry registry;
            AWWindow window;  // made with the journal off: no table to read
            if (!jopen(journal.c_str(), 0)) std::_Exit(3);
            (void)window.isFullscreen();
            // The process goes on; the playback is over, as damaged.
            std::_Exit(jplaybackEnd() == kPlaybackDamaged ? 1 : 5);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
