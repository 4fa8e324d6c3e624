// Shared helpers of the language unit tests: a captured message channel and
// a fresh engine with small builders for classes, variables and methods.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/list.h"

namespace langtest {

// Value records for tests: a reference-holding type (list, hash, data,
// pointer, string text) and an instance.
inline zaEval referenceEval(unsigned char type, void *pointer, unsigned char borrowed = 0) {
    zaEval value = zaNullEval();
    value.type = type;
    value.borrowed = borrowed;
    if (type == AT_POINTER)
        value.values.handleValue = slHandleOf(SK_POINTER, pointer);
    else
        value.values.stringValue = static_cast<char *>(pointer);  // every reference member shares it
    return value;
}

inline zaEval instanceEval(zaInstance *instance) {
    zaEval value = zaNullEval();
    value.type = AT_INSTANCE;
    value.values.instanceValue = instance;
    return value;
}

inline std::string &captured() {
    static std::string text;
    return text;
}

// Captures into captured(), which keeps the text after the capture ends.
struct MessageCapture : orvextest::MessageCapture {
    MessageCapture() : orvextest::MessageCapture(captured()) {}
};

class LangTest : public ::testing::Test {
protected:
    oxEngine *engine = nullptr;
    const char *file = "test.tz";

    void SetUp() override { engine = oxNewZaEngine(); }
    void TearDown() override { oxFreeZaEngine(engine); }

    // Releases and frees an instance made by a test.
    void dispose(zaInstance *instance) {
        if (!instance) return;
        engine->freedInstanceProtection = 0;
        if (instance->status == IS_ACTIVE) {
            for (zaInstance *level = instance; level; level = level->superInstance)
                level->status = IS_RELEASED;
        }
        zaFreeInstance(instance);
        engine->freedInstanceProtection = 1;
    }

    zaObject *makeClass(const char *name, zaObject *parent = nullptr) {
        return zaNewObject(engine, name, nullptr, parent, 1.0f);
    }

    static zaVar *addVar(zaObject *object, const char *name, unsigned char type, unsigned char arrayType = 1,
                         int count = 0) {
        zaVar *var = zaNewZaVar(name, zaNewZaVarType(type, arrayType, count, nullptr));
        EXPECT_NE(zaNewInstanceVar(var, object), nullptr);
        return var;
    }

    // A method with the given (keyword, variable, type) triples and the
    // implicit "caller" local, stored in the class.
    struct Keyword {
        const char *keyword;
        const char *variable;
        unsigned char type;
    };
    zaMethod *makeMethod(zaObject *object, const char *name, std::vector<Keyword> keywords = {}) {
        slList *list = nullptr;
        for (const Keyword &k : keywords)
            list = slListAppend(
                list,
                zaNewKeywordEntry(k.keyword, zaNewZaVar(k.variable, zaNewZaVarType(k.type, 1, 0, nullptr))));
        slArray *array = list ? slListToArray(list) : nullptr;
        slListFree(list);
        zaMethod *method = zaNewMethod(name, array, file, 7);
        zaMethodAddVar(zaNewZaVar("caller", zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr)), method);
        EXPECT_EQ(zaStoreInstanceMethod(object, name, method), 0);
        return method;
    }

    static void setCode(zaMethod *method, std::vector<zaExp *> statements) {
        slArray *code = slNewArray(static_cast<int>(statements.size()), 0);
        for (size_t i = 0; i < statements.size(); i++) code->data[i] = statements[i];
        method->code = code;
        zaMethodAlignStack(method);
    }

    zaExp *integer(int value) { return zaNewIntExp(value, file, 1); }

    // A call node `target name k1 e1 k2 e2 ...`.
    zaExp *call(zaObject *object, zaExp *target, const char *name,
                std::vector<std::pair<const char *, zaExp *>> arguments = {}, int line = 1) {
        slArray *array = nullptr;
        if (!arguments.empty()) {
            array = slNewArray(static_cast<int>(arguments.size()), 0);
            for (size_t i = 0; i < arguments.size(); i++)
                array->data[i] = zaNewKeyword(arguments[i].first, arguments[i].second);
        }
        zaMethodExp *payload = zaNewMethodCall(object, target, name, array);
        return payload ? zaNewExp(payload, ET_METHOD, file, line) : nullptr;
    }

    zaExp *self() { return zaNewExp(nullptr, ET_SELF, file, 1); }
};

}  // namespace langtest
