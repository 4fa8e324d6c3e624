// XML archives of instances and whole simulations.
//
// Three documents share one element vocabulary: the instance archive (one
// instance and the instances it depends on, with observers and
// dependencies), the data archive (the same without them, for plain copies of
// data) and the simulation archive (every instance of the engine, the
// controller named by its index). References between instances are written
// as archive indices: the instances of the engine's table are numbered in
// table order, each level of an instance taking the next number.
//
// Writing builds the whole document in memory; files are written through a
// replacement file renamed over the target, so an interrupted save leaves the
// previous archive as it was. Doubles are written as the shortest decimal text
// that reads back to the same bits (at most 17 significant digits, in the %g
// style), so an archived run continues exactly; texts with fewer digits, as
// older archives hold, read the same way.
//
// Reading parses each document twice with expat: the first pass creates the
// instances and gives every level its archive index, so that the second pass
// can resolve every reference, forward ones included, while it fills in the
// variables. Archives come from outside (colleagues' files, network peers):
// the reader never opens an external entity or DTD, refuses any document type
// declaration that declares entities, keeps expat's amplification protection
// on and refuses documents longer than kXMLArchiveMaxBytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct zaRuntime;
struct zaInstance;
struct zaEval;
struct zaEvalHash;
struct zaVar;

constexpr size_t kXMLArchiveMaxBytes = size_t{1} << 30;

// ---- writing ----

// Numbers the instances of the engine's table from 0 in table order, every
// level of each; answers the next free number.
int zaXMLAssignIndices(zaRuntime *engine);

// A new text with the five XML special characters as entity references.
char *zaXMLEncodeString(const char *text);

// The shortest text of a double that reads back to the same bits, in the
// style of %g (0.1, 1e+300, 0.30000000000000004).
void zaXMLAppendDouble(std::string &out, double value);

// The instance archive (isData 0) or data archive (isData 1) of the
// instance's most derived level, as a text.
std::string zaXMLObjectText(zaInstance *instance, int isData);
// The simulation archive of the engine, as a text.
std::string zaXMLSimulationText(zaRuntime *engine);

// Writes the archive of an instance to a file: 0, or -1 when the file could
// not be written (the previous file is then left unchanged).
int zaXMLWriteObjectToFile(zaInstance *instance, const char *path, int isData);
// The same on an open stream, which is closed at the end; 0, or -1 when the
// write failed.
int zaXMLWriteObjectToStream(zaInstance *instance, FILE *stream, int isData);
int zaXMLWriteSimulationToFile(const char *path, zaRuntime *engine);
int zaXMLWriteSimulationToStream(FILE *stream, zaRuntime *engine);

// ---- reading ----

// Simulation mode: restores the instances of a simulation archive into the
// engine (whose classes are loaded) and makes the archived controller its
// controller. 0, or -1 on any error.
int zaXMLInitSimulationFromFile(zaRuntime *engine, const char *path);
int zaXMLInitSimulationFromStream(zaRuntime *engine, FILE *stream);
int zaXMLInitSimulationFromString(zaRuntime *engine, const char *text);

// Dearchive mode: creates the instances of an instance archive in the engine
// and answers the archived one, or null on any error.
zaInstance *zaXMLDearchiveObjectFromFile(zaRuntime *engine, const char *path);
zaInstance *zaXMLDearchiveObjectFromStream(zaRuntime *engine, FILE *stream);
zaInstance *zaXMLDearchiveObjectFromString(zaRuntime *engine, const char *text);

// Read-into mode: reads a data or instance archive into an existing
// instance. 0, or -1.
int zaXMLReadObjectFromFile(zaInstance *instance, const char *path);
int zaXMLReadObjectFromStream(zaInstance *instance, FILE *stream);
int zaXMLReadObjectFromString(zaInstance *instance, const char *text);
