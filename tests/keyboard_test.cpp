// The key queue, the game-side polls, waits and sleeps, and the extended-key
// rule.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game_screen.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since start on the steady clock, truncated downwards, so each lower-bound
// check below compares against time that has fully passed.
long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Polls until a poll returns empty, then resets the ring's head, tail and arrival flag under the
// display lock, so each test starts with no keys and no pending arrival. The long-sleep tests rely
// on the flag being clear. A queued NUL also reads as empty, so the poll loop alone could stop
// early; the reset covers that case.
void drainQueue() {
    while (!pollKey().empty()) {
    }
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    keyQueue().head = keyQueue().tail = 0;
    keyQueue().keyArrived = false;
}

// Keys arrive only while a screen is open, so the tests open one in memory.
class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        // A screen that fails to open (non-zero result) stops the test before anything is queued.
        ASSERT_EQ(openGameMemoryScreen(), 0);
        drainQueue();
    }
    void TearDown() override {
        // Drained before the screen closes so a failing test's leftover keys cannot reach the next
        // test.
        drainQueue();
        closeScreen();
    }
};

TEST_F(Keyboard, FullQueueKeepsTheFifteenNewestInOrder) {
    // Sixteen keys into a queue that keeps fifteen: 'a' is dropped and 'b' to 'p' come out in
    // order.
    for (int i = 1; i <= 16; ++i)
        pushKey('a' + i - 1);
    for (int i = 2; i <= 16; ++i)
        EXPECT_EQ(pollKey(), std::string(1, 'a' + i - 1));
    EXPECT_EQ(pollKey(), "");

    // Forty two-byte keys push out all but the last fifteen, codes 26 to 40, so the drop rule
    // holds for extended keys as well.
    for (int i = 0; i < 40; ++i)
        pushKey(extendedKey(static_cast<uint8_t>(i + 1)));
    for (int i = 25; i < 40; ++i)
        EXPECT_EQ(pollKey(), keyStringFromCode(extendedKey(i + 1)));
    EXPECT_EQ(pollKey(), "");
}

// What a wait that does not take keys looks for: the exit keys, wherever
// they stand in the queue, left in it.
TEST_F(Keyboard, KeyWaitingLooksWithoutTaking) {
    EXPECT_FALSE(keyWaiting(escapeKeyCode));
    pushKey('x');
    pushKey(quitKeyCode);
    pushKey(escapeKeyCode);
    // Escape is found behind 'x' and the quit key, and finding it removes nothing: the three polls
    // below still return all three keys in push order.
    EXPECT_TRUE(keyWaiting(escapeKeyCode));
    EXPECT_TRUE(keyWaiting(quitKeyCode));
    EXPECT_FALSE(keyWaiting('y'));
    EXPECT_EQ(pollKey(), "x");
    EXPECT_EQ(pollKey(), "\xFFh");
    EXPECT_EQ(pollKey(), "\x1B");
    EXPECT_FALSE(keyWaiting(escapeKeyCode));
}

// A key the filter takes is never queued, so neither a poll nor a wait for
// any key sees it; every other key is queued as before.
bool takeOnlyF5(KeyCode code) {
    // A filter returns true for the keys it takes; here only extendedKey(0x3F) is taken.
    return code == extendedKey(0x3F);
}

TEST_F(Keyboard, AFilterTakesItsKeysBeforeTheQueue) {
    setKeyFilter(takeOnlyF5);
    pushKey(extendedKey(0x3F));
    pushKey('a');
    pushKey(extendedKey(0x3F));
    // Clearing the filter with nullptr does not bring back the two presses it already took.
    setKeyFilter(nullptr);
    EXPECT_FALSE(keyWaiting(extendedKey(0x3F)));
    EXPECT_EQ(pollKey(), "a");
    EXPECT_EQ(pollKey(), "");
    pushKey(extendedKey(0x3F));
    EXPECT_EQ(pollKey(), "\xFF?") << "without the filter F5 is queued";
}

TEST(KeyString, FormsByCodeRange) {
    struct Case {
        KeyCode code;
        std::string bytes;
    };
    // The cases pin the string rule. 0 gives no bytes. 1 to 255 give one byte. Negatives from -128
    // to -1 give their low byte, for example 0x82 - 256 = -126 gives 0x82. From 256 up, the string
    // is 0xFF followed by the code's high byte, for example 0x48FF gives FF 48 and 256 gives FF
    // 01.
    const Case cases[] = {
        {0, ""},
        {27, "\x1B"},
        {13, "\x0D"},
        {1, "\x01"},
        {-128, "\x80"},
        {-1, "\xFF"},
        {0x82 - 256, "\x82"},
        {255, "\xFF"},
        {256, std::string("\xFF\x01", 2)},
        {0x48FF, "\xFF\x48"},
        {0x6BFF, "\xFF\x6B"},
        {0x68FF, "\xFF\x68"},
        {0xFFFF, "\xFF\xFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyStringFromCode(c.code), c.bytes) << c.code;
}

TEST_F(Keyboard, PollTakesOldestFirstAndNeverWaits) {
    EXPECT_EQ(pollKey(), "");
    pushKey(27);
    pushKey(0x48FF);
    // The NUL still takes a slot in the queue.
    pushKey(0);  // a NUL character reads as no key and is gone
    pushKey('x');
    EXPECT_EQ(pollKey(), "\x1B");
    EXPECT_EQ(pollKey(), "\xFF\x48");
    // This empty poll is the NUL's slot, not an empty queue: 'x' still follows, so a caller cannot
    // stop at the first empty poll.
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(pollKey(), "x");
    EXPECT_EQ(pollKey(), "");
}

TEST_F(Keyboard, WaitKeyConsumesWhateverEndsIt) {
    // waitKey passes over the NUL without returning it. It returns the close request like any
    // other key, and each returned key is consumed, so the queue ends empty.
    pushKey(0);
    pushKey(closeRequestKey);
    pushKey(27);
    EXPECT_EQ(waitKey(), closeRequestKey);
    EXPECT_EQ(waitKey(), 27);
    EXPECT_EQ(pollKey(), "");
}

TEST_F(Keyboard, WaitKeyReturnsAKeyPushedLater) {
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pushKey(0x50FF);
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(waitKey(), 0x50FF);
    // At least 100 ms shows waitKey blocked until the other thread pushed, rather than returning
    // early.
    EXPECT_GE(msSince(start), 100);
    window.join();
    EXPECT_EQ(pollKey(), "");
}

TEST(KeyboardWithoutScreen, WaitKeyAndEndlessSleepReturnWhenNoKeyCanCome) {
    // A plain TEST has no fixture, so no screen may be left open. drainQueue clears any keys left
    // by earlier tests.
    ASSERT_EQ(currentScreen(), nullptr);
    drainQueue();
    // With no screen, waitKey returns 0 instead of blocking, and both waits below return at once.
    EXPECT_EQ(waitKey(), 0);
    waitUntilKeyQueued();
    sleepMs(-1);
    // The queue still takes keys without a screen, and waitKey returns a queued one.
    pushKey('q');
    EXPECT_EQ(waitKey(), 'q');
}

// A fake clock for sleepMs: records pauses and raises the key flag at a
// chosen check.
struct FakeSleep {
    // Each pause length handed to the pause hook, in order.
    std::vector<int32_t> pauses;
    // Number of times the key-arrival hook was called.
    int checks = 0;
    int keyAtCheck = -1;  // 0-based check that finds the flag set
    // Answer given by the screen-open hook.
    bool screenOpen = true;
    // Returns the three callbacks with this as their context, so the FakeSleep must outlive the
    // sleepMsWith call. The post-increment makes the check numbered keyAtCheck (0-based) the only
    // one to report a key. The value -1 matches no check, because the count starts at 0 and only
    // grows.
    SleepHooks hooks() {
        return {[](int32_t ms, void* c) { static_cast<FakeSleep*>(c)->pauses.push_back(ms); },
                [](void* c) {
                    auto* self = static_cast<FakeSleep*>(c);
                    return self->checks++ == self->keyAtCheck;
                },
                [](void* c) { return static_cast<FakeSleep*>(c)->screenOpen; }, this};
    }
};

TEST(SleepMs, SlicesByRange) {
    struct Case {
        int32_t ms;
        int keyAtCheck;
        std::vector<int32_t> pauses;
        int checks;
    };
    // The rule these cases trace: from 1 to 99 ms, one pause with no checks. From 100 up, while
    // more than 50 ms remain, check for a key, then pause 50, and pause the remainder unchecked.
    // For 151 that is: check, 50 (101 left), check, 50 (51 left), check, 50, then 1, giving 3
    // checks. A value of 0 or a negative other than -1 does nothing. -1 checks and pauses 50 until
    // a key arrives.
    const Case cases[] = {
        {10, 0, {10}, 0},  // a plain pause, keys do not shorten it
        {1, -1, {1}, 0},
        {99, 0, {99}, 0},
        {100, -1, {50, 50}, 1},  // the last 50 without looking
        {100, 0, {}, 1},
        {120, -1, {50, 50, 20}, 2},
        {120, 1, {50}, 2},
        {500, -1, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 9},
        {500, 3, {50, 50, 50}, 4},
        {151, -1, {50, 50, 50, 1}, 3},
        {0, 0, {}, 0},
        {-2, 0, {}, 0},
        {-100, 0, {}, 0},
        {-1, 4, {50, 50, 50, 50}, 5},  // until a key, however long
        {-1, 0, {}, 1},
    };
    for (const Case& c : cases) {
        FakeSleep fake;
        fake.keyAtCheck = c.keyAtCheck;
        sleepMsWith(c.ms, fake.hooks());
        EXPECT_EQ(fake.pauses, c.pauses) << "sleepMs(" << c.ms << ")";
        EXPECT_EQ(fake.checks, c.checks) << "sleepMs(" << c.ms << ")";
    }
}

TEST(SleepMs, EndlessSleepEndsWhenNoScreenIsOpen) {
    FakeSleep fake;
    fake.screenOpen = false;
    // With no screen, an endless sleep returns before its first pause.
    sleepMsWith(-1, fake.hooks());
    EXPECT_TRUE(fake.pauses.empty());
}

TEST_F(Keyboard, ShortSleepIsNotShortenedAndKeepsKeys) {
    std::thread window([] { pushKey('k'); });
    Clock::time_point start = Clock::now();
    // 60 ms is under the slicing threshold, so the key pushed meanwhile neither shortens the pause
    // nor is consumed.
    sleepMs(60);
    EXPECT_GE(msSince(start), 60);
    window.join();
    EXPECT_EQ(pollKey(), "k");
}

TEST_F(Keyboard, LongSleepEndsForANewKeyButDoesNotTakeIt) {
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        pushKey(0x4BFF);
    });
    Clock::time_point start = Clock::now();
    sleepMs(5000);
    long elapsed = msSince(start);
    window.join();
    // At least 50 ms is one full slice before the first check after the push. Under 4000 ms shows
    // the 5000 ms sleep ended early.
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 4000);
    EXPECT_EQ(pollKey(), "\xFF\x4B");
}

TEST_F(Keyboard, LongSleepIgnoresKeysAlreadySeen) {
    pushKey('a');
    pushKey('b');
    // 'b' is still queued, but the flag is clear, so it does not end the sleep below and the full
    // 300 ms pass.
    EXPECT_EQ(pollKey(), "a");  // taking a key clears the arrival flag
    Clock::time_point start = Clock::now();
    sleepMs(300);
    EXPECT_GE(msSince(start), 300);
    EXPECT_EQ(pollKey(), "b");
}

TEST_F(Keyboard, EndlessSleepEndsWhenAKeyArrives) {
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pushKey(27);
    });
    Clock::time_point start = Clock::now();
    sleepMs(-1);
    // At least 50 ms shows the endless sleep paused at least one slice before the key arrived.
    EXPECT_GE(msSince(start), 50);
    window.join();
    EXPECT_EQ(pollKey(), "\x1B");
}

TEST_F(Keyboard, KeysFromAnotherThreadComeOutInTypingOrder) {
    std::atomic<bool> done{false};
    std::thread window([&] {
        for (int i = 1; i <= 120; ++i) {
            // Codes 1 to 120 each poll as a single byte equal to the code.
            pushKey(i);
            if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    // Whatever a full queue drops, what comes out keeps typing order.
    int last = 0, taken = 0;
    for (;;) {
        // done is read before the poll. All pushes happen before done is set, so an empty poll
        // after reading true means every key has been taken. Reading done after the poll could end
        // the loop with keys still queued.
        bool finished = done.load();
        KeyString key = pollKey();
        if (key.empty()) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        int value = static_cast<unsigned char>(key[0]);
        // Strictly increasing: a full queue may drop keys, but it never reorders them.
        EXPECT_GT(value, last);
        last = value;
        ++taken;
    }
    window.join();
    // 120 is never dropped because nothing is pushed after it. The last fifteen pushed all
    // survive, which gives at least 15 taken.
    EXPECT_EQ(last, 120);
    EXPECT_GE(taken, 15);
}

// translateKeyDown over the four modifier columns. typed is the character the
// press produces; unshifted the key's own character.
TEST_F(Keyboard, WaitingForAQueuedKeyLeavesItQueued) {
    pushKey('q');
    // With a key already queued the wait returns at once and takes nothing.
    waitUntilKeyQueued();
    EXPECT_EQ(pollKey(), "q");
    EXPECT_EQ(pollKey(), "");
}

TEST_F(Keyboard, WaitingForAQueuedKeyEndsWhenAnotherThreadPushesOne) {
    std::atomic<bool> pushed{false};
    std::thread window([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the push, so seeing it true after the wait proves the wait did not return
        // before the key came.
        pushed = true;
        pushKey('w');
    });
    waitUntilKeyQueued();
    EXPECT_TRUE(pushed.load());
    window.join();
    EXPECT_EQ(pollKey(), "w");
}

// A key pushed at any moment around the waiter's look at the queue ends
// its wait: none is lost between the look and the sleep.
TEST_F(Keyboard, EveryKeyPushedDuringAWaitEndsIt) {
    constexpr int rounds = 400;
    std::atomic<int> taken{0};
    // The thread pushes key i only after the reader has taken key i - 1, so each push lands just
    // before or during the reader's next wait. The 300 µs delay every fourth round lets the reader
    // reach its sleep first. A key lost in that gap would leave the wait hanging.
    std::thread window([&] {
        for (int i = 1; i <= rounds; ++i) {
            while (taken.load() < i - 1)
                std::this_thread::yield();
            if (i % 4 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
            pushKey('a' + i % 26);
        }
    });
    for (int i = 1; i <= rounds; ++i) {
        waitUntilKeyQueued();
        // The letter cycles with i, so each round checks it got its own key and not a leftover.
        EXPECT_EQ(pollKey(), std::string(1, static_cast<char>('a' + i % 26)));
        taken = i;
    }
    window.join();
}

TEST_F(Keyboard, ClosingTheScreenEndsAWaitForAKey) {
    std::atomic<bool> returned{false};
    std::thread game([&] {
        waitUntilKeyQueued();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Still blocked after 50 ms with nothing queued, so only the close below can end the wait.
    EXPECT_FALSE(returned.load());
    closeScreen();
    game.join();
    EXPECT_TRUE(returned.load());
    // Reopened so the fixture's TearDown finds a screen open, as in every other test.
    ASSERT_EQ(openGameMemoryScreen(), 0);
}

TEST(TranslateKeyDown, ExtendedCodesByModifierColumn) {
    struct Case {
        const char* key;
        int32_t scan;
        bool extended;
        int32_t typed;
        int32_t unshifted;
        uint8_t normal, shift, ctrl, alt;  // second bytes, 0 for none
    };
    const Case cases[] = {
        {"up", 0x48, true, 0, 0, 0x48, 0x48, 0x8D, 0x98},
        {"down", 0x50, true, 0, 0, 0x50, 0x50, 0x91, 0xA0},
        {"left", 0x4B, true, 0, 0, 0x4B, 0x4B, 0x73, 0x9B},
        {"right", 0x4D, true, 0, 0, 0x4D, 0x4D, 0x74, 0x9D},
        {"home", 0x47, true, 0, 0, 0x47, 0x47, 0x77, 0x97},
        {"page up", 0x49, true, 0, 0, 0x49, 0x49, 0x84, 0x99},
        {"end", 0x4F, true, 0, 0, 0x4F, 0x4F, 0x75, 0x9F},
        {"page down", 0x51, true, 0, 0, 0x51, 0x51, 0x76, 0xA1},
        {"insert", 0x52, true, 0, 0, 0x52, 0x52, 0x92, 0xA2},
        {"delete", 0x53, true, 0, 0, 0x53, 0x53, 0x93, 0xA3},
        {"keypad enter", 0x1C, true, 0, 13, 0, 0, 0, 0xA6},
        {"keypad /", 0x35, true, 0, '/', 0, 0, 0x95, 0xA4},
        {"F1", 0x3B, false, 0, 0, 0x3B, 0x54, 0x5E, 0x68},
        {"F4", 0x3E, false, 0, 0, 0x3E, 0x57, 0x61, 0x6B},
        {"F9", 0x43, false, 0, 0, 0x43, 0x5C, 0x66, 0x70},
        {"F11", 0x57, false, 0, 0, 0x85, 0x87, 0x89, 0x8B},
        {"F12", 0x58, false, 0, 0, 0x86, 0x88, 0x8A, 0x8C},
        {"keypad 7, no Num Lock", 0x47, false, 0, 0, 0x47, 0, 0x77, 0},
        {"keypad 5, no Num Lock", 0x4C, false, 0, 0, 0x4C, 0, 0x8F, 0x4C},
        {"keypad 0, no Num Lock", 0x52, false, 0, 0, 0x52, 0, 0x92, 0},
        {"tab typing tab", 0x0F, false, 9, 9, 0, 0x0F, 0x94, 0x0F},
        {"tab typing nothing", 0x0F, false, 0, 9, 0, 0, 0, 0},
        {"letter a", 0x1E, false, 'a', 'A', 0, 0, 0, 0},
        {"escape", 0x01, false, 27, 27, 0, 0, 0, 0},
        {"keypad 7 typing 7", 0x47, false, '7', '7', 0, 0, 0x77, 0},
        {"left windows key", 0x5B, true, 0, 0, 0, 0, 0, 0},
        {"past the table", 0x59, false, 0, 0, 0, 0, 0, 0},
        {"negative", -1, false, 0, 0, 0, 0, 0, 0},
    };
    // The four columns in the same order as the normal, shift, ctrl and alt fields of each case.
    const ModifierColumn columns[] = {ModifierColumn::Normal, ModifierColumn::Shift,
                                      ModifierColumn::Ctrl, ModifierColumn::Alt};
    for (const Case& c : cases) {
        const uint8_t expected[] = {c.normal, c.shift, c.ctrl, c.alt};
        for (int i = 0; i < 4; ++i) {
            // A zero cell means the press must yield noKey. Any other cell means extendedKey of
            // that byte.
            KeyCode want = expected[i] ? extendedKey(expected[i]) : noKey;
            // The cases pin several rules. The same scan code gives different results when
            // extended (home) and when not (keypad 7). Scan codes past 0x58 or below 0 give noKey
            // in every column. A key whose press types something other than its own character (tab
            // typing nothing) gives noKey in every column. In these cases a press that types a
            // character never yields a code in the Normal column.
            EXPECT_EQ(translateKeyDown(c.scan, c.extended, columns[i], c.typed, c.unshifted), want)
                << c.key << " column " << i;
        }
    }
}

TEST(TranslateKeyDown, TypedCharacterMustBeTheKeysOwnInEitherCase) {
    // A cell applies only when the press types the key's own character.
    EXPECT_EQ(translateKeyDown(0x0F, false, ModifierColumn::Shift, 9, 9), extendedKey(0x0F));
    EXPECT_EQ(translateKeyDown(0x0F, false, ModifierColumn::Shift, 'x', 9), noKey);
    EXPECT_EQ(translateKeyDown(0x4C, false, ModifierColumn::Alt, 'q', 'Q'), extendedKey(0x4C));
    EXPECT_EQ(translateKeyDown(0x4C, false, ModifierColumn::Alt, 'Q', 'q'), extendedKey(0x4C));
    EXPECT_EQ(translateKeyDown(0x4C, false, ModifierColumn::Alt, 'r', 'Q'), noKey);
    // An extended key that types something uses the main part.
    EXPECT_EQ(translateKeyDown(0x48, true, ModifierColumn::Ctrl, '8', '8'), extendedKey(0x8D));
    // Even with the main part in use, the Normal column gives noKey for a press that types a
    // character.
    EXPECT_EQ(translateKeyDown(0x48, true, ModifierColumn::Normal, '8', '8'), noKey);
}

TEST(ExtendedKeyTable, MainPartHoldsOnlyTheListedRows) {
    const ExtendedKeyTable& table = extendedKeyTable();
    int filledMain = 0, filledExtended = 0;
    // Rows 0 to 0x58 are the table's rows, the same range translateKeyDown accepts in the cases
    // above.
    for (int s = 0; s <= 0x58; ++s) {
        for (int c = 0; c < 4; ++c) {
            filledMain += table.mainPart[s][c] != 0;
            filledExtended += table.extendedPart[s][c] != 0;
        }
    }
    // Tab 3, F1..F12 48, keypad 11 rows: 10 with Normal and Ctrl, keypad 5 with Alt too.
    EXPECT_EQ(filledMain, 3 + 48 + 11 * 2 + 1);
    // Extended part: keypad enter has only Alt (1), keypad slash has Ctrl and Alt (2), and the ten
    // cursor-block keys have all four columns.
    EXPECT_EQ(filledExtended, 1 + 2 + 10 * 4);
}

}  // namespace
}  // namespace drusk
