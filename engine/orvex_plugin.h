/* The interface of orvex plugins: shared libraries that add internal
 * functions to zamo. Plain C, so a plugin may be written in C or C++; it
 * includes this header only and is linked against nothing of orvex (the
 * runner exports these functions and opens the library with global symbol
 * visibility).
 *
 * A simulation loads a plugin with the directive
 *
 *     @plugin "myplugin.so" (myPluginEntry).
 *
 * The library file is found like every file a simulation reads (the name as
 * written, then the class path). Its entry function receives the
 * internal-function namespace and registers its functions there:
 *
 *     static int scale(zaEval *arguments, zaEval *result, zaInstance *caller) {
 *         oxPluginSetDouble(result, oxPluginInt(arguments, 0) * oxPluginDouble(arguments, 1));
 *         return 1;
 *     }
 *     void myPluginEntry(zaNamespace *functions) {
 *         static const int types[] = {OX_TYPE_INT, OX_TYPE_DOUBLE};
 *         oxPluginAddFunction(functions, "scale", scale, OX_TYPE_DOUBLE, 2, types);
 *     }
 *
 * after which a script calls it as `scale 3 2.5`. Arguments arrive converted
 * to the declared types. A function answers 1, or -1 after oxPluginError. */
#ifndef ORVEX_PLUGIN_H
#define ORVEX_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zaEval zaEval;
typedef struct zaInstance zaInstance;
typedef struct zaNamespace zaNamespace;

/* Value types a plugin function may take and answer (the type codes of
 * zamo's values). */
enum { OX_TYPE_NULL = 1, OX_TYPE_INT = 2, OX_TYPE_DOUBLE = 3, OX_TYPE_STRING = 4, OX_TYPE_VECTOR = 7 };

/* Most arguments a plugin function may declare. */
#define OX_PLUGIN_MAX_ARGUMENTS 16

typedef int (*oxPluginFunction)(zaEval *arguments, zaEval *result, zaInstance *caller);
/* The entry function named in the @plugin directive. */
typedef void (*oxPluginEntry)(zaNamespace *functions);

/* Registers `function` under `name`, taking argumentCount arguments of the
 * given types (OX_TYPE_INT ... OX_TYPE_VECTOR, not OX_TYPE_NULL) and
 * answering returnType (OX_TYPE_NULL for no value). Answers 0, or -1 after a
 * message when the name is taken or a type or the count is not allowed. */
int oxPluginAddFunction(zaNamespace *functions, const char *name, oxPluginFunction function, int returnType,
                        int argumentCount, const int *argumentTypes);

/* Argument `index` (from 0) as its declared type. A string stays the
 * runner's and lives until the function returns. */
int oxPluginInt(const zaEval *arguments, int index);
double oxPluginDouble(const zaEval *arguments, int index);
const char *oxPluginString(const zaEval *arguments, int index);
void oxPluginVector(const zaEval *arguments, int index, double vector[3]);

/* The result, of the declared return type. The text is copied. */
void oxPluginSetInt(zaEval *result, int value);
void oxPluginSetDouble(zaEval *result, double value);
void oxPluginSetString(zaEval *result, const char *text);
void oxPluginSetVector(zaEval *result, const double vector[3]);

/* Reports an evaluation error of the calling script ("Simulation Error")
 * with the message; the function then answers -1. */
void oxPluginError(zaInstance *caller, const char *message);

/* The path of a file found like the simulation's own files, or null; free it
 * with oxPluginFree. */
char *oxPluginFindFile(zaInstance *caller, const char *name);
void oxPluginFree(void *block);

#ifdef __cplusplus
}
#endif

#endif
