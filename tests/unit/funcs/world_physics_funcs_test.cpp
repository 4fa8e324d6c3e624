// The world and physics functions called through the registry with good
// arguments, one table row per call, in registration order as far as the
// scene allows (a row may use what an earlier row made). Every row checks the
// status and what the call did; the test then checks that every registered
// function of the two tables was called. The bad-handle side of every
// function is covered by the registry's own table test.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "lang/data.h"
#include "lang/evalList.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsPhysics.h"
#include "lang/functions/zamoFuncsWorld.h"
#include "render/camera.h"
#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "tests/unit/funcs/funcs_fixture.h"

namespace {

using langtest::captured;
using langtest::MessageCapture;

// Calls the engine's world and physics functions by name and compares the status, `result` and the
// simulation records behind the handles. One test registers the two tables in fresh namespaces and
// checks them against the name lists. The scene test walks a table whose lambdas run just before
// and after each call, so handles stored by one row become arguments of later ones and row order
// matters. `call` notes each name, and the end of that test compares the notes with the lists. The
// last test passes arguments that are refused or warned about.
constexpr double kPi = std::numbers::pi;

zaEval V(double x, double y, double z) {
    return zaVectorEval({x, y, z});
}
zaEval I(int i) {
    return zaIntEval(i);
}
zaEval D(double d) {
    return zaDoubleEval(d);
}
// A pointer argument that names no record. The joint rows pass it as the parent to tie a link to
// the world, and the refusal rows pass it to functions that judge a null themselves.
zaEval nullHandle() {
    return {AT_POINTER, 0, {.handleValue = 0}};
}
// A matrix value is reached through a pointer, `matrixValue`, so each use builds its own instead
// of sharing one between calls that own their arguments.
zaEval identityMatrix() {
    slMatrix m;
    slMatrixIdentity(&m);
    return zaMatrixEval(m);
}
// Makes a fresh list for each use. An empty `points` gives an empty list and not a null value,
// which is what the refusal test hands to addShapeFace along with a null shape.
zaEval vectorList(std::vector<slVector> points) {
    zaEvalList *list = zaNewEvalList();
    for (const slVector &p : points) {
        zaEval value = zaVectorEval(p);
        zaEvalListAppend(list, &value);
    }
    zaEval value = zaNullEval();
    // The tag and the pointer go together: the tag says which member of `values` is the one to
    // read.
    value.type = AT_LIST;
    value.values.listValue = list;
    return value;
}

// The names the two tables register, in their order.
const std::vector<std::string> kWorldNames = {"getStationaryLightExposure",
                                              "getLinkLightExposure",
                                              "setStepFast",
                                              "setDrawEveryFrame",
                                              "getSharedWorld",
                                              "randomSeed",
                                              "randomSeedFromDevRandom",
                                              "getTime",
                                              "worldStep",
                                              "updateNeighbors",
                                              "getNeighbors",
                                              "setNeighborhoodSize",
                                              "newShape",
                                              "addShapeFace",
                                              "finishShape",
                                              "scaleShape",
                                              "newSphere",
                                              "newCube",
                                              "newNGonDisc",
                                              "newNGonCone",
                                              "freeShape",
                                              "pointOnShape",
                                              "dataForShape",
                                              "shapeForData",
                                              "getMass",
                                              "setLinkShape",
                                              "setLinkLocation",
                                              "setLinkRotation",
                                              "setLocation",
                                              "setRotation",
                                              "setRotationMatrix",
                                              "rotateRelative",
                                              "newLink",
                                              "addRoot",
                                              "dissociate",
                                              "freeMultibodyObjects",
                                              "freeLink",
                                              "addStationary",
                                              "removeObject",
                                              "setAcceleration",
                                              "setRotationalAcceleration",
                                              "setVelocity",
                                              "setAngularVelocity",
                                              "setLinkForce",
                                              "getAcceleration",
                                              "getAngularVelocity",
                                              "getLocation",
                                              "getRotation",
                                              "getVelocity",
                                              "setBoundingBox",
                                              "setDrawAxis",
                                              "setNeighborLines",
                                              "setVisible",
                                              "setTexture",
                                              "setTextureScale",
                                              "setBitmap",
                                              "setBitmapRotation",
                                              "setBitmapRotationTowardsVector",
                                              "setAlpha",
                                              "setLightmap",
                                              "setColor",
                                              "loadTexture",
                                              "setLinkColor",
                                              "setLinkTexture",
                                              "aimCamera",
                                              "offsetCamera",
                                              "getCameraOffset",
                                              "cameraGetOffset",
                                              "getCameraTarget",
                                              "cameraGetTarget",
                                              "rotateCamera",
                                              "zoomCamera",
                                              "cameraGetZoom",
                                              "cameraGetRX",
                                              "cameraGetRY",
                                              "setCameraText",
                                              "setCameraTextScale",
                                              "getObjectNumber",
                                              "watchObject",
                                              "getLightPosition",
                                              "setLightPosition",
                                              "setDetectLightExposure",
                                              "setLightExposureSource",
                                              "setBackgroundColor",
                                              "setBackgroundTexture",
                                              "setBackgroundImage",
                                              "setBackgroundTextureColor",
                                              "setShadowCatcher",
                                              "setLightAmbientColor",
                                              "setLightDiffuseColor",
                                              "addObjectLine",
                                              "removeObjectLine",
                                              "removeAllObjectLines",
                                              "setBoundsOnlyCollisionDetection"};
// Adding a function to either table means extending its list, the fixed size in the registration
// test and the scene table, since the scene test fails for a listed name without a row. The tests
// look names up one by one and compare counts, so the order here is for the reader and is not
// checked.
const std::vector<std::string> kPhysicsNames = {"setPhysics",
                                                "setHandleSelfCollisions",
                                                "multibodyCheckSelfPenetration",
                                                "linkCheckSelfPenetration",
                                                "setCollisionResolution",
                                                "setGravity",
                                                "vectorFromLinkPerspective",
                                                "setLinkOrientation",
                                                "getLinkRotationMatrix",
                                                "getLinkMax",
                                                "getLinkMin",
                                                "rotationMatrix",
                                                "applyRevoluteTorque",
                                                "linkRevolute",
                                                "linkPrismatic",
                                                "linkBall",
                                                "linkStatic",
                                                "linkUniversal",
                                                "setStationaryCollisionProperties",
                                                "setLinkCollisionProperties",
                                                "breakJoint",
                                                "setJointVelocity",
                                                "setJointDamping",
                                                "setJointLimits",
                                                "setJointSpring",
                                                "setJointMaxStrength",
                                                "setJointLinkPoints",
                                                "setJointNormal",
                                                "getJointPosition",
                                                "getJointVelocity",
                                                "setLabel",
                                                "removeLabel"};

// The records a scene's handles name; null once freed. The ones a check
// reads through must be alive, which the test makes sure of.
slLink *link(const zaEval &value) {
    return slHandleGet<slLink>(value.values.handleValue, SK_LINK);
}
// The kind passed to slHandleGet must fit the type asked for, as the template argument alone does
// not pick it. The result covers multibodies, stationary objects and terrains alike, so a caller
// that goes on to `data` has to know the object's type.
slWorldObject *object(const zaEval &value) {
    return slHandleGet<slWorldObject>(value.values.handleValue, SK_WORLD_OBJECT);
}
slJoint *joint(const zaEval &value) {
    return slHandleGet<slJoint>(value.values.handleValue, SK_JOINT);
}
template <class T>
T &alive(T *record) {
    // Aborting ends the whole test program, not just the running test. A reference has to be
    // returned, and reading through null would end the program as well but without a clear place
    // to look.
    if (!record) std::abort();
    return *record;
}
// Holds only for objects of type WO_MULTIBODY, because `data` is cast without looking at the type.
// The scene rows use it on `body`, whose type is checked by the row that makes it.
slMultibody &multibody(const zaEval &value) {
    return alive(static_cast<slMultibody *>(alive(object(value)).data));
}

TEST(WorldPhysicsTables, RegisterTheirFunctionsOnce) {
    using Init = void (*)(zaNamespace *);
    // Pairs each name list with the function that registers it, so both tables go through the same
    // checks. The lists are passed by pointer to avoid copying them into the pair.
    for (auto [names, init] :
         {std::pair<const std::vector<std::string> *, Init>{&kWorldNames, zaInitWorldFuncs},
          {&kPhysicsNames, zaInitPhysicsFuncs}}) {
        zaNamespace *space = zaNewNamespace(128);
        init(space);
        slList *symbols = zaNsSymbolList(space);
        // The equal count and the lookup of each name below work together: the lookups find a
        // missing function, and the count finds an extra one that the list does not have.
        EXPECT_EQ(slCountList(symbols), static_cast<int>(names->size()));
        // Gives back the list made for counting; the namespace still has its symbols, as the
        // lookups that follow need them.
        slListFree(symbols);
        for (const std::string &name : *names) EXPECT_NE(zaNsLookup(space, name.c_str()), nullptr) << name;
        // The symbols' data are zaCCall records, so the namespace is freed with the function that
        // releases those too.
        zaFreeNamespaceWithFunction(space, zaFreeCCall);
    }
    // The sizes are written out as numbers so that dropping a function from both its table and its
    // list still fails here, where comparing the two with each other would not notice.
    EXPECT_EQ(kWorldNames.size(), 94u);
    EXPECT_EQ(kPhysicsNames.size(), 32u);
}

// Adds to the common fixture a camera, a calling instance and a way of calling that remembers
// names. Both tests below build their own scene on it, and every call passes the current `caller`,
// which the functions store as `userData` in the records they make for it.
class WorldPhysicsFuncs : public FuncsTest {
protected:
    void SetUp() override {
        // Must come first, since the engine and `base` used below come from the common fixture.
        FuncsTest::SetUp();
        // The camera functions and the recompile checks need a camera, but one that is already
        // there is kept.
        if (!engine->camera) engine->camera = slNewCamera(400, 400, slCameraFacePolygons);
        caller = instanceOf(base);
        ASSERT_NE(caller, nullptr);
    }

    // Calls a function by name with arguments the call owns; the value is
    // left in `result` and the name recorded as called.
    int call(const std::string &name, std::vector<zaEval> arguments) {
        zaSymbol *symbol = zaNsLookup(engine->internalFunctions, name.c_str());
        EXPECT_NE(symbol, nullptr) << name;
        // 0 is neither of the statuses the tables expect, 1 or -1, so a missing function also
        // fails the status check of its row.
        if (!symbol) return 0;
        auto *function = static_cast<const zaCCall *>(symbol->data);
        // The function receives a bare pointer to the arguments and no length, so a row has to
        // give exactly as many as were registered.
        EXPECT_EQ(static_cast<size_t>(function->argCount), arguments.size()) << name;
        // Releases what the previous call returned before the new value is written. The arguments
        // have been built by then, so a row that wants to pass on the old value must take it out
        // of `result` first, as the shapeForData row does.
        zaUnretainEval(&result);
        zaEvalSetNull(&result);
        // Noted before the call, so a function counts as called whatever status it returns; the
        // status is checked apart from this.
        called.insert(name);
        return zaCallInternalFunction(function, arguments.data(), &result, caller);
    }

    // Reads the handle in `result`, so it names the record of the latest call only. The kind must
    // match `T`, and null comes back when the handle names no such record.
    template <class T>
    T *record(uint8_t kind) const {
        return slHandleGet<T>(result.values.handleValue, kind);
    }

    slWorld *world() const { return engine->world; }
    slCamera *camera() const { return engine->camera; }

    // Not constant during a test: the scene test swaps in a second instance for two rows and then
    // puts this one back.
    zaInstance *caller = nullptr;
    // A set, because several functions have more than one row and only whether a name occurred
    // matters.
    std::set<std::string> called;
};

TEST_F(WorldPhysicsFuncs, EveryFunctionWithGoodArguments) {
    // The scene the rows build and use.
    zaEval cube{}, ball{}, handmade{}, disc{}, cone{}, root{}, arm{}, tip{}, loose{}, body{}, floor{},
        hinge{}, slider{}, ballJoint{}, fixed{}, universal{}, loner{}, lonely{};
    // `self` remembers the usual caller so it can be restored after `victim` has stood in for it.
    // `victim` is a separate instance because freeing its objects releases it, and the other rows
    // still need their caller.
    zaInstance *self = caller, *victim = instanceOf(base);
    // A plain copy without a retain, which is enough for handles as they own nothing. It has to be
    // taken in the row's own check, before the next call clears `result`.
    auto keep = [this](zaEval &into) { into = result; };
    auto h = [](const zaEval &value) { return value; };  // handles are plain values

    // `arguments` and `check` are functions and not values because the table is written out before
    // the first call, when the handles in the scene variables are still empty. They capture those
    // variables by reference and read them when the row runs.
    struct Row {
        std::string name;
        std::function<std::vector<zaEval>()> arguments;
        std::function<void()> check;
        // Rows leave this out when the call should succeed, so a reader can take 1 as given.
        int status = 1;
    };
    // The order carries the scene: shapes come before links, links before joints, and the rows
    // that free things stand last. Moving a row can break later ones that use its handle or the
    // state it leaves.
    const std::vector<Row> rows = {
        // shapes
        {"newShape", [] { return std::vector<zaEval>{}; }, [&] { keep(handmade); }},
        // A tetrahedron around the origin, face by face.
        {"addShapeFace",
         [&] {
             // The four faces use the corners (1, 1, 1), (1, -1, -1), (-1, 1, -1) and (-1, -1, 1),
             // and each leaves out one. The listed orders do not turn the same way: the first and
             // third face outward, the second and fourth inward. The positive mass after
             // finishShape shows that the order need not be consistent.
             return std::vector<zaEval>{h(handmade), vectorList({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}})};
         },
         [] {}},
        {"addShapeFace",
         [&] {
             return std::vector<zaEval>{h(handmade), vectorList({{1, 1, 1}, {1, -1, -1}, {-1, -1, 1}})};
         },
         [] {}},
        {"addShapeFace",
         [&] {
             return std::vector<zaEval>{h(handmade), vectorList({{1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}})};
         },
         [] {}},
        {"addShapeFace",
         [&] {
             return std::vector<zaEval>{h(handmade), vectorList({{1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}})};
         },
         [] {}},
        {"finishShape",
         [&] {
             // The corners are four of a cube with side 2, and such a tetrahedron fills a third of
             // it: 8 / 3. Times the density 3 this gives the mass 8.
             return std::vector<zaEval>{h(handmade), D(3)};
         },
         [&] {
             // A tetrahedron of volume 8/3 at density 3.
             EXPECT_NEAR(alive(slHandleGet<slShape>(handmade.values.handleValue, SK_SHAPE)).mass, 8, 1e-9);
         }},
        {"newCube",
         [] {
             return std::vector<zaEval>{V(1, 1, 1), D(2)};
         },
         [&] {
             keep(cube);
             // The volume is 1 * 1 * 1, so density 2 gives mass 2. The getMass and shapeForData
             // rows expect the same number from this cube.
             EXPECT_NEAR(alive(record<slShape>(SK_SHAPE)).mass, 2, 1e-12);
         }},
        {"newSphere",
         [] {
             return std::vector<zaEval>{D(0.5), D(3)};
         },
         [&] {
             keep(ball);
             EXPECT_EQ(alive(record<slShape>(SK_SHAPE)).type, ST_SPHERE);
         }},
        {"newNGonDisc",
         [] {
             return std::vector<zaEval>{I(6), D(1), D(0.2), D(1)};
         },
         [&] { keep(disc); }},
        {"newNGonCone",
         [] {
             return std::vector<zaEval>{I(5), D(1), D(1), D(1)};
         },
         [&] { keep(cone); }},
        {"scaleShape",
         [&] {
             // The disc had its largest x at 1, so doubling each axis moves it to 2.
             return std::vector<zaEval>{h(disc), V(2, 2, 2)};
         },
         [&] { EXPECT_NEAR(alive(slHandleGet<slShape>(disc.values.handleValue, SK_SHAPE)).max.x, 2, 1e-9); }},
        {"getMass", [&] { return std::vector<zaEval>{h(cube)}; },
         [&] { EXPECT_EQ(result.values.doubleValue, 2); }},
        {"pointOnShape",
         [&] {
             // The vector is a direction from the centre, and the point returned lies on the
             // surface: half the side of the unit cube, 0.5.
             return std::vector<zaEval>{h(cube), V(1, 0, 0)};
         },
         [&] { EXPECT_NEAR(result.values.vectorValue.x, 0.5, 1e-12); }},
        {"dataForShape", [&] { return std::vector<zaEval>{h(cube)}; },
         [&] { EXPECT_GT(result.values.dataValue->length, 0); }},
        {"shapeForData",
         [&] {
             // `call` releases `result` at its start, so without clearing it the blob would be
             // released there while it is also the argument of this call. Taking it out moves the
             // ownership to the arguments. The row must therefore directly follow dataForShape.
             zaEval data = result;  // the blob just made, handed over
             zaEvalSetNull(&result);
             return std::vector<zaEval>{data};
         },
         [&] { EXPECT_NEAR(alive(record<slShape>(SK_SHAPE)).mass, 2, 1e-9); }},
        {"freeShape", [&] { return std::vector<zaEval>{h(cone)}; },
         [&] { EXPECT_EQ(slHandleGet<slShape>(cone.values.handleValue, SK_SHAPE), nullptr); }},

        // links, multibodies, stationary objects
        {"newLink", [&] { return std::vector<zaEval>{h(cube)}; },
         [&] {
             keep(root);
             // The link belongs to the instance that asked for it. The same holds for the world
             // objects and the hinge below.
             EXPECT_EQ(alive(link(root)).userData, caller);
         }},
        {"newLink", [&] { return std::vector<zaEval>{h(cube)}; }, [&] { keep(arm); }},
        {"newLink", [&] { return std::vector<zaEval>{h(ball)}; }, [&] { keep(tip); }},
        {"newLink", [&] { return std::vector<zaEval>{h(ball)}; }, [&] { keep(loose); }},
        {"setLinkShape",
         [&] {
             // The link started with the ball, whose type is ST_SPHERE, so ST_NORMAL shows that
             // the disc took its place.
             return std::vector<zaEval>{h(loose), h(disc)};
         },
         [&] { EXPECT_EQ(alive(link(loose)).shape->type, ST_NORMAL); }},
        {"setLinkLocation",
         [&] {
             // `loose` is never joined to the others or added to the world. It serves the rows
             // that set a single link and is freed near the end.
             return std::vector<zaEval>{h(loose), V(9, 9, 9)};
         },
         [&] { EXPECT_EQ(alive(link(loose)).position.location.y, 9); }},
        {"setLinkRotation",
         [&] {
             return std::vector<zaEval>{h(loose), identityMatrix()};
         },
         [] {}},
        {"addRoot", [&] { return std::vector<zaEval>{h(root)}; },
         [&] {
             // From here on `body` names the world object and `root` the link in it. Functions for
             // multibodies take the first and link functions the second.
             keep(body);
             EXPECT_EQ(alive(object(body)).type, WO_MULTIBODY);
             EXPECT_EQ(alive(object(body)).userData, caller);
         }},
        {"addStationary",
         [&] {
             // The unit cube centred at y = -10 has its top at -9.5, which the shadow row relies
             // on. Its distance from the body, about 15, also matters for the neighbour rows.
             return std::vector<zaEval>{h(cube), V(0, -10, 0)};
         },
         [&] {
             keep(floor);
             EXPECT_EQ(alive(object(floor)).type, WO_STATIONARY);
         }},
        {"setLocation",
         [&] {
             // Placing the multibody places its root, so y = 5 is read from the link. The joints
             // to the world below use the same point.
             return std::vector<zaEval>{h(body), V(0, 5, 0)};
         },
         [&] { EXPECT_EQ(alive(link(root)).position.location.y, 5); }},
        {"setRotation",
         [&] {
             // A quarter turn about y puts sin(pi / 2) = 1 in row 0, column 2, and the sign of
             // that element also shows the direction of the turn.
             return std::vector<zaEval>{h(body), V(0, 1, 0), D(kPi / 2)};
         },
         [&] { EXPECT_NEAR(alive(link(root)).position.rotation(0, 2), 1, 1e-12); }},
        {"setRotationMatrix",
         [&] {
             // Undoes the quarter turn, so that the joint offsets along x in the next rows move
             // links along the world's x axis.
             return std::vector<zaEval>{h(body), identityMatrix()};
         },
         [&] { EXPECT_NEAR(alive(link(root)).position.rotation(0, 0), 1, 1e-12); }},
        {"rotateRelative",
         [&] {
             // An angle of 0 leaves the root unturned, which the positions worked out below depend
             // on.
             return std::vector<zaEval>{h(body), V(1, 0, 0), D(0)};
         },
         [] {}},

        // joints
        {"linkRevolute",
         [&] {
             // The last three arguments before the matrix are the axis and the joint's place as
             // seen from parent and child. The root is at x = 0, the joint at 0 + 0.5, and the
             // arm's centre another 0.5 further: 1.
             return std::vector<zaEval>{h(root),      h(arm),        V(0, 0, 1),
                                        V(0.5, 0, 0), V(-0.5, 0, 0), identityMatrix()};
         },
         [&] {
             keep(hinge);
             EXPECT_EQ(alive(joint(hinge)).type, JT_REVOLUTE);
             EXPECT_EQ(alive(joint(hinge)).userData, caller);
             // Joining a link that had no multibody takes it into the parent's, so the count goes
             // from 1 to 2, and to 3 with the ball joint.
             EXPECT_EQ(multibody(body).linkCount, 2);
             EXPECT_NEAR(alive(link(arm)).position.location.x, 1, 1e-12);
         }},
        {"linkBall",
         [&] {
             return std::vector<zaEval>{h(arm),       h(tip),        V(0, 0, 1),
                                        V(0.5, 0, 0), V(-0.5, 0, 0), identityMatrix()};
         },
         [&] {
             keep(ballJoint);
             EXPECT_EQ(multibody(body).linkCount, 3);
         }},
        {"linkPrismatic",
         [&] {
             // With a null parent the joint ties the root to the world. The point (0, 5, 0) is
             // where the root already is, so the joint does not ask it to move.
             return std::vector<zaEval>{nullHandle(), h(root),    V(0, 1, 0),
                                        V(0, 5, 0),   V(0, 0, 0), identityMatrix()};
         },
         [&] {
             keep(slider);
             EXPECT_EQ(alive(joint(slider)).parent, nullptr);
         }},
        {"setPhysics",
         [&] {
             // Simulation stays on through the world step and is switched off again by a later
             // row.
             return std::vector<zaEval>{h(body), I(1)};
         },
         [&] { EXPECT_TRUE(multibody(body).simulate); }},
        {"breakJoint", [&] { return std::vector<zaEval>{h(slider)}; },
         [&] { EXPECT_EQ(joint(slider), nullptr); }},
        {"linkUniversal",
         [&] {
             // `universal` and `fixed` are kept but not read again; these two rows rest on the
             // status alone.
             return std::vector<zaEval>{nullHandle(), h(root),    V(0, 0, 1),
                                        V(0, 5, 0),   V(0, 0, 0), identityMatrix()};
         },
         [&] { keep(universal); }},
        {"linkStatic",
         [&] {
             return std::vector<zaEval>{nullHandle(), h(root),    V(0, 0, 1),
                                        V(0, 5, 0),   V(0, 0, 0), identityMatrix()};
         },
         [&] { keep(fixed); }},
        {"setJointVelocity",
         [&] {
             // The function takes a vector for every joint type. A hinge turns about one axis, so
             // its target speed is the x component.
             return std::vector<zaEval>{h(hinge), V(0.5, 0, 0)};
         },
         [&] { EXPECT_EQ(alive(joint(hinge)).targetSpeed, 0.5); }},
        {"setJointDamping",
         [&] {
             return std::vector<zaEval>{h(hinge), D(0.1)};
         },
         [&] { EXPECT_EQ(alive(joint(hinge)).damping, 0.1); }},
        {"setJointLimits",
         [&] {
             return std::vector<zaEval>{h(ballJoint), V(-1, -3, -1), V(1, 3, 1)};
         },
         [] {}},
        {"setJointSpring",
         [&] {
             return std::vector<zaEval>{h(hinge), D(2), D(-0.5), D(0.5)};
         },
         [&] {
             EXPECT_EQ(alive(joint(hinge)).springConstant, 2);
             EXPECT_EQ(alive(joint(hinge)).springMin, -0.5);
             EXPECT_EQ(alive(joint(hinge)).springMax, 0.5);
         }},
        {"setJointMaxStrength",
         [&] {
             return std::vector<zaEval>{h(hinge), D(100)};
         },
         [] {}},
        {"setJointLinkPoints",
         [&] {
             // Moves the child's joint point from -0.5 to -0.6, and the arm is placed anew at
             // once, without a step: 0.5 + 0.6 = 1.1.
             return std::vector<zaEval>{h(hinge), V(0.5, 0, 0), V(-0.6, 0, 0), identityMatrix()};
         },
         [&] { EXPECT_NEAR(alive(link(arm)).position.location.x, 1.1, 1e-9); }},
        {"setJointNormal",
         [&] {
             return std::vector<zaEval>{h(hinge), V(0, 0, 1)};
         },
         [] {}},
        {"applyRevoluteTorque",
         [&] {
             return std::vector<zaEval>{h(hinge), D(1)};
         },
         [] {}},
        {"getJointPosition", [&] { return std::vector<zaEval>{h(hinge)}; },
         [&] { EXPECT_NEAR(result.values.vectorValue.x, 0, 1e-9); }},
        {"getJointVelocity", [&] { return std::vector<zaEval>{h(hinge)}; },
         [&] { EXPECT_EQ(result.type, AT_DOUBLE); }},

        // stepping and time
        {"setStepFast", [] { return std::vector<zaEval>{I(1)}; }, [&] { EXPECT_TRUE(world()->stepFast); }},
        {"setStepFast", [] { return std::vector<zaEval>{I(0)}; }, [&] { EXPECT_FALSE(world()->stepFast); }},
        {"setCollisionResolution", [] { return std::vector<zaEval>{I(1)}; },
         [&] { EXPECT_TRUE(world()->resolveCollisions); }},
        {"setGravity", [] { return std::vector<zaEval>{V(0, -1, 0)}; }, [] {}},
        {"worldStep",
         [] {
             // Asks for 0.25 in steps of 0.1. Whole steps are taken until the time is covered,
             // 0.1, 0.2, 0.3, so the clock passes the request and 0.3 is returned, while
             // `iterationStepSize` keeps the 0.25 asked for.
             return std::vector<zaEval>{D(0.25), D(0.1)};
         },
         [&] {
             EXPECT_NEAR(result.values.doubleValue, 0.3, 1e-12);
             EXPECT_EQ(engine->iterationStepSize, 0.25);
         }},
        {"getTime", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_NEAR(result.values.doubleValue, 0.3, 1e-12); }},
        {"setDrawEveryFrame", [] { return std::vector<zaEval>{I(1)}; },
         [&] { EXPECT_EQ(engine->drawEveryFrame, 1); }},
        {"getSharedWorld", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(record<slWorld>(SK_WORLD), world()); }},
        {"randomSeed", [] { return std::vector<zaEval>{I(7)}; }, [] {}},
        {"randomSeedFromDevRandom", [] { return std::vector<zaEval>{}; },
         [&] {
             EXPECT_EQ(result.values.intValue, 0);
             // The seed itself cannot be foreseen, so the message is what shows where it came
             // from.
             EXPECT_NE(captured().find("from /dev/random"), std::string::npos);
         }},
        {"setNeighborhoodSize",
         [&] {
             // Both objects get a radius of 100, well above the 15 or so between them, so small
             // movements during the step do not change the neighbour count.
             return std::vector<zaEval>{h(body), D(100)};
         },
         [&] { EXPECT_EQ(alive(object(body)).neighborhoodSize, 100); }},
        {"setNeighborhoodSize",
         [&] {
             return std::vector<zaEval>{h(floor), D(100)};
         },
         [] {}},
        {"updateNeighbors", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(alive(object(body)).neighbors->count, 1); }},
        {"getNeighbors", [&] { return std::vector<zaEval>{h(body)}; },
         [&] {
             // The count is asserted first because the next line reads through `start`, which
             // needs an element. The list holds the owning instances and not handles: the floor
             // was added by `caller`, so that is what comes back.
             ASSERT_EQ(result.values.listValue->count, 1);
             EXPECT_EQ(result.values.listValue->start->value.values.instanceValue.get(), caller);
         }},

        // self-collision and link queries
        {"setHandleSelfCollisions",
         [&] {
             return std::vector<zaEval>{h(body), I(1)};
         },
         [&] { EXPECT_TRUE(multibody(body).handleSelfCollisions); }},
        {"multibodyCheckSelfPenetration", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_EQ(result.type, AT_INT); }},
        {"linkCheckSelfPenetration", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_EQ(result.values.intValue, 0); }},
        {"vectorFromLinkPerspective",
         [&] {
             return std::vector<zaEval>{h(root), V(1, 0, 0)};
         },
         [&] { EXPECT_NEAR(slVectorLength(&result.values.vectorValue), 1, 1e-9); }},
        {"setLinkOrientation",
         [&] {
             return std::vector<zaEval>{h(root), V(0, 1, 0), D(1)};
         },
         [] {}},
        {"getLinkRotationMatrix", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_EQ(result.type, AT_MATRIX); }},
        {"getLinkMax", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_GT(result.values.vectorValue.y, alive(link(root)).position.location.y); }},
        {"getLinkMin", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_LT(result.values.vectorValue.y, alive(link(root)).position.location.y); }},
        {"rotationMatrix",
         [] {
             return std::vector<zaEval>{V(0, 0, 1), D(kPi / 2)};
         },
         [&] { EXPECT_NEAR((*result.values.matrixValue)(1, 0), 1, 1e-12); }},
        {"setStationaryCollisionProperties",
         [&] {
             // The three numbers all differ, so finding 0.9 in `mu` also shows that the last
             // argument went there.
             return std::vector<zaEval>{h(floor), D(0.5), D(0.1), D(0.9)};
         },
         [&] { EXPECT_EQ(static_cast<slStationary *>(alive(object(floor)).data)->mu, 0.9); }},
        {"setLinkCollisionProperties",
         [&] {
             return std::vector<zaEval>{h(root), D(0.5), D(0.1), D(0.9)};
         },
         [&] { EXPECT_EQ(alive(link(root)).mu, 0.9); }},
        {"setLabel",
         [&] {
             return std::vector<zaEval>{h(body), zaTestText("walker")};
         },
         [&] { EXPECT_STREQ(multibody(body).label, "walker"); }},
        {"removeLabel", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_EQ(multibody(body).label, nullptr); }},

        // motion
        {"setVelocity",
         [&] {
             return std::vector<zaEval>{h(body), V(1, 0, 0)};
         },
         [] {}},
        {"getVelocity", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_NEAR(result.values.vectorValue.x, 1, 1e-12); }},
        {"setAngularVelocity",
         [&] {
             return std::vector<zaEval>{h(body), V(0, 0, 0)};
         },
         [] {}},
        {"getAngularVelocity", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_NEAR(slVectorLength(&result.values.vectorValue), 0, 1e-12); }},
        {"setLinkForce",
         [&] {
             return std::vector<zaEval>{h(arm), V(0, 1, 0)};
         },
         [&] { EXPECT_EQ(alive(link(arm)).force.y, 1); }},
        {"setPhysics",
         [&] {
             // Besides preparing the accelerations below, this must come before the
             // setBoundsOnlyCollisionDetection rows, since that call has no effect while a
             // multibody is simulated.
             return std::vector<zaEval>{h(body), I(0)};
         },
         [&] { EXPECT_FALSE(multibody(body).simulate); }},
        {"setAcceleration",
         [&] {
             return std::vector<zaEval>{h(body), V(0, 2, 0)};
         },
         [] {}},
        {"setRotationalAcceleration",
         [&] {
             return std::vector<zaEval>{h(body), V(0, 0, 3)};
         },
         [&] { EXPECT_EQ(multibody(body).rotationalAcceleration.z, 3); }},
        {"getAcceleration", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_EQ(result.values.vectorValue.y, 2); }},
        {"getLocation", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_EQ(result.type, AT_VECTOR); }},
        {"getRotation", [&] { return std::vector<zaEval>{h(root)}; },
         [&] { EXPECT_EQ(result.type, AT_MATRIX); }},

        // display attributes
        {"setBoundingBox",
         [&] {
             return std::vector<zaEval>{h(body), I(1)};
         },
         [&] { EXPECT_EQ(alive(object(body)).drawFlags, DO_BOUNDING_BOX); }},
        {"setDrawAxis",
         [&] {
             return std::vector<zaEval>{h(floor), I(1)};
         },
         [&] {
             EXPECT_EQ(alive(object(floor)).drawFlags, DO_AXIS);
             // A change of what is drawn must mark the camera, or its compiled drawing would stay
             // as it was.
             EXPECT_EQ(camera()->recompile, 1);
         }},
        {"setNeighborLines",
         [&] {
             return std::vector<zaEval>{h(body), I(1)};
         },
         [&] { EXPECT_EQ(alive(object(body)).drawFlags, DO_BOUNDING_BOX | DO_NEIGHBOR_LINES); }},
        {"setVisible",
         [&] {
             // The argument and the flag are opposites, as 0 for visible sets DO_INVISIBLE.
             return std::vector<zaEval>{h(body), I(0)};
         },
         [&] { EXPECT_TRUE(alive(object(body)).drawFlags & DO_INVISIBLE); }},
        {"setTexture",
         [&] {
             return std::vector<zaEval>{h(body), I(-1)};
         },
         [&] { EXPECT_EQ(alive(object(body)).texture, -1); }},
        {"setTextureScale",
         [&] {
             return std::vector<zaEval>{h(body), I(4)};
         },
         [&] { EXPECT_EQ(alive(object(body)).textureScale, 4); }},
        {"setBitmap",
         [&] {
             // setBitmap and setLightmap both store a texture and differ in the mode they leave, 1
             // here and 2 for the lightmap. That is why the texture can be -1 in both.
             return std::vector<zaEval>{h(body), I(-1)};
         },
         [&] { EXPECT_EQ(alive(object(body)).textureMode, 1); }},
        {"setBitmapRotation",
         [&] {
             return std::vector<zaEval>{h(body), D(kPi)};
         },
         [&] { EXPECT_NEAR(alive(object(body)).bitmapRotation, 180, 1e-4); }},
        {"setBitmapRotationTowardsVector",
         [&] {
             return std::vector<zaEval>{h(body), V(0, 1, 0)};
         },
         [&] { EXPECT_TRUE(std::isfinite(alive(object(body)).bitmapRotation)); }},
        {"setAlpha",
         [&] {
             return std::vector<zaEval>{h(body), D(0.5)};
         },
         [&] { EXPECT_EQ(alive(object(body)).alpha, 0.5f); }},
        {"setLightmap",
         [&] {
             return std::vector<zaEval>{h(body), I(-1)};
         },
         [&] { EXPECT_EQ(alive(object(body)).textureMode, 2); }},
        {"setColor",
         [&] {
             return std::vector<zaEval>{h(body), V(1, 0, 0)};
         },
         [&] { EXPECT_EQ(alive(object(body)).color.y, 0); }},
        {"loadTexture",
         [] {
             // A missing image is not a failed call: the status is 1, and the script learns of it
             // from the value -1 and the message.
             return std::vector<zaEval>{zaTestText("no-such-image.png"), I(0)};
         },
         [&] {
             EXPECT_EQ(result.values.intValue, -1);
             EXPECT_NE(captured().find("Cannot locate image file for \"no-such-image.png\""),
                       std::string::npos);
         }},
        {"setLinkColor",
         [&] {
             return std::vector<zaEval>{h(arm), V(0, 1, 0)};
         },
         [&] { EXPECT_EQ(alive(link(arm)).color.y, 1); }},
        {"setLinkTexture",
         [&] {
             return std::vector<zaEval>{h(arm), I(2)};
         },
         [&] { EXPECT_EQ(alive(link(arm)).texture, 2); }},
        {"getStationaryLightExposure", [&] { return std::vector<zaEval>{h(floor)}; },
         [&] { EXPECT_EQ(result.values.intValue, 0); }},
        {"getLinkLightExposure", [&] { return std::vector<zaEval>{h(arm)}; },
         [&] { EXPECT_EQ(result.values.intValue, 0); }},

        // camera
        {"aimCamera", [] { return std::vector<zaEval>{V(1, 2, 3)}; },
         [&] { EXPECT_EQ(camera()->target.z, 3); }},
        {"offsetCamera", [] { return std::vector<zaEval>{V(0, 0, 10)}; },
         [&] {
             // The offset (0, 0, 10) is stored twice, as the distance 10 and as a location, and
             // the two must agree. The two getters that follow are different names for reading the
             // same offset.
             EXPECT_NEAR(camera()->zoom, 10, 1e-12);
             EXPECT_NEAR(camera()->location.z, 10, 1e-9);
         }},
        {"getCameraOffset", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_NEAR(result.values.vectorValue.z, 10, 1e-9); }},
        {"cameraGetOffset", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_NEAR(result.values.vectorValue.z, 10, 1e-9); }},
        {"getCameraTarget", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(result.values.vectorValue.y, 2); }},
        {"cameraGetTarget", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(result.values.vectorValue.y, 2); }},
        {"rotateCamera",
         [] {
             return std::vector<zaEval>{D(-kPi / 2), D(0.5)};
         },
         [&] { EXPECT_NEAR(camera()->rx, 3 * kPi / 2, 1e-12); }},
        {"zoomCamera", [] { return std::vector<zaEval>{D(20)}; },
         [&] { EXPECT_NEAR(slVectorLength(&camera()->location), 20, 1e-9); }},
        {"cameraGetZoom", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(result.values.doubleValue, 20); }},
        {"cameraGetRX", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_NEAR(result.values.doubleValue, 3 * kPi / 2, 1e-12); }},
        {"cameraGetRY", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(result.values.doubleValue, 0.5); }},
        {"setCameraText",
         [] {
             return std::vector<zaEval>{zaTestText("hi"), I(2), D(0.1), D(0.2), V(1, 1, 1)};
         },
         [&] {
             // Writing slot 2 makes the slots before it exist too, so the count becomes 3 and not
             // 1.
             EXPECT_EQ(camera()->textCount, 3);
             EXPECT_STREQ(camera()->texts[2].text, "hi");
         }},
        {"setCameraTextScale", [] { return std::vector<zaEval>{D(2)}; },
         [&] { EXPECT_EQ(camera()->textScale, 2); }},
        {"getObjectNumber", [&] { return std::vector<zaEval>{h(floor)}; },
         [&] { EXPECT_EQ(world()->objects[static_cast<size_t>(result.values.intValue)], object(floor)); }},
        {"watchObject", [&] { return std::vector<zaEval>{h(body)}; },
         [&] { EXPECT_EQ(slCameraWatchLocation(camera()), &alive(link(root)).position.location); }},

        // light, background, shadows, lines and collision mode
        {"setLightPosition", [] { return std::vector<zaEval>{V(0, 50, 0)}; }, [] {}},
        {"getLightPosition", [] { return std::vector<zaEval>{}; },
         [&] { EXPECT_EQ(result.values.vectorValue.y, 50); }},
        {"setDetectLightExposure", [] { return std::vector<zaEval>{I(1)}; },
         [&] { EXPECT_TRUE(world()->detectLightExposure); }},
        {"setLightExposureSource", [] { return std::vector<zaEval>{V(0, 9, 0)}; },
         [&] { EXPECT_EQ(world()->lightExposureSource.y, 9); }},
        {"setBackgroundColor", [] { return std::vector<zaEval>{V(0.1, 0.2, 0.3)}; },
         [&] { EXPECT_EQ(world()->backgroundColor.z, 0.3); }},
        {"setBackgroundTexture", [] { return std::vector<zaEval>{I(3)}; },
         [&] {
             EXPECT_EQ(world()->backgroundTexture, 3);
             // Texture and image share one setting apart from this mark, so the pair of rows
             // checks that each call puts it the right way.
             EXPECT_EQ(world()->backgroundIsImage, 0);
         }},
        {"setBackgroundImage", [] { return std::vector<zaEval>{I(4)}; },
         [&] { EXPECT_EQ(world()->backgroundIsImage, 1); }},
        {"setBackgroundTextureColor", [] { return std::vector<zaEval>{V(0.5, 0.5, 0.5)}; },
         [&] { EXPECT_EQ(world()->backgroundTextureColor.x, 0.5); }},
        {"setShadowCatcher",
         [&] {
             return std::vector<zaEval>{h(floor), V(0, 1, 0)};
         },
         [&] {
             EXPECT_TRUE(alive(object(floor)).drawFlags & DO_SHADOW_CATCHER);
             // The plane passes through the top of the floor: centre -10 plus half the side, 0.5,
             // gives -9.5.
             EXPECT_NEAR(camera()->shadowPlane.vertex.y, -9.5, 1e-12);
         }},
        {"setLightAmbientColor", [] { return std::vector<zaEval>{V(0.2, 0.2, 0.2)}; },
         [&] { EXPECT_EQ(camera()->lightAmbient.x, 0.2); }},
        {"setLightDiffuseColor", [] { return std::vector<zaEval>{V(0.3, 0.3, 0.3)}; },
         [&] { EXPECT_EQ(camera()->lightDiffuse.x, 0.3); }},
        {"addObjectLine",
         [&] {
             return std::vector<zaEval>{h(body), h(floor), V(1, 0, 0), I(0xF0F0)};
         },
         [&] { EXPECT_NE(slFindObjectLine(object(body), object(floor)), nullptr); }},
        {"removeObjectLine",
         [&] {
             return std::vector<zaEval>{h(body), h(floor)};
         },
         [&] { EXPECT_EQ(slFindObjectLine(object(body), object(floor)), nullptr); }},
        {"addObjectLine",
         [&] {
             // Joins the pair the other way round, with the floor first, so that
             // removeAllObjectLines has a line to take from the floor.
             return std::vector<zaEval>{h(floor), h(body), V(1, 0, 0), I(0)};
         },
         [] {}},
        {"removeAllObjectLines", [&] { return std::vector<zaEval>{h(floor)}; },
         [&] { EXPECT_EQ(alive(object(floor)).lines, nullptr); }},
        {"setBoundsOnlyCollisionDetection", [] { return std::vector<zaEval>{I(1)}; },
         [&] {
             EXPECT_EQ(result.values.intValue, 0);
             // The change takes effect because no multibody is simulated now. The refusal test
             // shows the other case.
             EXPECT_TRUE(world()->boundsOnly);
         }},
        {"setBoundsOnlyCollisionDetection", [] { return std::vector<zaEval>{I(0)}; },
         [&] { EXPECT_FALSE(world()->boundsOnly); }},

        // taking things apart
        // A multibody made by another instance: freeing its objects releases
        // that instance.
        {"newLink",
         [&] {
             // Arguments are built before `call` reads `caller`, so setting it here already makes
             // the new link belong to `victim`. It stays in place for addRoot, and that row's
             // check puts `self` back.
             caller = victim;
             return std::vector<zaEval>{h(cube)};
         },
         [&] { keep(loner); }},
        {"addRoot", [&] { return std::vector<zaEval>{h(loner)}; },
         [&] {
             keep(lonely);
             caller = self;
         }},
        {"freeMultibodyObjects", [&] { return std::vector<zaEval>{h(lonely)}; },
         [&] { EXPECT_EQ(victim->status, IS_RELEASED); }},
        {"freeLink", [&] { return std::vector<zaEval>{h(loose)}; },
         [&] {
             EXPECT_EQ(link(loose), nullptr);
             // Removing a link makes the world's prepared state out of date, so the mark is
             // cleared.
             EXPECT_FALSE(world()->initialized);
         }},
        {"dissociate", [&] { return std::vector<zaEval>{h(body)}; },
         [&] {
             EXPECT_EQ(object(body), nullptr);
             EXPECT_NE(alive(link(root)).multibody, nullptr);  // the multibody stays
         }},
        {"addRoot", [&] { return std::vector<zaEval>{h(root)}; }, [&] { keep(body); }},
        {"removeObject", [&] { return std::vector<zaEval>{h(floor)}; },
         [&] { EXPECT_EQ(object(floor), nullptr); }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one row, so `captured()` in a check sees that row's messages and none from
        // earlier calls.
        MessageCapture messages;
        EXPECT_EQ(call(row.name, row.arguments()), row.status);
        // Runs while `result` still holds this row's value; the next call releases it.
        row.check();
    }

    for (const auto *names : {&kWorldNames, &kPhysicsNames}) {
        // Fails for a function that was registered and listed but has no row in the table, so new
        // functions cannot slip by untested.
        for (const std::string &name : *names) EXPECT_TRUE(called.count(name)) << name << " was not called";
    }
}

}  // namespace

namespace {

// What the functions say about arguments they refuse or mend themselves:
// nulls they are declared to take, objects of the wrong type, values out of
// range. Each row: the call, its status, and what it prints (after any
// message of the world's own).
TEST_F(WorldPhysicsFuncs, RefusalsAndWarnings) {
    call("newCube", {V(1, 1, 1), D(1)});
    zaEval cube = result;
    call("addStationary", {cube, V(0, -1, 0)});
    zaEval floor = result;
    call("newLink", {cube});
    zaEval root = result;
    call("addRoot", {root});
    zaEval body = result;
    // A simulated multibody is needed for the setBoundsOnlyCollisionDetection row, which is
    // ignored in that state.
    call("setPhysics", {body, I(1)});

    // Unlike the scene table this one holds finished values, as the handles it needs exist before
    // it is written. The rows do not depend on handles made by other rows.
    struct Row {
        std::string name;
        std::vector<zaEval> arguments;
        int status;
        // A part of the printed text is enough, as other messages may come before it. An empty
        // string means that nothing may be printed.
        std::string message;
    };
    // Two outcomes are mixed here. With -1 the call is refused, such as a face of two points, a
    // disc of two sides or a link joined to itself. With 1 the script goes on although nothing
    // useful was done: a null shape is passed over silently, while a null object for setDrawAxis
    // or an unknown texture number gives a message. The mode change near the middle returns 1 and
    // prints nothing, so its effect is checked after the loop.
    std::vector<Row> rows = {
        {"addShapeFace", {nullHandle(), vectorList({})}, 1, ""},
        {"addShapeFace",
         {cube, vectorList({{0, 0, 0}, {1, 0, 0}})},
         -1,
         "addShapeFace() requires a list of at least 3-vectors\n"},
        {"getMass", {nullHandle()}, -1, "NULL pointer passed to getMass\n"},
        {"scaleShape", {nullHandle(), V(1, 1, 1)}, -1, "scaleShape() called with invalid shape\n"},
        {"newLink", {nullHandle()}, -1, "null pointer passed to newLink\n"},
        {"newNGonDisc", {I(2), D(1), D(1), D(1)}, -1, "newNGonDisc() failed\n"},
        {"addRoot", {root}, -1, "addRoot called with a link that belongs to a multibody in the world\n"},
        {"setLocation", {floor, V(0, 0, 0)}, -1, "setLocation called with non-multibody\n"},
        {"setLocation", {nullHandle(), V(0, 0, 0)}, -1, "null pointer passed to setLocation\n"},
        {"setVelocity", {floor, V(0, 0, 0)}, -1, "stationary object passed to setVelocity\n"},
        {"getVelocity", {nullHandle()}, -1, "null pointer passed to getVelocity\n"},
        {"setDrawAxis", {nullHandle(), I(1)}, 1, "null pointer passed to setDrawAxis\n"},
        // The built-in textures are numbers 0 to 3 before anything made them.
        {"setTexture", {floor, I(3)}, 1, ""},
        {"setTexture", {floor, I(4)}, 1, "warning: could not find texture #4\n"},
        {"setTexture", {floor, I(5)}, 1, "warning: could not find texture #5\n"},
        {"setTextureScale", {floor, I(0)}, 1, "warning: texture scale must be positive #0\n"},
        {"setShadowCatcher", {body, V(0, 1, 0)}, -1, "setShadowCatcher requires a Stationary world object"},
        {"getNeighbors", {nullHandle()}, -1, "uninitialized pointer passed to getNeighbors"},
        {"setBoundsOnlyCollisionDetection", {I(1)}, 1, ""},
        {"setPhysics", {floor, I(1)}, -1, "setPhysics called with non-multibody\n"},
        {"linkRevolute",
         {root, nullHandle(), V(0, 0, 1), V(0, 0, 0), V(0, 0, 0), identityMatrix()},
         -1,
         "NULL pointer passed to linkRevolute\n"},
        {"linkBall",
         {root, root, V(0, 0, 1), V(0, 0, 0), V(0, 0, 0), identityMatrix()},
         -1,
         "cannot join a link to itself\nerror creating joint: linkBall failed\n"},
        {"setJointSpring", {nullHandle(), D(1), D(0), D(0)}, -1, "NULL pointer passed to setJointSpring\n"},
        {"setJointMaxStrength", {nullHandle(), D(1)}, -1, "NULL pointer passed to setJointMaxStrength\n"},
        {"setStationaryCollisionProperties",
         {body, D(1), D(1), D(1)},
         -1,
         "setStationaryCollisionProperties called with non-stationary\n"},
        {"setLabel", {nullHandle(), zaTestText("x")}, 1, "NULL pointer passed to setLabel\n"},
        {"applyRevoluteTorque", {nullHandle(), D(1)}, -1, "applyRevoluteTorque failed\n"},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        MessageCapture messages;
        EXPECT_EQ(call(row.name, row.arguments), row.status);
        EXPECT_NE(captured().find(row.message), std::string::npos) << captured();
        // Searching for an empty string succeeds in any text, so silence needs this check of its
        // own.
        if (row.message.empty()) {
            EXPECT_EQ(captured(), "");
        }
    }
    // Texture 3 was accepted, but the unknown numbers 4 and 5 after it leave the object with -1.
    // The scale 0 likewise ends as -1 and is not stored as given.
    EXPECT_EQ(alive(object(floor)).texture, -1);
    EXPECT_EQ(alive(object(floor)).textureScale, -1);
    EXPECT_FALSE(world()->boundsOnly);  // refused while a multibody is simulated
}

}  // namespace
