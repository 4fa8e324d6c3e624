// Engines loaded from simulation texts, for the archive tests: the classes
// come from the text, the controller from its init, and helpers read and
// write variables by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/evaluation.h"
#include "lang/object.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"

namespace archivetest {

// A simulation text: the Controller line naming Main, a root class Root that
// answers archive, dearchive and destroy, then `classes`.
inline std::string simulation(const char *classes) {
    return std::string(
               "@define UNUSED 0.\nController Main.\n"
               "NULL : Root {\n+ to archive: return 1.\n+ to dearchive: return 1.\n+ to destroy:\n}\n") +
           classes;
}

// Runs a shell command; answers what it wrote to standard output, and its
// exit status in *status.
inline std::string commandOutput(const std::string &command, int *status) {
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    *status = pipe ? pclose(pipe) : -1;
    return output;
}

// Owns the engines a test makes.
class ArchiveTest : public ::testing::Test {
protected:
    void TearDown() override {
        orvextest::MessageCapture quiet;
        for (oxEngine *engine : engines) oxFreeZaEngine(engine);
    }

    // A new engine with the simulation's classes; with `start`, its
    // controller made and initialised as a fresh run does.
    oxEngine *load(const std::string &source, bool start = true) {
        oxEngine *engine = oxNewZaEngine();
        engines.push_back(engine);
        std::string messages;
        orvextest::MessageCapture capture(messages);
        int loaded = start ? oxLoadSimulation(engine, source.c_str(), "archive_test.tz")
                           : oxLoadFiles(engine, source.c_str(), "archive_test.tz");
        EXPECT_EQ(loaded, 1) << messages;
        return engine;
    }

    static zaVar *variable(zaInstance *level, const char *name) {
        zaSymbol *symbol = zaObjectLookup(level->object, name, SYM_VARIABLE);
        return symbol ? static_cast<zaVar *>(symbol->data) : nullptr;
    }

    static unsigned char *address(zaInstance *level, const char *name) {
        zaVar *var = variable(level, name);
        EXPECT_NE(var, nullptr) << name;
        return var ? level->variableStorage + var->offset : nullptr;
    }

    // A number variable's value; 0 (after the failed expectation) when the
    // level has no such variable.
    template <typename T>
    static T numberOf(zaInstance *level, const char *name) {
        T value{};
        if (const unsigned char *storage = address(level, name)) std::memcpy(&value, storage, sizeof value);
        return value;
    }
    static double doubleOf(zaInstance *level, const char *name) { return numberOf<double>(level, name); }
    static int intOf(zaInstance *level, const char *name) { return numberOf<int>(level, name); }

    static zaInstance *objectOf(zaInstance *level, const char *name) {
        zaEval value;
        zaLoadVariable(address(level, name), AT_INSTANCE, &value, level);
        return value.values.instanceValue;
    }

    static std::string stringOf(zaInstance *level, const char *name) {
        zaEval value;
        zaLoadVariable(address(level, name), AT_STRING, &value, level);
        std::string text = value.values.stringValue;
        zaUnretainEval(&value);
        return text;
    }

    static void set(zaInstance *level, const char *name, zaEval value) {
        zaVar *var = variable(level, name);
        ASSERT_NE(var, nullptr) << name;
        ASSERT_EQ(zaSetVariable(level->variableStorage + var->offset, var->varType->type, &value, level), 1);
    }

    // The first instance of the engine's table whose class is `name`.
    static zaInstance *first(oxEngine *engine, const char *name) {
        for (int i = 0; const oxInstanceEntry *entry = oxInstanceAt(engine, i); i++)
            if (!std::strcmp(entry->instance->object->name, name)) return entry->instance;
        return nullptr;
    }

    static void call(zaInstance *instance, const char *method) {
        zaEval result;
        EXPECT_EQ(zaCallMethodByName(instance, method, &result), 1) << method;
        zaUnretainEval(&result);
    }

    std::vector<oxEngine *> engines;
};

// A fresh directory under the system's temporary folder, removed with its
// files at the end.
struct TemporaryDirectory {
    std::string path;
    TemporaryDirectory() {
        char pattern[] = "/tmp/orvex-archive-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryDirectory() {
        std::string command = "rm -rf '" + path + "'";
        (void)std::system(command.c_str());
    }
    std::string file(const char *name) const { return path + "/" + name; }
};

// Whether xmllint (libxml2-utils) finds the text well-formed; the text is
// written to a file of the directory. Fails the test when xmllint is missing.
inline bool wellFormed(const TemporaryDirectory &directory, const std::string &text) {
    std::string path = directory.file("lint.xml");
    FILE *file = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    EXPECT_EQ(std::system("command -v xmllint >/dev/null"), 0) << "xmllint (libxml2-utils) is needed";
    std::string command = "xmllint --noout --nonet '" + path + "' 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace archivetest
