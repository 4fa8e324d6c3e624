// Storage and frame layouts, class creation and lookups through the hierarchy.
#include "lang/object.h"

#include "lang/functions/internal.h"
#include "util/memory.h"

#include "lang_fixture.h"

using langtest::LangTest;

namespace {
// Gives -1 for a name that is not a variable, which no real offset can equal. Inherited variables
// are found as well, so the offset may belong to an ancestor's part of the storage.
int offsetOf(zaObject *object, const char *name) {
    zaSymbol *symbol = zaObjectLookup(object, name, SYM_VARIABLE);
    return symbol ? static_cast<zaVar *>(symbol->data)->offset : -1;
}
}  // namespace

class ObjectLayout : public LangTest {};

TEST_F(ObjectLayout, RootAndSubclassStorage) {
    zaObject *root = makeClass("Root");
    addVar(root, "count", AT_INT);
    EXPECT_EQ(offsetOf(root, "self"), 0);
    EXPECT_EQ(offsetOf(root, "super"), 4);
    EXPECT_EQ(offsetOf(root, "count"), 8);
    // Three slots of four bytes each: self at 0, super at 4, count at 8. The size is the exact end
    // of the last variable, without padding.
    EXPECT_EQ(root->dataSize, 12);
    EXPECT_EQ(root->inheritedDataSize, 0);

    zaObject *sub = makeClass("Sub", root);
    // The parent's 12 bytes are rounded up to a multiple of 8, so that the subclass part starts
    // aligned even for doubles and vectors.
    EXPECT_EQ(sub->inheritedDataSize, 16);
    // Every level has a super slot of its own, because each has a different parent. This one takes
    // bytes 16 to 19, which gives the size of 20 below.
    EXPECT_EQ(offsetOf(sub, "super"), 16);
    EXPECT_EQ(offsetOf(sub, "self"), 0);  // inherited, not redeclared
    EXPECT_EQ(sub->dataSize, 20);
}

TEST_F(ObjectLayout, DoublesVectorsAndMatricesAlignToEightAfterFourByteSlots) {
    // Mixes four-byte slots with eight-aligned types so that padding is needed three times. The
    // trailing numbers are the expected offsets, with an arrow where the next free byte had to be
    // moved up.
    zaObject *root = makeClass("Root");
    addVar(root, "n", AT_INT);                   // 8
    addVar(root, "d", AT_DOUBLE);                // 12 -> 16
    addVar(root, "name", AT_STRING);             // 24
    addVar(root, "v", AT_VECTOR);                // 28 -> 32
    addVar(root, "l", AT_LIST);                  // 56
    addVar(root, "m", AT_MATRIX);                // 60 -> 64
    addVar(root, "vs", AT_ARRAY, AT_VECTOR, 3);  // 136, 72 bytes
    addVar(root, "h", AT_HASH);                  // 208
    EXPECT_EQ(offsetOf(root, "d"), 16);
    EXPECT_EQ(offsetOf(root, "name"), 24);
    EXPECT_EQ(offsetOf(root, "v"), 32);
    EXPECT_EQ(offsetOf(root, "l"), 56);
    EXPECT_EQ(offsetOf(root, "m"), 64);
    EXPECT_EQ(offsetOf(root, "vs"), 136);
    EXPECT_EQ(offsetOf(root, "h"), 208);
    // The last slot starts at 208 and takes 4 bytes. The total is not rounded here; that happens
    // when a subclass is laid out behind it.
    EXPECT_EQ(root->dataSize, 212);
}

TEST_F(ObjectLayout, SizesAndAlignments) {
    // An array takes its element size times its count, 24 * 3 = 72, and the alignment of its
    // element type.
    zaVarType *vectors = zaNewZaVarType(AT_ARRAY, AT_VECTOR, 3, nullptr);
    EXPECT_EQ(zaSizeof(vectors), 72);
    EXPECT_EQ(zaAlign(vectors), 8);
    slFree(vectors);
    struct Case {
        int type, size, align;
    };
    // Strings, instances, lists and the other reference types take four bytes each, whatever the
    // width of a native pointer.
    for (Case c : {Case{AT_INT, 4, 4}, Case{AT_DOUBLE, 8, 8}, Case{AT_STRING, 4, 4}, Case{AT_INSTANCE, 4, 4},
                   Case{AT_POINTER, 4, 4}, Case{AT_VECTOR, 24, 8}, Case{AT_MATRIX, 72, 8},
                   Case{AT_LIST, 4, 4}, Case{AT_DATA, 4, 4}, Case{AT_HASH, 4, 4}}) {
        EXPECT_EQ(zaSizeofAtomic(c.type), c.size) << c.type;
        EXPECT_EQ(zaAlignAtomic(c.type), c.align) << c.type;
    }
    // Types without an atomic size or alignment yield 0 and a message instead of stopping. Both
    // calls write to the same capture, so the comparison below also fixes the order of the two
    // messages.
    langtest::MessageCapture capture;
    EXPECT_EQ(zaSizeofAtomic(AT_ARRAY), 0);
    EXPECT_EQ(zaAlignAtomic(13), 0);
    EXPECT_EQ(
        langtest::captured(),
        "INTERNAL ERROR: zaSizeof: no atomic size for AT_ARRAY\nINTERNAL ERROR: zaAlign: unknown type 13\n");
}

TEST_F(ObjectLayout, FrameOfKeywordsThenCallerAndLocals) {
    zaObject *root = makeClass("Root");
    // The frame starts with the keywords in order: a takes bytes 0 to 3, b moves up to 8 for its
    // alignment and takes 24 bytes, so the caller variable follows at 32.
    zaMethod *method = makeMethod(root, "go", {{"with-a", "a", AT_INT}, {"with-b", "b", AT_VECTOR}});
    EXPECT_EQ(zaKeywordAt(method, 0)->var->offset, 0);
    EXPECT_EQ(zaKeywordAt(method, 1)->var->offset, 8);
    EXPECT_EQ(method->callerVar->offset, 32);
    zaMethodAddVar(zaNewZaVar("x", zaNewZaVarType(AT_DOUBLE, 1, 0, nullptr)), method);
    // The caller slot ends at 36, and the double moves up to the next multiple of 8.
    EXPECT_EQ(zaFindLocal("x", method)->offset, 40);
    EXPECT_EQ(zaMethodAlignStack(method), 48);
    // A second local or keyword variable called caller is refused.
    zaVar *again = zaNewZaVar("caller", zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr));
    // A refused variable is not taken over by the method, so the test still owns it and has to
    // free it.
    EXPECT_EQ(zaMethodAddVar(again, method), nullptr);
    zaFreeZaVar(again);
}

class ObjectLookup : public LangTest {};

TEST_F(ObjectLookup, ClassNamesAndAliases) {
    // The third argument is an alias, and the class can be found under it just as under its full
    // name.
    zaObject *a = zaNewObject(engine, "Alpha", "A", nullptr, 2.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zaFindObject(engine->objects, "A"), a);
    // Names and aliases share one table, so a new class may take neither the name nor the alias of
    // an existing one.
    EXPECT_EQ(zaNewObject(engine, "Alpha", nullptr, nullptr, 1.0f), nullptr);
    EXPECT_EQ(zaNewObject(engine, "A", nullptr, nullptr, 1.0f), nullptr);
    zaObject *b = zaNewObject(engine, "Beta", "A", a, 1.0f);  // alias taken: silently not registered
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(zaFindObject(engine->objects, "A"), a);
    // The first argument is the class being asked about and the second its possible ancestor;
    // swapping them changes the answer.
    EXPECT_TRUE(zaIsSubclassOf(b, a));
    EXPECT_FALSE(zaIsSubclassOf(a, b));
}

TEST_F(ObjectLookup, MethodFoundInAncestorReturnsThatLevel) {
    zaObject *a = makeClass("A");
    zaObject *b = makeClass("B", a);
    zaMethod *goA = makeMethod(a, "go");
    zaMethod *goB = makeMethod(b, "go", {{"with", "x", AT_INT}});
    zaInstance *instance = zaMakeNewInstance(b, nullptr);
    ASSERT_NE(instance, nullptr);
    // level goes in as the instance of the class where the search starts and comes back as the
    // level whose class holds the method. It is reset before each search because the previous one
    // may have moved it.
    zaInstance *level = instance;
    // The argument count is part of the match. B's "go" takes one keyword, so a search for zero
    // passes over it and continues in A.
    EXPECT_EQ(zaFindInstanceMethod(b, "go", 0, &level), goA);
    EXPECT_EQ(level, instance->superInstance);
    level = instance;
    EXPECT_EQ(zaFindInstanceMethod(b, "go", 1, &level), goB);
    EXPECT_EQ(level, instance);
    // The same search confined to B finds nothing, as only A has a "go" without arguments.
    EXPECT_EQ(zaFindInstanceMethodNoSuper(b, "go", 0), nullptr);
    // Both methods fit the range 0 to 2, and the one in the nearer class wins. A null level is
    // allowed when the caller does not need to know where the method was found.
    EXPECT_EQ(zaFindInstanceMethodWithArgRange(b, "go", 0, 2, nullptr), goB);
    dispose(instance);
}

TEST_F(ObjectLookup, VariableHidesAncestorMethodOfSameName) {
    zaObject *a = makeClass("A");
    makeMethod(a, "speed");
    zaObject *b = makeClass("B", a);
    addVar(b, "speed", AT_DOUBLE);
    // The search stops at B's variable instead of climbing on to A, so the name is hidden
    // altogether rather than skipped for being the wrong kind.
    EXPECT_EQ(zaFindInstanceMethod(b, "speed", 0, nullptr), nullptr);
    EXPECT_NE(zaFindInstanceMethod(a, "speed", 0, nullptr), nullptr);
    EXPECT_EQ(zaObjectLookup(b, "speed", SYM_METHODS), nullptr);
    // B's own table already has the name as a variable, so storing a method under it is refused
    // with -1.
    EXPECT_EQ(zaStoreInstanceMethod(b, "speed", nullptr), -1);
}

TEST_F(ObjectLookup, UnusedVariableWarningsAndNoVariablesFlag) {
    zaObject *a = makeClass("A");
    addVar(a, "idle", AT_INT);
    addVar(a, "shadowed", AT_INT);
    zaMethod *quiet = makeMethod(a, "quiet", {{"with", "unusedKey", AT_INT}});
    zaMethod *busy = makeMethod(a, "busy", {{"with", "n", AT_INT}});
    // One local that earns two warnings: it has the name of a class variable, and nothing reads
    // it.
    zaMethodAddVar(zaNewZaVar("shadowed", zaNewZaVarType(AT_INT, 1, 0, nullptr)), busy);
    // Gives busy a body that reads its keyword, while quiet is left without code. This is the
    // difference behind the noVariables checks at the end.
    zaExp *load = zaNewLoadExp(busy, a, "n", file, 1);
    ASSERT_NE(load, nullptr);
    setCode(busy, {load});
    langtest::MessageCapture capture;
    zaUnusedInstanceVarWarning(a);
    const std::string &text = langtest::captured();
    EXPECT_NE(text.find("warning: unused class variable \"idle\" in class A\n"), std::string::npos);
    EXPECT_NE(text.find("warning: unused keyword \"unusedKey\" in method quiet of class A\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("warning: local variable \"shadowed\" in method busy of class A shadows instance variable "
                  "of same name\n"),
        std::string::npos);
    EXPECT_NE(text.find("warning: unused local variable \"shadowed\" in method busy of class A\n"),
              std::string::npos);
    // Nothing uses caller or self here either, but they are implicit, so warning about them would
    // only be noise.
    EXPECT_EQ(text.find("\"caller\""), std::string::npos);
    EXPECT_EQ(text.find("\"self\""), std::string::npos);
    // quiet does declare a keyword, so the flag depends on whether variables are used and not on
    // whether there are any.
    EXPECT_TRUE(quiet->noVariables);
    EXPECT_FALSE(busy->noVariables);
}

class ExpressionBuild : public LangTest {};

TEST_F(ExpressionBuild, ParseTimeChecks) {
    zaObject *a = makeClass("A");
    addVar(a, "x", AT_DOUBLE);
    addVar(a, "values", AT_ARRAY, AT_INT, 5);
    zaMethod *method = makeMethod(a, "go");
    // The local is an int and the class variable of the same name a double, so the type of the
    // built load shows which of the two was chosen.
    zaMethodAddVar(zaNewZaVar("x", zaNewZaVarType(AT_INT, 1, 0, nullptr)), method);

    zaExp *local = zaNewLoadExp(method, a, "x", file, 1);
    ASSERT_NE(local, nullptr);
    // The node only wraps the payload; which variable was resolved, and where it lives, is
    // recorded in the load record it points to.
    auto *load = static_cast<zaLoadExp *>(local->values.pointerValue);
    EXPECT_EQ(load->local, 1);  // the local shadows the instance variable
    EXPECT_EQ(load->type, AT_INT);
    zaFreeExp(local);

    langtest::MessageCapture capture;
    EXPECT_EQ(zaNewAssignExp(method, a, "nothing", 0, nullptr, file, 1), nullptr);
    EXPECT_NE(langtest::captured().find("Unable to locate variable \"nothing\" for object \"A\""),
              std::string::npos);
    // The captured text outlives each check, so it is cleared to keep the next search from
    // matching an older message.
    langtest::captured().clear();
    // The local int is found first here too, and it is not an array, so null comes back before any
    // index is looked at.
    EXPECT_EQ(zaNewArrayIndexExp(method, a, "x", nullptr, file, 1), nullptr);
    EXPECT_NE(langtest::captured().find("Variable \"x\" is not an array"), std::string::npos);
    zaExp *element = zaNewArrayIndexExp(method, a, "values", integer(2), file, 1);
    ASSERT_NE(element, nullptr);
    auto *array = static_cast<zaArrayIndexExp *>(element->values.pointerValue);
    // The limit is the declared count and the step is the size of one int. Both are fixed when the
    // expression is built, so evaluation need not look up the variable again.
    EXPECT_EQ(array->maxIndex, 5);
    EXPECT_EQ(array->typeSize, 4);
    EXPECT_EQ(array->local, 0);
    zaFreeExp(element);

    langtest::captured().clear();
    zaExp *target = self();
    EXPECT_EQ(zaNewMethodCall(a, target, "init", nullptr), nullptr);
    zaFreeExp(target);  // a refused call leaves its parts to the parser
    EXPECT_NE(langtest::captured().find("Method 'init' may not be called manually"), std::string::npos);
    // Unlike "init", "initialize" may be called by hand, and a call is built even with no target.
    zaMethodExp *initialize = zaNewMethodCall(a, nullptr, "initialize", nullptr);
    ASSERT_NE(initialize, nullptr);
    // The payload is wrapped in a node first because zaFreeExp works on nodes and releases the
    // payload through them.
    zaFreeExp(zaNewExp(initialize, ET_METHOD, file, 1));
}

TEST_F(ExpressionBuild, InternalFunctionArgumentCount) {
    zaNamespace *space = zaNewNamespace(16);
    // A lambda without captures converts to the plain function pointer that is expected.
    auto function = [](zaEval *, zaEval *, zaInstance *) { return 1; };
    // The types are a return type followed by the argument types, ended by 0. Three AT_INT entries
    // therefore declare two arguments, which is the "expected 2" in the message.
    ASSERT_EQ(zaNewZamoCall(space, "pair", function, AT_INT, AT_INT, AT_INT, 0), 0);
    zaSymbol *symbol = zaNsLookup(space, "pair");
    ASSERT_NE(symbol, nullptr);
    slList *arguments = nullptr;
    for (int i = 0; i < 3; i++) arguments = slListAppend(arguments, integer(i));
    langtest::MessageCapture capture;
    EXPECT_EQ(zaNewCCallExp(engine, symbol, arguments, file, 1), nullptr);
    EXPECT_NE(langtest::captured().find(
                  "invalid number of arguments to internal method \"pair\": expected 2, got 3"),
              std::string::npos);
    slListFree(arguments);
    zaFreeNamespaceWithFunction(space, zaFreeCCall);
}

TEST_F(ExpressionBuild, SharedDuplicateSubtreesFreedOnce) {
    // x{i} += 1 builds ET_LIST_INDEX_ASSIGN(dup list, dup index, x{i} + 1).
    zaObject *a = makeClass("A");
    addVar(a, "x", AT_LIST);
    // Without a method there are no locals to search, so the name resolves among the class
    // variables.
    zaExp *list = zaNewLoadExp(nullptr, a, "x", file, 1);
    zaExp *index = integer(0);
    zaExp *read = zaNewListIndexExp(list, index, file, 1);
    zaExp *sum = zaNewBinaryExp(1, read, integer(1), file, 1);
    // The read inside sum owns list and index. The assignment needs both again, so it gets
    // duplicate nodes that refer to them without owning them; using the originals in both places
    // would free them twice.
    zaExp *assign = zaNewListIndexAssignExp(zaNewDuplicateExp(list, file, 1),
                                            zaNewDuplicateExp(index, file, 1), sum, file, 1);
    zaFreeExp(assign);  // the sanitizer build catches a second free of list or index
    SUCCEED();
}

class InstanceLinks : public LangTest {};

TEST_F(InstanceLinks, CollisionHandlersObserversAndDependencies) {
    zaObject *a = makeClass("A");
    zaObject *b = makeClass("B");
    zaMethod *hit = makeMethod(a, "hit", {{"with", "other", AT_INSTANCE}});
    zaMethod *bad = makeMethod(a, "bad", {{"with", "n", AT_INT}});
    zaMethod *three = makeMethod(a, "three", {{"a", "x", AT_INT}, {"b", "y", AT_INT}, {"c", "z", AT_INT}});
    (void)three;
    langtest::MessageCapture capture;
    // The result is 1 for a new handler, 0 for a pair already registered and -1 for a method that
    // cannot serve, here because its keyword is an int and not an instance.
    EXPECT_EQ(zaAddCollisionHandler(a, b, hit), 1);
    EXPECT_EQ(zaAddCollisionHandler(a, b, hit), 0);
    EXPECT_EQ(a->collisionHandlerCount, 1);
    EXPECT_EQ(zaAddCollisionHandler(a, a, bad), -1);
    EXPECT_EQ(langtest::captured(), "Argument to collision handler must be of type object.\n");
    // The values 1 to 9 stand in for nine distinct classes. They are not valid addresses, so this
    // works only as long as adding a handler compares them and never reads through them. With the
    // first one that makes ten handlers in room for 16.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(zaAddCollisionHandler(a, reinterpret_cast<zaObject *>(i + 1), hit), 1);
    EXPECT_EQ(a->collisionHandlerCapacity, 16);

    zaInstance *x = zaMakeNewInstance(a, nullptr);
    zaInstance *y = zaMakeNewInstance(b, nullptr);
    langtest::captured().clear();
    // y is the instance being watched and x the one whose method is to be called, which is why the
    // error names class A. A method with three keywords cannot take a notification and counts as
    // not found.
    EXPECT_EQ(zaAddObserver(y, x, "moved", "three"), -1);
    EXPECT_EQ(langtest::captured(), "error adding observer: could not locate method \"three\" for class A\n");
    EXPECT_EQ(zaAddObserver(y, x, "moved", "hit"), 0);
    // The same observer and method under another message name make a second entry, so removing
    // "moved" below leaves "turned" in place.
    EXPECT_EQ(zaAddObserver(y, x, "turned", "hit"), 0);
    EXPECT_EQ(slCountList(zaRare(y).observers), 2);
    zaRemoveObserver(y, x, "moved");
    EXPECT_EQ(slCountList(zaRare(y).observers), 1);
    EXPECT_EQ(zaAddDependency(x, y), 1);
    // Adding a dependency again also reports success but stores nothing new, and the link is kept
    // on both sides so that either end can undo it.
    EXPECT_EQ(zaAddDependency(x, y), 1);
    EXPECT_EQ(slCountList(zaRare(x).dependencies), 1);
    EXPECT_EQ(slCountList(zaRare(y).dependents), 1);
    EXPECT_EQ(zaAddDependency(x, nullptr), 0);
    // Freeing y with protection off leaves nothing in x that names it.
    dispose(y);
    EXPECT_EQ(zaRare(x).dependencies, nullptr);
    // The "turned" observer was still registered when y went, so freeing the watched instance has
    // to clear the observer's side as well.
    EXPECT_EQ(zaRare(x).observedInstances, nullptr);
    dispose(x);
}

TEST_F(InstanceLinks, PlainStorageCopiesKeepReferenceSlots) {
    zaObject *root = makeClass("Root");
    zaObject *genome = makeClass("Genome", root);
    zaVar *weight = addVar(genome, "weight", AT_DOUBLE);
    zaVar *name = addVar(genome, "name", AT_STRING);
    zaVar *count = addVar(genome, "count", AT_INT);
    zaInstance *a = zaMakeNewInstance(genome, nullptr);
    zaInstance *b = zaMakeNewInstance(genome, nullptr);
    // The text is a literal, so it is marked as borrowed: the value does not own it and must not
    // free it.
    zaEval text = langtest::referenceEval(AT_STRING, const_cast<char *>("mine"), 1);
    zaEval number = zaDoubleEval(2.5);
    zaEval n = zaIntEval(7);
    ASSERT_EQ(zaSetVariable(a->variableStorage + name->offset, AT_STRING, &text, a), 1);
    ASSERT_EQ(zaSetVariable(a->variableStorage + weight->offset, AT_DOUBLE, &number, a), 1);
    ASSERT_EQ(zaSetVariable(a->variableStorage + count->offset, AT_INT, &n, a), 1);
    text.values.stringValue = const_cast<char *>("theirs");
    ASSERT_EQ(zaSetVariable(b->variableStorage + name->offset, AT_STRING, &text, b), 1);
    // The destination comes before the source, and the range spans the whole storage, inherited
    // part included. Only plain values such as the double and the int are carried over; copying a
    // reference slot byte by byte would leave two owners of one reference.
    zaCopyPlainStorage(genome, b->variableStorage, a->variableStorage, 0, genome->dataSize);
    zaEval value;
    ASSERT_EQ(zaLoadVariable(b->variableStorage + weight->offset, AT_DOUBLE, &value, b), 1);
    EXPECT_EQ(value.values.doubleValue, 2.5);
    ASSERT_EQ(zaLoadVariable(b->variableStorage + count->offset, AT_INT, &value, b), 1);
    EXPECT_EQ(value.values.intValue, 7);
    ASSERT_EQ(zaLoadVariable(b->variableStorage + name->offset, AT_STRING, &value, b), 1);
    EXPECT_STREQ(value.values.stringValue, "theirs");  // the reference slot kept its own value
    // Loading a string takes a reference to it, which has to be given back. The numbers loaded
    // before need nothing of the kind.
    zaUnretainEval(&value);
    // self and super (inherited or reference slots) are untouched too.
    ASSERT_EQ(zaLoadVariable(b->variableStorage + offsetOf(genome, "super"), AT_INSTANCE, &value, b), 1);
    // Had the slot been copied, b's super would now name a's parent level.
    EXPECT_EQ(static_cast<zaInstance *>(value.values.instanceValue), b->superInstance);
    dispose(a);
    dispose(b);
}

class FreedInstances : public LangTest {
protected:
    // Marks an instance released without running destroy.
    static void markReleased(zaInstance *instance) {
        // Each level of the hierarchy is a record with a status of its own, so marking only the
        // most derived one would leave its parents active.
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
    }
};

// With protection on only the handle of a freed instance stays: it reads as a
// released instance of its class with nothing in it, distinct from any other,
// and only the newest kFreedInstancesKept handles are kept.
TEST_F(FreedInstances, ProtectionKeepsABoundedNumberOfHandlesAndNoRecords) {
    zaObject *base = makeClass("Base");
    zaObject *thing = makeClass("Thing", base);
    int liveBefore = slHandleLiveCount();
    std::vector<zaInstanceRef> freed;
    // Frees five more than are kept, so entries 0 to 4 lose their handle and entry 5 is the oldest
    // survivor.
    for (size_t i = 0; i < kFreedInstancesKept + 5; i++) {
        zaInstance *instance = zaMakeNewInstance(thing, nullptr);
        ASSERT_NE(instance, nullptr);
        // The reference holds a handle and not an address, so it can still be asked about the
        // instance after the free.
        freed.emplace_back(instance);
        markReleased(instance);
        zaFreeInstance(instance);
    }
    // The kept handles and the one record they all name.
    EXPECT_EQ(slHandleLiveCount(), liveBefore + static_cast<int>(kFreedInstancesKept) + 1);
    zaInstance *newest = freed.back();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->status, IS_RELEASED);
    EXPECT_EQ(newest->object, thing);
    EXPECT_EQ(newest->variableStorage, nullptr);
    // The handles differ although they lead to the same record, so two freed instances do not
    // compare as equal.
    EXPECT_NE(freed.back().handle, freed[freed.size() - 2].handle);
    EXPECT_EQ(freed[0].get(), nullptr);  // let go: reads as no instance
    EXPECT_EQ(freed[5].get(), newest);
    zaFreeInstance(newest);  // the shared record is never freed as an instance
    EXPECT_EQ(freed.back()->object, thing);
}

// An instance that never joined the instance table is freed by the sweep
// after its release, not kept until the engine ends.
TEST_F(FreedInstances, ReleasedInstanceOutsideTheTableIsFreedBySweep) {
    zaObject *thing = makeClass("Thing");
    setCode(makeMethod(thing, "destroy"), {});
    // With protection on, the handle would still lead to the shared released record after the
    // sweep, and the final null check could not hold.
    engine->freedInstanceProtection = 0;
    zaInstanceRef kept = zaMakeNewInstance(thing, nullptr);
    ASSERT_NE(kept.get(), nullptr);
    zaReleaseInstance(kept);
    EXPECT_NE(kept.get(), nullptr);  // released, still readable until the sweep
    zaFreeReleasedInstances(engine);
    EXPECT_EQ(kept.get(), nullptr);
    zaFreeReleasedInstances(engine);  // nothing left pending: harmless
}

// A caller may supply the most derived record (as an archive reader can):
// the parent levels and the variables then live in an allocation of their
// own, which freeing the hierarchy gives back while the record stays the
// caller's. Run under the sanitizers, a leak or a double free shows here.
TEST_F(FreedInstances, SuppliedRecordKeepsItsOwnLevelsAndVariables) {
    // Three levels with a string at the top and at the bottom, so that freeing has to release
    // references in the inherited part as well as in the leaf's own.
    zaObject *top = makeClass("Top");
    addVar(top, "topName", AT_STRING);
    zaObject *leaf = makeClass("Leaf", makeClass("Mid", top));
    addVar(leaf, "leafName", AT_STRING);
    int liveBefore = slHandleLiveCount();
    auto *record = static_cast<zaInstance *>(slMalloc(sizeof(zaInstance)));
    ASSERT_EQ(zaMakeNewInstance(leaf, record), record);
    ASSERT_NE(record->superInstance, nullptr);
    ASSERT_NE(record->superInstance->superInstance, nullptr);
    EXPECT_EQ(record->superInstance->superInstance->object, top);
    // One handle for each of the three levels, the supplied record included.
    EXPECT_EQ(slHandleLiveCount(), liveBefore + 3);
    zaEval text;
    text.type = AT_STRING;
    text.borrowed = 1;
    text.values.stringValue = const_cast<char *>("owned by the variable");
    for (const char *name : {"topName", "leafName"}) {
        // The lookup from leaf also finds topName. All levels share one storage block, so both
        // offsets can be applied to the record's own pointer.
        auto *var = static_cast<zaVar *>(zaObjectLookup(leaf, name, SYM_VARIABLE)->data);
        ASSERT_EQ(zaSetVariable(record->variableStorage + var->offset, AT_STRING, &text, record), 1);
    }
    // Keeps a reference to the Mid level to show below that its handle went stale together with
    // the parents' allocation.
    zaInstanceRef middle = record->superInstance;
    markReleased(record);
    zaFreeInstanceHierarchy(record, 1);
    EXPECT_EQ(middle.get(), nullptr);
    EXPECT_EQ(record->variableStorage, nullptr);
    // Two of the three handles are gone with the parent levels; the record's remains until it is
    // freed separately below.
    EXPECT_EQ(slHandleLiveCount(), liveBefore + 1);  // the record's own handle
    zaFreeInstanceRecord(record);
    EXPECT_EQ(slHandleLiveCount(), liveBefore);
}

// The most derived record of a birth lives in the slot of its handle's index,
// so the next birth after a free (protection off) takes the same slot. A
// reference to the freed instance must go stale all the same, never read the
// newcomer; the parent levels and variables, in their own allocation, are
// given back with it (a leak or a double free shows under the sanitizers).
TEST_F(FreedInstances, AReferenceToAFreedPlacedInstanceNeverReadsTheNextOneInItsSlot) {
    zaObject *base = makeClass("Base");
    addVar(base, "name", AT_STRING);
    zaObject *thing = makeClass("Thing", base);
    // With protection on, the handle of the freed instance would be kept and its index would not
    // be free for the next birth.
    engine->freedInstanceProtection = 0;
    int liveBefore = slHandleLiveCount();
    zaInstance *first = zaMakeNewInstance(thing, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(slIsPlacedRecord(first));
    // One reference for the placed record and one for its parent level, because the two live in
    // different allocations and both must go stale.
    zaInstanceRef old = first;
    zaInstanceRef oldParent = first->superInstance;
    EXPECT_EQ(old.get(), first);
    EXPECT_EQ(oldParent.get(), first->superInstance);
    markReleased(first);
    zaFreeInstance(first);
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_EQ(slHandleLiveCount(), liveBefore);
    zaInstance *second = zaMakeNewInstance(thing, nullptr);
    ASSERT_EQ(second, first);  // the same index, so the same slot
    // The address is the same but the handle is not, so a handle carries more than the index of
    // its slot. That difference is what makes the old reference read as null.
    EXPECT_NE(zaInstanceRef(second).handle, old.handle);
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_EQ(oldParent.get(), nullptr);
    EXPECT_EQ(zaInstanceRef(second).get(), second);
    EXPECT_EQ(second->status, IS_ACTIVE);
    // Checks that the links between the new levels were set afresh in the reused slot.
    EXPECT_EQ(second->superInstance->subInstance, second);
    markReleased(second);
    zaFreeInstance(second);
    EXPECT_EQ(slHandleLiveCount(), liveBefore);
}

#if defined(__SANITIZE_ADDRESS__)
// A freed placed record is poisoned: a stray read of it through a raw
// pointer is caught as a heap record's would be.
TEST_F(FreedInstances, AReadOfAFreedPlacedRecordIsCaughtByTheAddressSanitizer) {
    zaObject *thing = makeClass("Thing");
    engine->freedInstanceProtection = 0;
    zaInstance *instance = zaMakeNewInstance(thing, nullptr);
    // Makes sure the record really sits in a slot; one from the heap would be reported with a
    // different message from the one expected below.
    ASSERT_TRUE(slIsPlacedRecord(instance));
    markReleased(instance);
    zaFreeInstance(instance);
    // The statement runs in a child process, so the abort does not end the test program. The
    // volatile variable keeps the compiler from dropping a read whose result is not used.
    EXPECT_DEATH(
        {
            volatile unsigned char status = instance->status;
            (void)status;
        },
        "use-after-poison");
}
#endif
