// Speech output on a fake engine: one speaker at a time, the text cut, repeat
// hand-over, and a missing service reported as a failure. The real clock: on
// the manual one a start wait that sees no thread within the clock's real
// grace would count as timed out on a loaded machine.
#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Speech.h"
#include "platform/Clock.h"
#include "platform/SpeechEngine.h"

namespace {

// Speaks until told to finish or cancelled.
struct FakeEngine {
    std::atomic<bool> service{true};
    std::atomic<bool> audio{true};
    std::atomic<bool> speaking{false};
    std::atomic<int> starts{0};
    std::atomic<int> cancels{0};
    std::mutex m;
    std::vector<std::u16string> spoken;

    void Install() {
        auto& e = meridal::platform::GetSpeechEngine();
        e.start = [this] {
            ++starts;
            return service.load();
        };
        e.speak = [this](const std::u16string& text) {
            if (!audio)
                return false;
            std::lock_guard<std::mutex> lock(m);
            spoken.push_back(text);
            speaking = true;
            return true;
        };
        e.isSpeaking = [this] { return speaking.load(); };
        e.cancel = [this] {
            ++cancels;
            speaking = false;
        };
        e.finish = [] {};
    }
    std::vector<std::u16string> Spoken() {
        std::lock_guard<std::mutex> lock(m);
        return spoken;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return spoken.size();
    }
};

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        engine.Install();
        ASSERT_TRUE(InitSpeech());
    }
    void TearDown() override {
        UnInitSpeech();
        meridal::platform::ResetSpeechEngine();
    }
    // Waits for a condition the speech thread brings about; gives up after
    // a minute or more of real time (a hang guard).
    template <typename F> bool Eventually(F done) {
        for (int i = 0; i < 60000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    FakeEngine engine;
};

TEST_F(SpeechTest, ASecondTextStopsTheFirst) {
    ASSERT_TRUE(StartSpeaking(u"first text", false));
    EXPECT_TRUE(IsSpeaking());
    ASSERT_TRUE(StartSpeaking(u"second text", false));
    EXPECT_EQ(engine.Spoken(), (std::vector<std::u16string>{u"first text", u"second text"}));
    EXPECT_EQ(engine.cancels, 1) << "the first was cut off";
    EXPECT_TRUE(IsSpeaking());
    EXPECT_TRUE(StopSpeaking());
    EXPECT_FALSE(IsSpeaking());
    EXPECT_FALSE(IsSpeechError());
}

TEST_F(SpeechTest, LongTextsAreCutAt255Characters) {
    const std::u16string text(600, u'a');
    ASSERT_TRUE(StartSpeaking(text.c_str(), false));
    ASSERT_EQ(engine.Count(), 1u);
    EXPECT_EQ(engine.Spoken()[0].size(), 255u);
}

TEST_F(SpeechTest, IdleStopAndEmptyText) {
    EXPECT_FALSE(StopSpeaking()) << "nothing ran";
    EXPECT_FALSE(StartSpeaking(u"", false));
    EXPECT_TRUE(IsSpeechError());
    EXPECT_FALSE(StartSpeaking(nullptr, false));
    EXPECT_EQ(engine.starts, 0) << "no thread for an empty text";
    EXPECT_FALSE(IsSpeaking());
}

TEST_F(SpeechTest, ATextEndsByItself) {
    ASSERT_TRUE(StartSpeaking(u"short", false));
    engine.speaking = false;
    EXPECT_TRUE(Eventually([] { return !IsSpeaking(); }));
    EXPECT_TRUE(fVoiceEnded);
    EXPECT_EQ(meridal::SpeechBufferText(), u"") << "the buffer is emptied at the end";
    EXPECT_FALSE(StopSpeaking());
}

TEST_F(SpeechTest, RepeatHandsANewTextOver) {
    ASSERT_TRUE(StartSpeaking(u"again", true));
    ASSERT_TRUE(StartSpeaking(u"new", true));
    EXPECT_EQ(engine.starts, 1) << "the running speaker takes the new text";
    engine.speaking = false; // the end of the current pass
    EXPECT_TRUE(Eventually([this] { return engine.Count() >= 2; }));
    const auto spoken = engine.Spoken();
    EXPECT_EQ(spoken[0], u"again");
    EXPECT_EQ(spoken[1], u"new");
    EXPECT_EQ(engine.starts, 1);
    EXPECT_TRUE(StopSpeaking());
}

TEST_F(SpeechTest, NoServiceOrNoAudioIsAFailure) {
    // A start that cannot reach a voice does not report success.
    engine.service = false;
    EXPECT_FALSE(StartSpeaking(u"hello", false));
    EXPECT_TRUE(IsSpeechError());
    EXPECT_TRUE(Eventually([] { return !IsSpeaking(); }));
    engine.service = true;
    engine.audio = false;
    EXPECT_FALSE(StartSpeaking(u"hello", false));
    EXPECT_TRUE(IsSpeechError());
    engine.audio = true;
    EXPECT_TRUE(StartSpeaking(u"hello", false));
    EXPECT_FALSE(IsSpeechError());
}

TEST_F(SpeechTest, UnInitStopsASpeakerAndSwitchesOff) {
    ASSERT_TRUE(StartSpeaking(u"long message", false));
    EXPECT_TRUE(UnInitSpeech());
    EXPECT_FALSE(IsSpeaking());
    EXPECT_FALSE(IsSpeech());
    EXPECT_FALSE(StartSpeaking(u"after", false)) << "off";
    EXPECT_FALSE(IsSpeechTimeOut(1000));
    EXPECT_TRUE(Eventually([] { return IsSpeechTimeOut(20); }));
}

} // namespace
