// The control functions that reach outside the language: the shell, the
// front end's callback slots, the audio-analysis block and sleeping. The
// script tests cover the ones a simulation can observe by itself.
#include "lang/functions/zamoFuncsControl.h"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "render/camera.h"
#include "tests/unit/funcs/funcs_fixture.h"
#include "util/memory.h"

namespace {

// Calls the control functions directly and checks what they do outside the language: run a shell
// command, call the front end's callbacks, read audio bytes, sleep, and change the camera. The
// fixture adds a calling instance to the engine, which every function receives along with the
// arguments and the shared result slot. Each test first puts the host side in the engine's fields,
// such as a callback, a data block or a camera, then calls the function and reads the answer or
// the changed field. Several tests also check the case where that field is still empty.
class ControlFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        ASSERT_NE(caller, nullptr);
    }

    // Building a std::string from a null pointer is undefined, so a null answer becomes a visible
    // text that fails the comparison instead.
    std::string resultText() const {
        return result.values.stringValue ? result.values.stringValue : "(null)";
    }

    zaInstance *caller = nullptr;
};

TEST(ShellCommand, CollectsOutputLongerThanOneReadBlock) {
    std::string output;
    // 5000 zero bytes become the letter a, and "end" follows, which makes 5003 characters. The
    // tail from 4995 is five of those letters and "end", so a loss or a swap between read blocks
    // would show in the size or at the end.
    ASSERT_TRUE(zaRunShellCommand("head -c 5000 /dev/zero | tr '\\0' a; printf end", output));
    ASSERT_EQ(output.size(), 5003u);
    EXPECT_EQ(output.substr(0, 3), "aaa");
    EXPECT_EQ(output.substr(4995), "aaaaaend");

    // The string still holds the earlier output; a command that prints nothing must leave it
    // empty, not unchanged.
    ASSERT_TRUE(zaRunShellCommand("true", output));
    EXPECT_EQ(output, "");
}

TEST_F(ControlFuncs, SystemAnswersAnOwnedCopyOfTheOutput) {
    zaEval arguments[] = {zaTestText("printf 'one\\ntwo'")};
    ASSERT_EQ(zaSystem(arguments, &result, caller), 1);
    EXPECT_EQ(result.type, AT_STRING);
    // Not borrowed means that the result owns its text, and the fixture releases it in TearDown.
    EXPECT_EQ(result.borrowed, 0);
    EXPECT_EQ(resultText(), "one\ntwo");
}

TEST_F(ControlFuncs, EmptyCallbackSlotsAnswerZeroOrDoNothing) {
    zaEval dialog[] = {zaTestText("title"), zaTestText("message"), zaTestText("yes"), zaTestText("no")};
    ASSERT_EQ(zaDialogBox(dialog, &result, caller), 1);
    EXPECT_EQ(result.values.intValue, 0);

    zaEval interfaceString[] = {zaTestText("label"), zaIntEval(3)};
    ASSERT_EQ(zaSetInterfaceString(interfaceString, &result, caller), 1);
    EXPECT_EQ(result.values.intValue, 0);

    zaEval sound[] = {zaIntEval(2)};
    EXPECT_EQ(zaPlaySound(sound, &result, caller), 1);
    EXPECT_EQ(zaPauseSimulation(nullptr, &result, caller), 1);

    // With no version callback the answer is an empty string and not null, so a script still
    // receives a text value.
    ASSERT_EQ(zaGetInterfaceVersion(nullptr, &result, caller), 1);
    EXPECT_EQ(result.type, AT_STRING);
    EXPECT_EQ(resultText(), "");
}

// Records what the callbacks were given. The sound starts at -1, a number the test does not play,
// so a callback that never ran can be told from one that did.
struct FrontEnd {
    std::vector<std::string> seen;
    int sound = -1;
    int pauses = 0;
};
FrontEnd *gFrontEnd = nullptr;

TEST_F(ControlFuncs, CallbacksReceiveTheirArgumentsInOrder) {
    FrontEnd frontEnd;
    // The interface string callback has no data argument, so it reaches the record through this
    // global; the others get the record from interfaceData. The global must be set before the
    // call, and it is cleared at the end because the record is a local variable.
    gFrontEnd = &frontEnd;
    engine->interfaceData = &frontEnd;
    engine->dialogCallback = [](void *data, const char *title, const char *message, const char *yes,
                                const char *no) {
        static_cast<FrontEnd *>(data)->seen = {title, message, yes, no};
        return 1;
    };
    engine->soundCallback = [](void *data, int sound) { static_cast<FrontEnd *>(data)->sound = sound; };
    engine->pauseCallback = [](void *data) { static_cast<FrontEnd *>(data)->pauses++; };
    engine->versionCallback = [](void *) -> const char * { return "test/2.0"; };
    engine->interfaceStringCallback = [](const char *label, int element) {
        gFrontEnd->seen = {label, std::to_string(element)};
        return 7;
    };

    zaEval dialog[] = {zaTestText("title"), zaTestText("message"), zaTestText("yes"), zaTestText("no")};
    ASSERT_EQ(zaDialogBox(dialog, &result, caller), 1);
    EXPECT_EQ(result.values.intValue, 1);
    EXPECT_EQ(frontEnd.seen, (std::vector<std::string>{"title", "message", "yes", "no"}));

    zaEval interfaceString[] = {zaTestText("label"), zaIntEval(3)};
    ASSERT_EQ(zaSetInterfaceString(interfaceString, &result, caller), 1);
    EXPECT_EQ(result.values.intValue, 7);
    EXPECT_EQ(frontEnd.seen, (std::vector<std::string>{"label", "3"}));

    zaEval sound[] = {zaIntEval(4)};
    zaPlaySound(sound, &result, caller);
    EXPECT_EQ(frontEnd.sound, 4);
    zaPauseSimulation(nullptr, &result, caller);
    EXPECT_EQ(frontEnd.pauses, 1);

    ASSERT_EQ(zaGetInterfaceVersion(nullptr, &result, caller), 1);
    // The callback returns a constant string that the engine does not own, so the answer must be a
    // copy that the result can release.
    EXPECT_EQ(result.borrowed, 0);
    EXPECT_EQ(resultText(), "test/2.0");
    gFrontEnd = nullptr;
}

TEST_F(ControlFuncs, AudioDataReadsTheHostBlockWithinItsBounds) {
    // Without a block every request answers 0.
    zaEval request[] = {zaIntEval(0), zaIntEval(0)};
    zaGetWaveformData(request, &result, caller);
    EXPECT_EQ(result.values.intValue, 0);

    // The bytes show the layout: a waveform sample lies at 1 + 512 * channel + index, here 1 + 512
    // + 10 = 523, and a spectrum sample of channel 0 at 1026 + index, here 1537. All other bytes
    // start as zero.
    std::vector<unsigned char> block(1026 + 2 * 512);
    block[1 + 512 + 10] = 200;  // waveform, channel 1, index 10
    block[1026 + 511] = 33;     // spectrum, channel 0, index 511
    unsigned char *blockPointer = block.data();
    // iTunesData does not hold the samples themselves; its first bytes hold a pointer to them. The
    // vector must therefore stay alive and keep its size while the functions are called.
    engine->iTunesData = slMalloc(12);
    *static_cast<unsigned char **>(engine->iTunesData) = blockPointer;

    struct Case {
        bool spectrum;
        int channel, index, expected;
    };
    // The first two cases hit the bytes set above. Channel 0 at index 10 reads a zero byte, which
    // shows that the channel takes part in the offset. The remaining cases have a channel of 2 or
    // -1, or an index of 512 or -1, and must answer 0.
    const Case cases[] = {
        {false, 1, 10, 200}, {true, 0, 511, 33}, {false, 0, 10, 0}, {false, 2, 10, 0},
        {false, -1, 10, 0},  {true, 0, 512, 0},  {true, 0, -1, 0},
    };
    for (const Case &c : cases) {
        zaEval arguments[] = {zaIntEval(c.channel), zaIntEval(c.index)};
        if (c.spectrum)
            zaGetSpectrumData(arguments, &result, caller);
        else
            zaGetWaveformData(arguments, &result, caller);
        EXPECT_EQ(result.values.intValue, c.expected) << c.spectrum << " " << c.channel << " " << c.index;
    }
}

TEST_F(ControlFuncs, SleepWaitsForPositiveDurationsOnly) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    zaEval negative[] = {zaDoubleEval(-1.0)};
    EXPECT_EQ(zaSleep(negative, &result, caller), 1);
    // NaN fails every ordering comparison, so it has to be treated like a negative duration: the
    // call succeeds and returns without waiting.
    zaEval notANumber[] = {zaDoubleEval(std::numeric_limits<double>::quiet_NaN())};
    EXPECT_EQ(zaSleep(notANumber, &result, caller), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    start = Clock::now();
    // Durations are in seconds, so 0.05 must take at least 50 milliseconds.
    zaEval brief[] = {zaDoubleEval(0.05)};
    EXPECT_EQ(zaSleep(brief, &result, caller), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(ControlFuncs, DrawingSettersReachTheCamera) {
    engine->camera = slNewCamera(400, 300, slCameraFacePolygons);
    slCamera *camera = engine->camera;
    // The pointer to member lets one loop check every switch. rebuilds tells whether the setter
    // must also set recompile; of these switches only the text one leaves it alone.
    struct Switch {
        const char *name;
        unsigned char slCamera::*field;
        bool rebuilds;
    } switches[] = {
        {"setDrawFog", &slCamera::drawFog, true},
        {"setDrawLights", &slCamera::drawLights, true},
        {"setDrawSmooth", &slCamera::drawSmooth, true},
        {"setDrawShadow", &slCamera::drawShadow, true},
        {"setDrawShadowVolumes", &slCamera::drawShadowVolumes, true},
        {"setDrawOutline", &slCamera::drawOutline, true},
        {"setDrawText", &slCamera::drawText, false},
        {"setDrawReflection", &slCamera::drawReflection, true},
        {"setBlur", &slCamera::blur, true},
    };
    for (const Switch &s : switches) {
        // The low eight bits are kept: 0x1ff is 255, 0x100 switches off.
        camera->recompile = 0;
        ASSERT_EQ(callNamed(s.name, {zaIntEval(0x1ff)}, caller), 1) << s.name;
        EXPECT_EQ(camera->*s.field, 0xff) << s.name;
        EXPECT_EQ(camera->recompile, s.rebuilds ? 1 : 0) << s.name;
        ASSERT_EQ(callNamed(s.name, {zaIntEval(0x100)}, caller), 1) << s.name;
        EXPECT_EQ(camera->*s.field, 0) << s.name;
    }
    camera->recompile = 0;
    ASSERT_EQ(callNamed("setZClip", {zaIntEval(-50)}, caller), 1);
    EXPECT_EQ(camera->zClip, 50);
    // The distance is stored without its sign, so -50 gives 50. The lowest int has no positive
    // counterpart, and the largest int is expected in its place.
    ASSERT_EQ(callNamed("setZClip", {zaIntEval(std::numeric_limits<int>::min())}, caller), 1);
    EXPECT_EQ(camera->zClip, std::numeric_limits<int>::max());
    ASSERT_EQ(callNamed("setBackgroundScroll", {zaDoubleEval(0.25), zaDoubleEval(-2)}, caller), 1);
    EXPECT_EQ(camera->backgroundScrollX, 0.25);
    EXPECT_EQ(camera->backgroundScrollY, -2);
    // The flag was cleared before the clip and scroll calls, so this shows that neither asks for a
    // rebuild, while the blur factor below does.
    EXPECT_EQ(camera->recompile, 0);
    ASSERT_EQ(callNamed("setBlurFactor", {zaDoubleEval(0.7)}, caller), 1);
    EXPECT_EQ(camera->blurFactor, 0.7);
    EXPECT_EQ(camera->recompile, 1);

    // Without a camera they do nothing.
    slFreeCamera(engine->camera);
    engine->camera = nullptr;
    EXPECT_EQ(callNamed("setDrawFog", {zaIntEval(1)}, caller), 1);
    EXPECT_EQ(callNamed("setZClip", {zaIntEval(5)}, caller), 1);
}

}  // namespace
