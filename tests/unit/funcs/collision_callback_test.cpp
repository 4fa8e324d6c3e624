// The collision callbacks: the world reports a colliding pair by the
// language instances of its objects, and the handlers registered with
// addCollisionHandler run on one instance with the other as argument.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/object.h"
#include "tests/unit/funcs/funcs_fixture.h"

namespace {

// Balls, walls and ghosts; the controller makes one of each kind and runs
// the registrations a test puts in place of REGISTER.
const char *const kSource = R"(@define UNUSED 0.

Controller Lab.

NULL : Body {
	+ to init:
		autoIterate(self).

	+ to destroy:
}

Body : Ball {
	+ to bounce off wall (object):
		print "ball hit", type(wall).

	+ to stop off wall (object):
		print "ball stops at", type(wall).
		return 1.

	+ to pass off wall (object):
		print "ball passes", type(wall).
		return 0.

	+ to fail:
		print "ball fails".
		die "cracked".
}

Ball : RedBall {
}

Body : Wall {
	+ to absorb hit ball (object):
		print "wall hit by", type(ball).

	+ to crush hit ball (object):
		print "wall crushes", type(ball).
		free ball.
}

Wall : BrickWall {
}

Body : Ghost {
}

Body : Lab {
	+ variables:
		ball, wall, ghost (object).

	+ to init:
		ball = new RedBall.
		wall = new BrickWall.
		ghost = new Ghost.
		REGISTER
}
)";

// Runs a small simulation in which a ball, a wall and a ghost exist, and compares the text the
// handlers print with the text expected for each collision. A test first calls load() with its
// registration statements, which are pasted into the controller's init and so run while the
// simulation loads. load() then fills the three instance pointers, and collide() plays the part of
// the world by calling the callback with two of them. Since each handler prints its own line, the
// captured text shows which handlers ran and in which order.
class CollisionCallback : public ::testing::Test {
protected:
    void load(const std::string &registrations) {
        // The 8 is the length of the word REGISTER, and find() takes its first occurrence, so the
        // word must not appear earlier in the script. An empty string leaves an init that only
        // makes the three instances.
        std::string text = kSource;
        text.replace(text.find("REGISTER"), 8, registrations);
        engine = oxNewZaEngine();
        ASSERT_NE(engine, nullptr);
        langtest::MessageCapture quiet;
        ASSERT_EQ(oxLoadSimulation(engine, text.c_str(), "collide.tz"), 1) << langtest::captured();
        ball = only("RedBall");
        wall = only("BrickWall");
        ghost = only("Ghost");
        ASSERT_TRUE(ball && wall && ghost);
    }
    void TearDown() override { oxFreeZaEngine(engine); }

    // The one adopted instance whose class is exactly `name`.
    zaInstance *only(const char *name) {
        zaObject *object = zaFindObject(engine->objects, name);
        if (!object) return nullptr;
        zaInstance *found = nullptr;
        // A listed level may belong to an instance of a more derived class, so each level is taken
        // to its base instance and kept only if that instance's class is the one asked for. The
        // walk is not cut short after a match; the test on found makes the first one win.
        zaForEachListedLevel(object, [&](zaInstance *level) {
            zaInstance *instance = zaBaseInstance(level);
            if (!found && instance->object == object) found = instance;
        });
        return found;
    }

    // What the handlers print for one collision of the pair.
    std::string collide(zaInstance *first, zaInstance *second) {
        // The capture has to exist before the callback runs, since captured() answers what was
        // printed during its lifetime.
        langtest::MessageCapture capture;
        zaCollisionCallback(first, second, 0);
        return langtest::captured();
    }

    oxEngine *engine = nullptr;
    zaInstance *ball = nullptr, *wall = nullptr, *ghost = nullptr;
};

TEST_F(CollisionCallback, HandlersOfAncestorClassesFireForSubclassesOnBothSides) {
    // The handlers are registered through fresh Ball and Wall instances but fire for the RedBall
    // and the BrickWall, so a registration counts for the class and its subclasses, not for the
    // instance given. The order of the pair decides the order of the handlers: the first
    // instance's handler prints first, and swapping the pair swaps the lines.
    load(R"(addCollisionHandler(new Ball, "Wall", "bounce").
		addCollisionHandler(new Wall, "Ball", "absorb").)");
    EXPECT_EQ(collide(ball, wall), "ball hit BrickWall\nwall hit by RedBall\n");
    EXPECT_EQ(collide(wall, ball), "wall hit by RedBall\nball hit BrickWall\n");
    EXPECT_EQ(collide(ball, ghost), "");
    EXPECT_EQ(collide(ball, nullptr), "");

    EXPECT_NE(zaCheckCollisionCallback(ball, wall), 0);
    EXPECT_NE(zaCheckCollisionCallback(wall, ball), 0);
    EXPECT_EQ(zaCheckCollisionCallback(ball, ghost), 0);
    EXPECT_EQ(zaCheckCollisionCallback(ghost, nullptr), 0);
}

TEST_F(CollisionCallback, CheckFindsAHandlerRegisteredInOneDirectionOnly) {
    // Only the wall has a handler here. The search must find that same record whichever way round
    // the pair is given, and the collision must run it with the ball as argument even though the
    // ball comes first.
    load(R"(addCollisionHandler(wall, "Ball", "absorb").)");
    zaCollisionHandler *handler = zaFindCollisionHandler(ball, wall);
    ASSERT_NE(handler, nullptr);
    EXPECT_STREQ(handler->method->name, "absorb");
    EXPECT_EQ(handler, zaFindCollisionHandler(wall, ball));
    EXPECT_EQ(collide(ball, wall), "wall hit by RedBall\n");
}

TEST_F(CollisionCallback, ANonzeroAnswerEndsTheCollision) {
    // The method "stop" returns 1, so the wall's "absorb" must not print. Its counterpart "pass"
    // in the next test differs only in returning 0, and there both lines appear.
    load(R"(addCollisionHandler(ball, "Wall", "stop").
		addCollisionHandler(wall, "Ball", "absorb").)");
    EXPECT_EQ(collide(ball, wall), "ball stops at BrickWall\n");
}

TEST_F(CollisionCallback, AZeroAnswerLetsTheOtherSideRun) {
    load(R"(addCollisionHandler(ball, "Wall", "pass").
		addCollisionHandler(wall, "Ball", "absorb").)");
    EXPECT_EQ(collide(ball, wall), "ball passes BrickWall\nwall hit by RedBall\n");
}

TEST_F(CollisionCallback, AHandlerThatFreesItsArgumentEndsTheCollision) {
    // The ball has a handler of its own, which must not run once the wall has freed the ball. The
    // instance can still be read afterwards, which is how its released status is checked.
    load(R"(addCollisionHandler(wall, "Ball", "crush").
		addCollisionHandler(ball, "Wall", "bounce").)");
    EXPECT_EQ(collide(wall, ball), "wall crushes RedBall\n");
    EXPECT_EQ(ball->status, IS_RELEASED);
}

TEST_F(CollisionCallback, AFailingHandlerIsReportedAndEndsTheCollision) {
    load(R"(addCollisionHandler(ball, "Wall", "fail").
		addCollisionHandler(wall, "Ball", "absorb").)");
    std::string printed = collide(ball, wall);
    // rfind with position 0 matches only at the start of the text, so this is a "begins with"
    // test. Further lines may follow the first two, so the closing report is searched for
    // anywhere.
    EXPECT_EQ(printed.rfind("ball fails\nexecution stopped from within simulation: cracked\n", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("Error during collision callback\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("wall hit"), std::string::npos) << printed;
}

TEST_F(CollisionCallback, RegistrationErrorsNameWhatIsMissing) {
    load("");
    langtest::MessageCapture capture;
    // The arguments are an instance, the other class and the method name. The class is looked up
    // first with "Rock", then the method with "roll", and the second message names the instance's
    // own class, RedBall. Neither refusal may leave a handler behind.
    zaEval unknownClass[] = {langtest::instanceEval(ball), zaTestText("Rock"), zaTestText("bounce")};
    zaEval result = zaNullEval();
    EXPECT_EQ(zaAddCollisionHandlerFunc(unknownClass, &result, ball), -1);
    zaEval unknownMethod[] = {langtest::instanceEval(ball), zaTestText("Wall"), zaTestText("roll")};
    EXPECT_EQ(zaAddCollisionHandlerFunc(unknownMethod, &result, ball), -1);
    EXPECT_EQ(langtest::captured(),
              "addCollisionCallback: Cannot locate object 'Rock'\n"
              "addCollisionCallback: Cannot locate method 'roll' for object 'RedBall'\n");
    EXPECT_EQ(zaFindCollisionHandler(ball, wall), nullptr);
}

}  // namespace
