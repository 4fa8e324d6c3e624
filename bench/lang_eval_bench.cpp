// The evaluator's hot paths on trees built with the parser's constructors:
// a recursive method call (fib), a loop of keyword method calls and an
// integer arithmetic loop over local variables.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "lang/operators.h"
#include "util/list.h"

namespace {
const char *kFile = "bench.tz";

// Holds an engine with one class, to which a benchmark adds variables and methods before it makes
// the instance. Expressions evaluated from outside, such as the top call, belong to the benchmark,
// which frees them before the Program goes.
struct Program {
    oxEngine *engine = oxNewZaEngine();
    zaObject *object = zaNewObject(engine, "Bench", nullptr, nullptr, 1.0f);
    zaInstance *instance = nullptr;

    // Each level of the instance, up through its superinstances, is marked released before it is
    // freed, and the instance goes before the classes it was made from. The engine then gets a
    // new, empty namespace, so that oxFreeZaEngine does not meet the one just freed.
    ~Program() {
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
        engine->freedInstanceProtection = 0;
        zaFreeInstance(instance);
        zaFreeObjectSpace(engine->objects);
        engine->objects = zaNewNamespace(128);
        oxFreeZaEngine(engine);
    }

    // Makes a method with at most one int keyword and stores it in the class, still without code.
    // This lets a body refer to its own method, as fib needs. Without a keyword, the variable name
    // is ignored.
    zaMethod *method(const char *name, const char *keyword, const char *variable) {
        slArray *keywords = nullptr;
        if (keyword) {
            keywords = slNewArray(1, 0);
            keywords->data[0] =
                zaNewKeywordEntry(keyword, zaNewZaVar(variable, zaNewZaVarType(AT_INT, 1, 0, nullptr)));
        }
        zaMethod *m = zaNewMethod(name, keywords, kFile, 1);
        zaMethodAddVar(zaNewZaVar("caller", zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr)), m);
        zaStoreInstanceMethod(object, name, m);
        return m;
    }
    // Call this last, once all the method's variables have been added, because it ends by aligning
    // the stack that holds them.
    static void code(zaMethod *m, std::initializer_list<zaExp *> statements) {
        m->code = slNewArray(static_cast<int>(statements.size()), 0);
        int i = 0;
        for (zaExp *s : statements) m->code->data[i++] = s;
        zaMethodAlignStack(m);
    }
    // The lookup is given both the method and the class, so a name can be a local like "v" or an
    // instance variable like "total". Declare the variable first.
    zaExp *load(zaMethod *m, const char *name) { return zaNewLoadExp(m, object, name, kFile, 1); }
    static zaExp *integer(int n) { return zaNewIntExp(n, kFile, 1); }
    static zaExp *binary(int op, zaExp *a, zaExp *b) { return zaNewBinaryExp(op, a, b, kFile, 1); }
    // The target is always self, so the expression must be evaluated with an instance of this
    // class. Without a keyword the argument is ignored and no argument list is made.
    zaExp *call(const char *name, const char *keyword, zaExp *argument) {
        slArray *arguments = nullptr;
        if (keyword) {
            arguments = slNewArray(1, 0);
            arguments->data[0] = zaNewKeyword(keyword, argument);
        }
        return zaNewExp(zaNewMethodCall(object, zaNewExp(nullptr, ET_SELF, kFile, 1), name, arguments),
                        ET_METHOD, kFile, 1);
    }
};

void BM_RecursiveFib(benchmark::State &state) {
    Program p;
    zaMethod *fib = p.method("fib", "of", "n");
    // if n < 2: return n. return (self fib of n - 1) + (self fib of n - 2).
    Program::code(
        fib, {zaNewIfExp(Program::binary(16, p.load(fib, "n"), Program::integer(2)),
                         zaNewExp(p.load(fib, "n"), ET_RETURN, kFile, 1), nullptr, kFile, 1),
              zaNewExp(Program::binary(
                           1, p.call("fib", "of", Program::binary(2, p.load(fib, "n"), Program::integer(1))),
                           p.call("fib", "of", Program::binary(2, p.load(fib, "n"), Program::integer(2)))),
                       ET_RETURN, kFile, 1)});
    p.instance = zaMakeNewInstance(p.object, nullptr);
    // Each call with n of 2 or more makes two further calls, so for 20 one evaluation makes 21,891
    // calls of fib and yields 6,765.
    zaExp *top = p.call("fib", "of", Program::integer(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        zaEval result;
        zaEvalExp(top, p.instance, &result);
        benchmark::DoNotOptimize(result.values.intValue);
    }
    zaFreeExp(top);
}
BENCHMARK(BM_RecursiveFib)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_KeywordCall(benchmark::State &state) {
    Program p;
    zaVar *total = zaNewZaVar("total", zaNewZaVarType(AT_INT, 1, 0, nullptr));
    // The variable joins the class before the method body refers to it and before the instance is
    // made, so the instance has a place for it.
    zaNewInstanceVar(total, p.object);
    zaMethod *add = p.method("add", "value", "v");
    Program::code(add,
                  {zaNewAssignExp(add, p.object, "total", 0,
                                  Program::binary(1, p.load(add, "total"), p.load(add, "v")), kFile, 1)});
    p.instance = zaMakeNewInstance(p.object, nullptr);
    zaExp *oneCall = p.call("add", "value", Program::integer(1));
    // The instance is kept between iterations, so total goes up by 1 with each call.
    for (auto _ : state) {
        zaEval result;
        zaEvalExp(oneCall, p.instance, &result);
    }
    zaFreeExp(oneCall);
}
BENCHMARK(BM_KeywordCall);

void BM_ArithmeticLoop(benchmark::State &state) {
    Program p;
    zaMethod *run = p.method("run", nullptr, nullptr);
    // Both locals are added before the body is built, since the load and assign expressions name
    // them and code() then aligns the stack.
    zaMethodAddVar(zaNewZaVar("i", zaNewZaVarType(AT_INT, 1, 0, nullptr)), run);
    zaMethodAddVar(zaNewZaVar("x", zaNewZaVarType(AT_INT, 1, 0, nullptr)), run);
    const int steps = static_cast<int>(state.range(0));
    // for i = 0, i < steps, i = i + 1: x = (x + i * 3 - 1) % 1000003.
    zaExp *step = zaNewAssignExp(
        run, p.object, "x", 0,
        Program::binary(
            OP_MOD,
            Program::binary(OP_SUB,
                            Program::binary(OP_ADD, p.load(run, "x"),
                                            Program::binary(OP_MUL, p.load(run, "i"), Program::integer(3))),
                            Program::integer(1)),
            Program::integer(1000003)),
        kFile, 1);
    Program::code(
        run,
        {zaNewForExp(zaNewAssignExp(run, p.object, "i", 0, Program::integer(0), kFile, 1),
                     Program::binary(OP_LT, p.load(run, "i"), Program::integer(steps)),
                     zaNewAssignExp(run, p.object, "i", 0,
                                    Program::binary(OP_ADD, p.load(run, "i"), Program::integer(1)), kFile, 1),
                     step, kFile, 1)});
    p.instance = zaMakeNewInstance(p.object, nullptr);
    zaExp *top = p.call("run", nullptr, nullptr);
    for (auto _ : state) {
        zaEval result;
        zaEvalExp(top, p.instance, &result);
    }
    // Counts loop steps, not calls, so the rate reads as steps per second; the single method call
    // is spread over all of them.
    state.SetItemsProcessed(state.iterations() * steps);
    zaFreeExp(top);
}
BENCHMARK(BM_ArithmeticLoop)->Arg(1000);
}  // namespace
