/*
 * Records what the runtime's camera shows, as movies built frame by frame or as single PNG
 * snapshots. An open movie is known in two places: as an SK_MOVIE handle in the script and as a
 * cell in the runtime's movies list. movieCreate enters it in the list, and either movieClose or
 * zaFinishMovies takes it out of both and finishes it, so each movie is finished once.
 */
#include "lang/functions/zamoFuncsMovie.h"

#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "render/camera.h"
#include "render/image.h"
#include "render/movie.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/list.h"
#include "util/memory.h"

namespace {

constexpr int kFramesPerSecond = 30;

// The output-path file of a name, as a new text the caller frees.
char *outputFile(zaRuntime *runtime, const zaEval &name) {
    return runtime->hooks.outputPath(runtime, zaArgumentText(name));
}

// The frame size is fixed here from the camera's current width and height. Without a camera, or
// when slMovieCreate gives null, the script gets a null handle and nothing enters the list.
int movieCreate(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    slMovie *movie = nullptr;
    if (runtime->camera) {
        char *path = outputFile(runtime, arguments[0]);
        movie = slMovieCreate(path, runtime->camera->width, runtime->camera->height, kFramesPerSecond);
        slFree(path);
    } else {
        slMessage(MSG_ALWAYS, "invalid parameters for new movie\n");
    }
    if (movie) runtime->movies = slListPrepend(runtime->movies, movie);
    *result = zaHandleEval(SK_MOVIE, movie);
    return 1;
}

int movieAddGLFrame(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    auto *movie = zaHandleArg<slMovie>(arguments[0]);
    *result = zaIntEval(slMovieAddGLFrame(movie, runtime->world, runtime->camera));
    return 1;
}

int movieClose(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *movie = zaHandleArg<slMovie>(arguments[0]);
    if (!movie) {
        slMessage(MSG_ALWAYS, "warning: attempt to close uninitialized movie pointer\n");
        *result = zaIntEval(-1);
        return 1;
    }
    zaRuntime *runtime = zaEngineOf(caller);
    // The movie leaves the list before it is finished; left there, zaFinishMovies would finish it
    // a second time.
    runtime->movies = slListRemoveData(runtime->movies, movie);
    slHandleForget(movie);
    *result = zaIntEval(slMovieFinish(movie));
    return 1;
}

int snapshot(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    char *path = outputFile(runtime, arguments[0]);
    *result = zaIntEval(slPNGSnapshot(runtime->world, runtime->camera, path));
    slFree(path);
    return 1;
}

}  // namespace

// Finishes the movies while the list cells are still intact, since the loop reads each cell's next
// pointer afterwards. Clearing the head makes a second call find nothing to do.
void zaFinishMovies(zaRuntime *runtime) {
    for (slList *cell = runtime->movies; cell; cell = cell->next) {
        slHandleForget(cell->data);
        slMovieFinish(static_cast<slMovie *>(cell->data));
    }
    slListFree(runtime->movies);
    runtime->movies = nullptr;
}

// movieCreate returns the nullable type because it can give null, and movieClose accepts it and
// reports a null movie itself.
void zaInitMovieFuncs(zaNamespace *n) {
    const int movie = zaHandleType(SK_MOVIE), movieOrNull = zaNullableHandleType(SK_MOVIE);
    zaNewZamoCall(n, "movieCreate", movieCreate, movieOrNull, AT_STRING, 0);
    zaNewZamoCall(n, "movieAddGLFrame", movieAddGLFrame, AT_INT, movie, 0);
    zaNewZamoCall(n, "movieClose", movieClose, AT_INT, movieOrNull, 0);
    zaNewZamoCall(n, "snapshot", snapshot, AT_INT, AT_STRING, 0);
}
