// The control internal functions: stopping the run, events, instances made
// from class names, archives of instances and of the whole simulation,
// shell commands, the freed-instance switches, the front
// end's callbacks (dialogs, sounds, interface texts, version), the
// simulation's command-line arguments, audio-analysis data, colour
// conversions and a few reports.
//
// Every function follows the internal-function convention: its arguments
// arrive converted to the declared types, it writes its value into the
// result record and answers 1, or -1 after reporting why. The engine is
// always the engine of the calling instance's class. A front-end callback
// slot that is empty is no failure: the function answers 0 or does nothing.
#pragma once

#include <string>

#include "lang/zaEval.h"

struct zaNamespace;
struct zaRuntime;

// Registers the control functions, in their fixed order, into
// `internalFunctions`.
void zaInitControlFuncs(zaNamespace *internalFunctions);

// Runs `command` through the shell and collects everything it writes to
// standard output. Answers false, leaving `output` empty, when the command
// cannot be started; its exit status is not examined.
bool zaRunShellCommand(const char *command, std::string &output);

// The name of a file a simulation writes: joined to the engine's output path
// ("<outputPath>/<name>"), or the name alone when there is no output path.
std::string zaOutputFile(zaRuntime *runtime, const char *name);

// The internal functions themselves, in registration order.
int zaEndSimulation(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaEnableFreedInstanceProtection(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaDisableFreedInstanceProtection(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaWriteXMLEngine(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaArchiveXMLObject(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaDearchiveXMLObject(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaStacktrace(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaMemoryReport(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSystem(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSleep(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaPauseSimulation(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaNewInstanceForClassString(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRemoveFromEngine(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaAddEvent(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetFogColor(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetFogIntensity(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetFogDistances(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetInterfaceVersion(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaDialogBox(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaPlaySound(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetArgv(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetArgc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetWaveformData(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetSpectrumData(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetInterfaceString(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaUniqueColorFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaRGBtoHSVFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaHSVtoRGBFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaObjectAllocationReportFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
