// The physics internal functions (see zamoFuncsPhysics.h).
#include "lang/functions/zamoFuncsPhysics.h"

#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/runtime.h"
#include "sim/multibody.h"
#include "sim/world.h"
#include "util/error.h"

namespace {

// The world is reached through the caller's engine, so the functions that use it depend on a valid
// caller.
slWorld *worldOf(zaInstance *caller) {
    return zaEngineOf(caller)->world;
}

// The data field is untyped, and its cast is valid just for the type tested here. Null objects and
// objects of another type both give null, so callers that want separate messages must test the
// object first.
slMultibody *multibodyOf(const slWorldObject *object) {
    return object && object->type == WO_MULTIBODY ? static_cast<slMultibody *>(object->data) : nullptr;
}

// Prints a message naming a null joint and fails the call.
int nullJoint(const char *function) {
    slMessage(MSG_ALWAYS, "NULL pointer passed to %s\n", function);
    return -1;
}

// Switches simulation of a multibody on for a nonzero argument and off for 0. A null object and an
// object of the wrong type fail with different messages, which is why the object is tested before
// multibodyOf.
int zaSetPhysics(zaEval *arguments, zaEval *, zaInstance *) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    if (!object) {
        slMessage(MSG_ALWAYS, "null pointer passed to setPhysics\n");
        return -1;
    }
    slMultibody *multibody = multibodyOf(object);
    if (!multibody) {
        slMessage(MSG_ALWAYS, "setPhysics called with non-multibody\n");
        return -1;
    }
    if (arguments[1].values.intValue)
        slMbEnableSimulation(multibody);
    else
        slMbDisableSimulation(multibody);
    return 1;
}

// An object that is null or no multibody is passed over without a message, and the call still
// succeeds, unlike setPhysics.
int zaSetHandleSelfCollisions(zaEval *arguments, zaEval *, zaInstance *) {
    if (slMultibody *multibody = multibodyOf(zaHandleArg<slWorldObject>(arguments[0])))
        multibody->handleSelfCollisions = arguments[1].values.intValue != 0;
    return 1;
}

// The test needs the world as well as the body, so the world is taken from the caller.
int zaMultibodyCheckSelfPenetration(zaEval *arguments, zaEval *result, zaInstance *caller) {
    if (slMultibody *multibody = multibodyOf(zaHandleArg<slWorldObject>(arguments[0])))
        *result = zaIntEval(slMultibodyCheckSelfPenetration(worldOf(caller), multibody));
    return 1;
}

// Has no null test of its own, because this link argument is registered with the type that refuses
// null. Loosening the registration would require adding one.
int zaLinkCheckSelfPenetration(zaEval *arguments, zaEval *result, zaInstance *caller) {
    *result = zaIntEval(slLinkCheckSelfPenetration(worldOf(caller), zaHandleArg<slLink>(arguments[0])));
    return 1;
}

// Takes no object: the flag belongs to the world and so affects the whole simulation. Any nonzero
// value counts as true.
int zaSetCollisionResolution(zaEval *arguments, zaEval *, zaInstance *caller) {
    worldOf(caller)->resolveCollisions = arguments[0].values.intValue != 0;
    return 1;
}

// The vector is passed by address out of the argument, which lives for the length of the call.
int zaSetGravity(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorldSetGravity(worldOf(caller), &arguments[0].values.vectorValue);
    return 1;
}

// Applies the inverse of the link's rotation, turning a vector from world axes to the link's own
// axes. The link's location plays no part, so this suits directions and not points.
int zaVectorFromLinkPerspective(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) {
        slMessage(MSG_ALWAYS, "vectorFromLinkPerspective called with NULL pointer\n");
        return -1;
    }
    slVector out;
    slVectorInvXform(&link->position.rotation, &arguments[1].values.vectorValue, &out);
    *result = zaVectorEval(out);
    return 1;
}

int zaSetLinkOrientation(zaEval *arguments, zaEval *, zaInstance *) {
    if (!zaHandleArg<slLink>(arguments[0])) {
        slMessage(MSG_ALWAYS, "NULL pointer passed to setLinkOrientation\n");
        return -1;
    }
    return 1;
}

// Gives the rotation part of the link's position, the same matrix that vectorFromLinkPerspective
// applies in reverse.
int zaGetLinkRotationMatrix(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) {
        slMessage(MSG_ALWAYS, "getLinkRotationMatrix called with uninitialized link\n");
        return -1;
    }
    *result = zaMatrixEval(link->position.rotation);
    return 1;
}

// Reads the max field as it stands at this moment; nothing is recomputed here.
int zaGetLinkMax(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) {
        slMessage(MSG_ALWAYS, "getLinkMax() called with uninitialized link\n");
        return -1;
    }
    *result = zaVectorEval(link->max);
    return 1;
}

// The counterpart of getLinkMax for the min field, with the same treatment of a null link.
int zaGetLinkMin(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) {
        slMessage(MSG_ALWAYS, "getLinkMin() called with uninitialized link\n");
        return -1;
    }
    *result = zaVectorEval(link->min);
    return 1;
}

// Needs no object or world: the matrix is computed from the vector and the number alone into a
// local, then wrapped as the result.
int zaRotationMatrixFunc(zaEval *arguments, zaEval *result, zaInstance *) {
    slMatrix rotation;
    slRotationMatrix(&arguments[0].values.vectorValue, arguments[1].values.doubleValue, &rotation);
    *result = zaMatrixEval(rotation);
    return 1;
}

// A null joint fails the call here, so slApplyRevoluteTorque is not reached with one.
int zaApplyRevoluteTorque(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) {
        slMessage(MSG_ALWAYS, "applyRevoluteTorque failed\n");
        return -1;
    }
    slApplyRevoluteTorque(joint, arguments[1].values.doubleValue);
    return 1;
}

// The joint-creating functions: (parent, child, normal, parent point, child
// point, rotation).
int linkJoint(zaEval *arguments, zaEval *result, zaInstance *caller, int type, const char *function,
              const char *failure) {
    // Both links may arrive null, but just a null child is refused below. A null parent is handed
    // on to slLinkMbLinks as it is.
    auto *parent = zaHandleArg<slLink>(arguments[0]);
    auto *child = zaHandleArg<slLink>(arguments[1]);
    if (!child) return nullJoint(function);
    // Copied to a local, so that slLinkMbLinks works on this copy and not on the script's
    // argument.
    slVector normal = arguments[2].values.vectorValue;
    slJoint *joint =
        slLinkMbLinks(worldOf(caller), parent, child, type, &normal, &arguments[3].values.vectorValue,
                      &arguments[4].values.vectorValue, arguments[5].values.matrixValue);
    // The caller's own text is printed through a "%s" format, so a percent sign in it would not be
    // taken as a format directive.
    if (!joint) {
        slMessage(MSG_ALWAYS, "%s", failure);
        return -1;
    }
    // Revolute joints alone remember the instance that made them. It is the caller's level as
    // given, not its base level.
    if (type == JT_REVOLUTE) joint->userData = caller;
    // The set of joints has changed, so the world is marked as no longer initialized; zaBreakJoint
    // does the same.
    worldOf(caller)->initialized = false;
    *result = zaHandleEval(SK_JOINT, joint);
    return 1;
}

// This and the four functions after it differ just in the joint type and the texts for messages;
// the checks and the creation are shared in linkJoint, so a change there reaches all five.
int zaLinkRevolute(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return linkJoint(arguments, result, caller, JT_REVOLUTE, "linkRevolute",
                     "error creating joint: linkRevolute failed\n");
}

// Leaves the joint's userData alone, since linkJoint sets that for revolute joints.
int zaLinkPrismatic(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return linkJoint(arguments, result, caller, JT_PRISMATIC, "linkPrismatic",
                     "error creating joint: linkPrismatic failed\n");
}

// Takes the same six arguments as the other joint functions, the normal and the rotation included,
// and passes them on unchanged.
int zaLinkBall(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return linkJoint(arguments, result, caller, JT_BALL, "linkBall",
                     "error creating joint: linkBall failed\n");
}

// The script name says static, while the joint type passed on is JT_FIX.
int zaLinkStatic(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return linkJoint(arguments, result, caller, JT_FIX, "linkStatic",
                     "error creating joint: linkStatic failed\n");
}

// Shares the registered signature of the other joint functions, so the table in zaInitPhysicsFuncs
// must list it with them.
int zaLinkUniversal(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return linkJoint(arguments, result, caller, JT_UNIVERSAL, "linkUniversal",
                     "error creating joint: linkUniversal\n");
}

// Writes the three numbers to e, eT and mu, in that order, which setLinkCollisionProperties also
// uses.
int zaSetStationaryCollisionProperties(zaEval *arguments, zaEval *, zaInstance *) {
    auto *object = zaHandleArg<slWorldObject>(arguments[0]);
    // Missing data is treated like a null object, because the data is what gets written below.
    if (!object || !object->data) {
        slMessage(MSG_ALWAYS, "null pointer passed to setStationaryCollisionProperties\n");
        return -1;
    }
    // The type must be established before the cast below, since data holds a different structure
    // for other kinds of object.
    if (object->type != WO_STATIONARY) {
        slMessage(MSG_ALWAYS, "setStationaryCollisionProperties called with non-stationary\n");
        return -1;
    }
    auto *stationary = static_cast<slStationary *>(object->data);
    stationary->e = arguments[1].values.doubleValue;
    stationary->eT = arguments[2].values.doubleValue;
    stationary->mu = arguments[3].values.doubleValue;
    return 1;
}

// Works on a single link and not on a whole multibody, so a script has to call it for each link it
// wants to change.
int zaSetLinkCollisionProperties(zaEval *arguments, zaEval *, zaInstance *) {
    auto *link = zaHandleArg<slLink>(arguments[0]);
    if (!link) {
        slMessage(MSG_ALWAYS, "null pointer passed to setLinkCollisionProperties\n");
        return -1;
    }
    link->e = arguments[1].values.doubleValue;
    link->eT = arguments[2].values.doubleValue;
    link->mu = arguments[3].values.doubleValue;
    return 1;
}

// Separates the links and then destroys the joint, in that order because slJointBreak still needs
// the joint to exist. The script's pointer is stale afterwards and must not be passed to a joint
// function again.
int zaBreakJoint(zaEval *arguments, zaEval *, zaInstance *caller) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("breakJoint");
    slJointBreak(joint);
    slJointDestroy(joint);
    // Cleared for the same reason as in linkJoint: the world's set of joints is no longer the one
    // it was initialized with.
    worldOf(caller)->initialized = false;
    return 1;
}

// A null joint is ignored and the call succeeds, unlike in the other joint setters, which fail
// with a message.
int zaSetJointVelocity(zaEval *arguments, zaEval *, zaInstance *) {
    if (auto *joint = zaHandleArg<slJoint>(arguments[0]))
        slSetJointVelocity(joint, &arguments[1].values.vectorValue);
    return 1;
}

// Writes the field directly, with no range check on the number.
int zaSetJointDamping(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("setJointDamping");
    joint->damping = arguments[1].values.doubleValue;
    return 1;
}

// Hands both limits over together as vectors, in the order the script gave them; their order is
// not checked here.
int zaSetJointLimits(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("setJointLimits");
    slMbLinkSetLimits(joint, &arguments[1].values.vectorValue, &arguments[2].values.vectorValue);
    return 1;
}

// Arguments are the constant, the minimum and the maximum. They are stored as given, so a minimum
// above the maximum is not caught here.
int zaSetJointSpring(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("setJointSpring");
    joint->springConstant = arguments[1].values.doubleValue;
    joint->springMin = arguments[2].values.doubleValue;
    joint->springMax = arguments[3].values.doubleValue;
    return 1;
}

// The script's word is strength, but the value goes to the joint as its maximum torque.
int zaSetJointMaxStrength(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("setJointMaxStrength");
    slMbLinkSetMaxTorque(joint, arguments[1].values.doubleValue);
    return 1;
}

// Changes an existing joint with the same kind of data that its creation took: two points and a
// rotation matrix. Unlike creation, it leaves the world's initialized flag alone.
int zaSetJointLinkPoints(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) {
        slMessage(MSG_ALWAYS, "setJointLinkPoints called with uninitialized joint\n");
        return -1;
    }
    slMbSetJointLinkPoints(joint, &arguments[1].values.vectorValue, &arguments[2].values.vectorValue,
                           arguments[3].values.matrixValue);
    return 1;
}

// Replaces the normal given at creation, here passed straight from the argument and not through a
// local copy.
int zaSetJointNormal(zaEval *arguments, zaEval *, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) {
        slMessage(MSG_ALWAYS, "setJointNormal called with uninitialized joint\n");
        return -1;
    }
    slMbSetJointNormal(joint, &arguments[1].values.vectorValue);
    return 1;
}

int zaGetJointPosition(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("getJointPosition");
    // Starts at zero, so a component that slGetJointPosition might not write reads as 0 and not as
    // an undefined value.
    slVector position = {0, 0, 0};
    slGetJointPosition(joint, &position);
    *result = zaVectorEval(position);
    return 1;
}

// Answers one number, although setJointVelocity takes a vector, so the result cannot be passed
// straight back to that function.
int zaGetJointVelocity(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *joint = zaHandleArg<slJoint>(arguments[0]);
    if (!joint) return nullJoint("getJointVelocity");
    *result = zaDoubleEval(slGetJointVelocity(joint));
    return 1;
}

// A null object, an object that is no multibody and a null text share one message. The call still
// answers 1, so the script carries on without the label.
int zaSetLabel(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = multibodyOf(zaHandleArg<slWorldObject>(arguments[0]));
    if (!multibody || !arguments[1].values.stringValue) {
        slMessage(MSG_ALWAYS, "NULL pointer passed to setLabel\n");
        return 1;
    }
    slMultibodySetLabel(multibody, arguments[1].values.stringValue);
    return 1;
}

// Clears the label by setting a null one through the same function that setLabel uses. This is why
// setLabel turns a null text away: it would otherwise remove the label.
int zaRemoveLabel(zaEval *arguments, zaEval *, zaInstance *) {
    slMultibody *multibody = multibodyOf(zaHandleArg<slWorldObject>(arguments[0]));
    if (!multibody) {
        slMessage(MSG_ALWAYS, "NULL pointer passed to removeLabel\n");
        return 1;
    }
    slMultibodySetLabel(multibody, nullptr);
    return 1;
}

}  // namespace

// Registers the functions above under their script names, each with its result type, its argument
// types and a closing 0. Most handles are registered as nullable, so the functions must keep their
// own null tests.
void zaInitPhysicsFuncs(zaNamespace *n) {
    // The strict type, which refuses null, is used for linkCheckSelfPenetration alone.
    const int link = zaHandleType(SK_LINK);
    // Arguments a null may be passed for, which the function reports itself.
    const int objectOrNull = zaNullableHandleType(SK_WORLD_OBJECT),
              linkOrNull = zaNullableHandleType(SK_LINK), jointOrNull = zaNullableHandleType(SK_JOINT);

    zaNewZamoCall(n, "setPhysics", zaSetPhysics, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "setHandleSelfCollisions", zaSetHandleSelfCollisions, AT_NULL, objectOrNull, AT_INT, 0);
    zaNewZamoCall(n, "multibodyCheckSelfPenetration", zaMultibodyCheckSelfPenetration, AT_INT, objectOrNull,
                  0);
    zaNewZamoCall(n, "linkCheckSelfPenetration", zaLinkCheckSelfPenetration, AT_INT, link, 0);
    zaNewZamoCall(n, "setCollisionResolution", zaSetCollisionResolution, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setGravity", zaSetGravity, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "vectorFromLinkPerspective", zaVectorFromLinkPerspective, AT_VECTOR, linkOrNull,
                  AT_VECTOR, 0);
    zaNewZamoCall(n, "setLinkOrientation", zaSetLinkOrientation, AT_NULL, linkOrNull, AT_VECTOR, AT_DOUBLE,
                  0);
    zaNewZamoCall(n, "getLinkRotationMatrix", zaGetLinkRotationMatrix, AT_MATRIX, linkOrNull, 0);
    zaNewZamoCall(n, "getLinkMax", zaGetLinkMax, AT_VECTOR, linkOrNull, 0);
    zaNewZamoCall(n, "getLinkMin", zaGetLinkMin, AT_VECTOR, linkOrNull, 0);
    zaNewZamoCall(n, "rotationMatrix", zaRotationMatrixFunc, AT_MATRIX, AT_VECTOR, AT_DOUBLE, 0);
    zaNewZamoCall(n, "applyRevoluteTorque", zaApplyRevoluteTorque, AT_NULL, jointOrNull, AT_DOUBLE, 0);
    // The joint functions share one signature, so it is written once in the loop below. Adding a
    // kind of joint takes a wrapper around linkJoint and a row here.
    const struct {
        const char *name;
        zaInternalFunction function;
    } joints[] = {{"linkRevolute", zaLinkRevolute},
                  {"linkPrismatic", zaLinkPrismatic},
                  {"linkBall", zaLinkBall},
                  {"linkStatic", zaLinkStatic},
                  {"linkUniversal", zaLinkUniversal}};
    // Registers in the order of the rows, between applyRevoluteTorque and
    // setStationaryCollisionProperties. The six types match the arguments that linkJoint reads:
    // two links, three vectors and a matrix.
    for (const auto &joint : joints) {
        zaNewZamoCall(n, joint.name, joint.function, AT_POINTER, linkOrNull, linkOrNull, AT_VECTOR, AT_VECTOR,
                      AT_VECTOR, AT_MATRIX, 0);
    }
    zaNewZamoCall(n, "setStationaryCollisionProperties", zaSetStationaryCollisionProperties, AT_NULL,
                  objectOrNull, AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setLinkCollisionProperties", zaSetLinkCollisionProperties, AT_NULL, linkOrNull,
                  AT_DOUBLE, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "breakJoint", zaBreakJoint, AT_NULL, jointOrNull, 0);
    zaNewZamoCall(n, "setJointVelocity", zaSetJointVelocity, AT_NULL, jointOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "setJointDamping", zaSetJointDamping, AT_NULL, jointOrNull, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setJointLimits", zaSetJointLimits, AT_NULL, jointOrNull, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "setJointSpring", zaSetJointSpring, AT_NULL, jointOrNull, AT_DOUBLE, AT_DOUBLE,
                  AT_DOUBLE, 0);
    zaNewZamoCall(n, "setJointMaxStrength", zaSetJointMaxStrength, AT_NULL, jointOrNull, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setJointLinkPoints", zaSetJointLinkPoints, AT_NULL, jointOrNull, AT_VECTOR, AT_VECTOR,
                  AT_MATRIX, 0);
    zaNewZamoCall(n, "setJointNormal", zaSetJointNormal, AT_NULL, jointOrNull, AT_VECTOR, 0);
    zaNewZamoCall(n, "getJointPosition", zaGetJointPosition, AT_VECTOR, jointOrNull, 0);
    zaNewZamoCall(n, "getJointVelocity", zaGetJointVelocity, AT_DOUBLE, jointOrNull, 0);
    zaNewZamoCall(n, "setLabel", zaSetLabel, AT_NULL, objectOrNull, AT_STRING, 0);
    zaNewZamoCall(n, "removeLabel", zaRemoveLabel, AT_NULL, objectOrNull, 0);
}
