// The front end's entry points and instance menus: what a windowed front end
// sees when it reports menu choices, clicks, keys, interface elements and
// drags to a loaded simulation.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/interface.h"
#include "engine/loading.h"
#include "lang/menu.h"
#include "lang/object.h"
#include "render/camera.h"
#include "sim/world.h"
#include "tests/unit/lang/lang_fixture.h"

namespace {

// (A header begins with a directive, so the Controller line is not first.)
const char *const kSource = R"(@define ANSWER 1.

Controller Front.

NULL : Thing {
	+ to destroy:
}

Thing : Mover {
	+ to get-location:
		return (1, 2, 3).

	+ to move to place (vector):
		print "moved to", place.
}

Thing : Front {
	+ variables:
		dragged (object).
		answer (int).

	+ to reset:
		print "reset".
		return answer.

	+ to fail:
		die "menu failed".

	+ to click on thing (object):
		if thing: print "clicked a", type(thing).
		else print "clicked empty space".

	+ to catch-key-a-down:
		print "a down".

	+ to catch-key-a-up:
		print "a up".

	+ to catch-key-0xD-down:
		print "return down".

	+ to catch-key-0xFFFFFFC8-down:
		print "key 200 down".

	+ to catch-interface-id-7 with text (string):
		print "element 7 says", text.

	+ to get-drag-object:
		return dragged.

	+ to drag-a-mover:
		dragged = new Mover.
}
)";

// Each test gets its own engine with kSource loaded, so menu entries, instances and a dragged
// object left by one test don't reach the next. The tests call the front end's entry points
// directly and judge them by their answer, by what the script prints and by whether the engine
// lock is free.
class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        engine = oxNewZaEngine();
        ASSERT_NE(engine, nullptr);
        engine->camera = slNewCamera(400, 400, slCameraFacePolygons);
        // Keeps loading messages apart from a test's own output. It is still in scope when the
        // assertion below reads the captured text, so a failed load shows its reason.
        langtest::MessageCapture quiet;
        ASSERT_EQ(oxLoadSimulation(engine, kSource, "front.tz"), 1) << langtest::captured();
        controller = engine->controller;
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override { oxFreeZaEngine(engine); }

    // Runs `action` and answers what it printed.
    template <class Action>
    std::string printed(Action action) {
        // The capture lasts for this one call, so the text holds the output of this action alone;
        // the answer is built before the capture ends. Tests nest their status check inside the
        // action to verify both at once.
        langtest::MessageCapture capture;
        action();
        return langtest::captured();
    }

    // Tries the lock rather than waiting for it, so a lock still held gives false. A lock obtained
    // here is given back at once, leaving the engine as it was.
    bool lockIsFree() {
        if (pthread_mutex_trylock(&engine->lock) != 0) return false;
        pthread_mutex_unlock(&engine->lock);
        return true;
    }

    oxEngine *engine = nullptr;
    zaInstance *controller = nullptr;
};

// Globals, because the menu callback is a plain function that receives only the instance. The test
// that uses them sets gUpdates back to 0 first.
int gUpdates = 0;
int gCountSeen = 0;
void countUpdate(zaInstance *instance) {
    gUpdates++;
    // Read at the moment of the call, which shows whether a new entry is already counted when the
    // front end is told.
    gCountSeen = zaRare(instance).menuEntryCount;
}

TEST_F(FrontEnd, MenuEntriesNeedTheirMethodExceptSeparators) {
    oxMenuEntry *reset = oxAddMenuItem(controller, "reset", "Reset");
    ASSERT_NE(reset, nullptr);
    EXPECT_STREQ(reset->title, "Reset");
    EXPECT_EQ(reset->instance, controller);
    EXPECT_EQ(reset->enabled, 1);
    EXPECT_EQ(reset->highlighted, 0);

    EXPECT_EQ(oxAddMenuItem(controller, "no-such-method", "Missing"), nullptr);
    EXPECT_EQ(zaRare(controller).menuEntryCount, 1);
    // The same missing method as above is accepted here: the empty title alone makes the entry a
    // separator.
    oxMenuEntry *separator = oxAddMenuItem(controller, "no-such-method", "");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(zaRare(controller).menuEntryCount, 2);
    // A method with keywords is not a menu method.
    EXPECT_EQ(oxAddMenuItem(controller, "click", "Click"), nullptr);
}

TEST_F(FrontEnd, MenuGrowsPastItsFirstCapacityAndTellsTheFrontEnd) {
    gUpdates = 0;
    zaSetUpdateMenuCallback(controller, countUpdate);
    // Setting the callback calls it once by itself, so the 20 additions below bring the total to
    // 21.
    EXPECT_EQ(gUpdates, 1);
    for (int i = 0; i < 20; i++) ASSERT_NE(oxAddMenuItem(controller, "reset", "Reset"), nullptr);
    EXPECT_EQ(gUpdates, 21);
    EXPECT_EQ(gCountSeen, 20);
    EXPECT_EQ(zaRare(controller).menuEntryCapacity, 32);
    // Index 19 is the last of the 20 entries, so this shows that entries added after the growth
    // can still be run.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxMenuCallback(engine, nullptr, 19), 1); }), "reset\n");
}

// Entries are addressed by their position in order of adding: 0 is reset, 1 the separator, 2 the
// failing method. A null instance selects the controller's menu. Separators and disabled entries
// answer 1 without running anything.
TEST_F(FrontEnd, MenuCallbackRunsEnabledEntriesOnly) {
    oxMenuEntry *reset = oxAddMenuItem(controller, "reset", "Reset");
    oxAddMenuItem(controller, "", "");
    oxAddMenuItem(controller, "fail", "Fail");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxMenuCallback(engine, controller, 0), 1); }), "reset\n");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxMenuCallback(engine, nullptr, 1), 1); }), "");
    reset->enabled = 0;
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxMenuCallback(engine, nullptr, 0), 1); }), "");

    std::string text = printed([&] { EXPECT_LT(oxMenuCallback(engine, nullptr, 2), 0); });
    // Only the beginning is compared, since further text may follow the message.
    EXPECT_EQ(text.rfind("execution stopped from within simulation: menu failed\n", 0), 0u) << text;

    // With three entries, 3 is the first index past the end.
    text = printed([&] { EXPECT_EQ(oxMenuCallback(engine, nullptr, 3), -1); });
    char expected[128];
    std::snprintf(expected, sizeof expected, "Menu callback #3 not defined for instance %lx\n",
                  reinterpret_cast<unsigned long>(controller));
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    // "Menu callback " is 14 characters long, so the number sign stands at offset 14.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxMenuCallback(engine, nullptr, -1), -1); }).find("#-1"), 14u);
}

TEST_F(FrontEnd, KeysFindTheirMethodByCharacterOrByHexadecimalCode) {
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, 'a', 1), 1); }), "a down\n");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, 'a', 0), 1); }), "a up\n");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, 13, 1), 1); }), "return down\n");
    // Where char is signed, 200 becomes -56, which widened to 32 bits is 0xFFFFFFC8, the code in
    // the method's name.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, static_cast<char>(200), 1), 1); }),
              "key 200 down\n");
    // A key without a method is no error: the answer is still 1. The next line shows that down and
    // up are looked up separately, as 13 has only a down method.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, 'b', 1), 1); }), "");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxKeyCallback(engine, 13, 0), 1); }), "");
}

TEST_F(FrontEnd, ClickPassesTheObjectsInstanceOrNull) {
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxClickCallback(engine, -1), nullptr); }), "clicked empty space\n");

    zaObject *moverClass = zaFindObject(engine->objects, "Mover");
    zaInstance *mover = zaNewInstance(moverClass);
    ASSERT_NE(mover, nullptr);
    oxAddObjectToEngine(engine, mover);
    slWorldObject *object = slAddObject(engine->world, nullptr, WO_STATIONARY, nullptr);
    ASSERT_NE(object, nullptr);
    // This links the world object to its instance; the callback hands that instance to the script
    // and answers it.
    object->userData = mover;
    const int index = static_cast<int>(engine->world->objects.size()) - 1;
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxClickCallback(engine, index), mover); }), "clicked a Mover\n");
    // An index naming no object calls nothing.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxClickCallback(engine, index + 1), nullptr); }), "");
    // Unlike -1, which reports a click on empty space, -2 runs no method.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxClickCallback(engine, -2), nullptr); }), "");
}

TEST_F(FrontEnd, InterfaceElementsPassTheirTextBorrowed) {
    // A local array, not heap memory: the callback must neither free nor change it.
    char text[] = "hello";
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxInterfaceCallback(engine, 7, text), 1); }), "element 7 says hello\n");
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxInterfaceCallback(engine, 8, text), 1); }), "");
}

TEST_F(FrontEnd, DragOfNothingAnswersOneAndLeavesTheLockFree) {
    // Nothing has set dragged yet, so get-drag-object answers no object, and this early way out
    // must also release the lock.
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxDragCallback(engine, 200, 200), 1); }), "");
    EXPECT_TRUE(lockIsFree());
}

TEST_F(FrontEnd, DragMovesTheObjectWithinItsPlaneFacingTheCamera) {
    zaEval result;
    // Must run before the drag callback, since it fills the variable that get-drag-object returns.
    ASSERT_EQ(zaCallMethodByName(controller, "drag-a-mover", &result), 1);
    const slVector location = {1, 2, 3};
    slVector normal = engine->camera->location;
    slVectorNormalize(&normal);
    // A point is in the plane when its offset from the object's location has no component along
    // the normal.
    auto inPlane = [&](const slVector &point) {
        slVector offset;
        slVectorSub(&point, &location, &offset);
        return std::fabs(slVectorDot(&normal, &offset)) < 1e-9;
    };

    // The window centre lies on the camera's axis through the target.
    slVector centre;
    slVectorForDrag(engine->world, engine->camera, &location, 200, 200, &centre);
    EXPECT_TRUE(inPlane(centre));
    slVector across;
    slVectorCross(&centre, &normal, &across);
    // A zero cross product means the point lies on the line through the origin and the camera.
    EXPECT_NEAR(slVectorLength(&across), 0, 1e-9);
    char expected[128];
    std::snprintf(expected, sizeof expected, "moved to (%.5f, %.5f, %.5f)\n", centre.x, centre.y, centre.z);
    EXPECT_EQ(printed([&] { EXPECT_EQ(oxDragCallback(engine, 200, 200), 1); }), expected);
    EXPECT_TRUE(lockIsFree());

    // Right of and above the centre moves right and up, within the plane.
    slVector moved;
    // Window y grows downwards, so 100 is above the centre at 200 and must give a larger world y.
    slVectorForDrag(engine->world, engine->camera, &location, 300, 100, &moved);
    EXPECT_TRUE(inPlane(moved));
    EXPECT_GT(moved.x, centre.x + 1);
    EXPECT_GT(moved.y, centre.y + 1);
}

TEST_F(FrontEnd, DragWithoutTheControllerMethodAnswersMinusOne) {
    zaObject *moverClass = zaFindObject(engine->objects, "Mover");
    zaInstance *mover = zaNewInstance(moverClass);
    oxAddObjectToEngine(engine, mover);
    // Mover has no get-drag-object, so making it the controller provokes the missing method.
    engine->controller = mover;
    EXPECT_EQ(oxDragCallback(engine, 10, 10), -1);
    EXPECT_TRUE(lockIsFree());
    // Put back before TearDown frees the engine. The checks above don't abort the test on failure,
    // so this line is still reached.
    engine->controller = controller;
}

}  // namespace
