/*
 * Lets scripts build line graphs and saves each as a PNG chart with a CSV file of its data. A new
 * graph's record goes into the engine's graphRecords list, whether or not the front end supplies a
 * window; windows are kept in the separate graphs list. The script then changes the graph through
 * its handle. Saving goes through one routine, which reserves a file stem on the first write and
 * reuses it later, so a repeated save replaces the same pair of files. The records stay listed
 * until they are all freed together.
 */
#include "lang/functions/zamoFuncsGraph.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "render/chart.h"
#include "util/error.h"
#include "util/graph.h"
#include "util/handle.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// Limits the title part alone. With "graph-", a suffix such as "-10000" and the extension, a file
// name reaches at most 96 characters.
constexpr size_t kMaxNameLength = 80;
constexpr int kMaxNameTries = 10000;

// The graph's title reduced to a safe file-name part.
std::string sanitised(const std::string &title) {
    std::string name;
    bool gap = false;
    for (unsigned char c : title) {
        const bool kept = std::isalnum(c) || c == '.' || c == '_' || c == '-';
        if (!kept) {
            gap = true;
            continue;
        }
        if (name.empty() && (c == '.' || c == '-')) continue;
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += static_cast<char>(c);
    }
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    return name.empty() ? "untitled" : name;
}

std::string outputPath(zaRuntime *runtime, const std::string &name) {
    char *path = runtime->hooks.outputPath(runtime, name.c_str());
    std::string out = path;
    slFree(path);
    return out;
}

// Creates a file that must not exist yet: 1, 0 when it exists, -1 on any
// other failure.
int createNew(const std::string &path) {
    // O_EXCL with O_CREAT makes the existence test and the creation one step, so two runs sharing
    // a directory cannot both get the name. The empty file left behind holds the reservation.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

// Gives the graph its file name at its first write, creating both files so
// that no other writer can take them; false after a message.
bool reserveName(zaRuntime *runtime, slGraph *graph) {
    // A stem once set is kept, so changing the title after the first write does not rename the
    // files.
    if (!graph->fileStem.empty()) return true;
    const std::string base = "graph-" + sanitised(graph->title);
    // Both names must be free under the same stem. If graph-Fox.png can be created but
    // graph-Fox.csv exists, the new PNG is removed again and the next try is graph-Fox-2.
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string stem = n == 1 ? base : base + "-" + std::to_string(n);
        const std::string png = outputPath(runtime, stem + ".png"), csv = outputPath(runtime, stem + ".csv");
        const int chart = createNew(png);
        if (chart < 0) {
            slMessage(MSG_ALWAYS, "Could not create graph file \"%s\": %s\n", png.c_str(), strerror(errno));
            return false;
        }
        if (chart == 0) continue;
        const int data = createNew(csv);
        if (data == 1) {
            graph->fileStem = stem;
            return true;
        }
        // unlink may change errno, so the reason for the CSV failure is saved first.
        const int error = errno;
        unlink(png.c_str());
        if (data < 0) {
            slMessage(MSG_ALWAYS, "Could not create graph file \"%s\": %s\n", csv.c_str(), strerror(error));
            return false;
        }
    }
    slMessage(MSG_ALWAYS, "Could not find a free file name for graph \"%s\"\n", graph->title.c_str());
    return false;
}

slGraph *graphArg(const zaEval &argument) {
    return zaHandleArg<slGraph>(argument);
}

int newGraph(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    const char *title = zaArgumentText(arguments[0]);
    const slVector background = {0.8, 0.8, 1.0};
    slGraph *graph = slNewGraph(&background, 0, 0, 200, 200);
    slGraphSetTitle(graph, title);
    // Listed before the window is requested, so a graph without a window can still be written and
    // is still freed. Prepending keeps the newest graph first, which zaWriteEveryGraph has to
    // reverse.
    runtime->graphRecords = slListPrepend(runtime->graphRecords, graph);
    void *window = runtime->newGraphCallback ? runtime->newGraphCallback(title, graph) : nullptr;
    if (window) {
        graph->window = window;
        runtime->graphs = slListPrepend(runtime->graphs, window);
    } else {
        slMessage(MSG_ALWAYS,
                  "warning: new graph window callback failed--graphs not available for this interface\n");
    }
    *result = zaHandleEval(SK_GRAPH, graph);
    return 1;
}

int setGraphTitle(zaEval *arguments, zaEval *, zaInstance *) {
    if (slGraph *graph = graphArg(arguments[0])) slGraphSetTitle(graph, zaArgumentText(arguments[1]));
    return 1;
}

int setGraphXAxisName(zaEval *arguments, zaEval *, zaInstance *) {
    if (slGraph *graph = graphArg(arguments[0])) slGraphSetXAxisName(graph, zaArgumentText(arguments[1]));
    return 1;
}

int setGraphYAxisName(zaEval *arguments, zaEval *, zaInstance *) {
    if (slGraph *graph = graphArg(arguments[0])) slGraphSetYAxisName(graph, zaArgumentText(arguments[1]));
    return 1;
}

int addLine(zaEval *arguments, zaEval *result, zaInstance *) {
    slGraph *graph = graphArg(arguments[0]);
    *result = zaIntEval(slAddGraphLine(graph, &arguments[1].values.vectorValue));
    return 1;
}

int addLineValue(zaEval *arguments, zaEval *, zaInstance *caller) {
    slGraph *graph = graphArg(arguments[0]);
    const int index = arguments[1].values.intValue;
    // An index outside the graph's lines is ignored without a message, and the statement still
    // succeeds.
    if (index < 0 || index >= slGraphLineCount(graph)) return 1;
    const slGraphLine &line = *graph->lines[static_cast<size_t>(index)];
    // The script supplies only y; x is one past the line's last x, so after 4 the next value lands
    // at 5.
    slAddGraphLineValue(graph, index, static_cast<double>(line.lastX) + 1, arguments[2].values.doubleValue);
    zaRuntime *runtime = zaEngineOf(caller);
    if (runtime->graphValueCallback) runtime->graphValueCallback(graph->window);
    return 1;
}

// A failed write gives the script an empty string rather than a failed statement; on success it
// gets the stem without directory or extension.
int writeGraph(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const std::string name = zaWriteGraphFiles(zaEngineOf(caller), graphArg(arguments[0]));
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = slStrdup(name.c_str());
    return 1;
}

}  // namespace

std::string zaWriteGraphFiles(zaRuntime *runtime, slGraph *graph) {
    if (!reserveName(runtime, graph)) return {};
    const std::string png = outputPath(runtime, graph->fileStem + ".png");
    const std::string csv = outputPath(runtime, graph->fileStem + ".csv");
    if (slWriteGraphChart(graph, png.c_str()) != 0) return {};
    FILE *file = fopen(csv.c_str(), "w");
    if (!file) {
        slMessage(MSG_ALWAYS, "Could not open graph file \"%s\" for writing: %s\n", csv.c_str(),
                  strerror(errno));
        return {};
    }
    const bool written = slGraphWriteCSV(graph, file) == 0;
    // fclose stands first so that the stream is closed even when writing failed. Its own result
    // matters too, since buffered data may meet a full disk only at this point.
    if (fclose(file) != 0 || !written) {
        slMessage(MSG_ALWAYS, "Error writing graph file \"%s\"\n", csv.c_str());
        return {};
    }
    return graph->fileStem;
}

int zaWriteEveryGraph(zaRuntime *runtime, FILE *notices) {
    // The list can be followed only from newest to oldest, so it is copied and then walked
    // backwards. Older graphs thus reserve names first: of two unwritten graphs titled "A", the
    // older gets graph-A and the newer graph-A-2 if those names are free. A failure is counted and
    // the rest are still tried.
    std::vector<slGraph *> graphs;
    for (slList *cell = runtime->graphRecords; cell; cell = cell->next)
        graphs.push_back(static_cast<slGraph *>(cell->data));
    int failed = 0;
    for (auto graph = graphs.rbegin(); graph != graphs.rend(); ++graph) {
        const std::string name = zaWriteGraphFiles(runtime, *graph);
        if (name.empty()) {
            failed++;
        } else if (notices) {
            fprintf(notices, "graph \"%s\" written to %s.png and %s.csv\n", (*graph)->title.c_str(),
                    name.c_str(), name.c_str());
        }
    }
    return failed;
}

void zaFreeGraphs(zaRuntime *runtime) {
    for (slList *cell = runtime->graphRecords; cell; cell = cell->next) {
        // The handle is forgotten while the graph still exists. The list's cells are freed after
        // the loop, which needs their next links, and clearing the head makes a second call
        // harmless.
        slHandleForget(cell->data);
        slFreeGraph(static_cast<slGraph *>(cell->data));
    }
    slListFree(runtime->graphRecords);
    runtime->graphRecords = nullptr;
}

void zaInitGraphFuncs(zaNamespace *n) {
    // The setters take the nullable type because they test for null and then do nothing. The other
    // functions use the graph without such a test, so they are registered with the plain type.
    const int graph = zaHandleType(SK_GRAPH), graphOrNull = zaNullableHandleType(SK_GRAPH);
    zaNewZamoCall(n, "newGraph", newGraph, graph, AT_STRING, 0);
    zaNewZamoCall(n, "setGraphTitle", setGraphTitle, AT_NULL, graphOrNull, AT_STRING, 0);
    zaNewZamoCall(n, "setGraphXAxisName", setGraphXAxisName, AT_NULL, graphOrNull, AT_STRING, 0);
    zaNewZamoCall(n, "setGraphYAxisName", setGraphYAxisName, AT_NULL, graphOrNull, AT_STRING, 0);
    zaNewZamoCall(n, "addLine", addLine, AT_INT, graph, AT_VECTOR, 0);
    zaNewZamoCall(n, "addLineValue", addLineValue, AT_NULL, graph, AT_INT, AT_DOUBLE, 0);
    zaNewZamoCall(n, "writeGraph", writeGraph, AT_STRING, graph, 0);
}
