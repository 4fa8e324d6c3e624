// The windowed viewer: the runner's options and loading, a GLUT window that
// shows the world through the renderer, and the user's actions turned into
// the engine's upward entry points.
//
// One loop on the main thread serves the window's events, runs iterations
// for about a frame's worth of real time (none while paused), then draws the
// frame: the world through the renderer, drawing into the window's own
// context, and a status line with the simulated time and the
// simulated/real ratio. What the simulation draws for itself (snapshots,
// visions, light exposure) goes to the same context, so it must fit the
// window. Each graph has a window of its own showing its chart.
//
// Mouse: a left drag orbits the camera, a middle drag (or control and a left
// drag) pans it, the wheel (or alt and a left drag) zooms; a left click
// that does not move picks the object under the pointer and hands it to the
// controller's click method; a left drag with shift held moves the object
// the controller names through get-drag-object. The right button opens the
// menu: the controller's entries, the entries of the instance picked last,
// and the viewer's own. Keys go to the controller's catch-key
// methods, down and up; F5 pauses and continues, F6 runs one iteration and
// pauses, F7 switches pacing to real time on and off. Dialogs and file names are asked on the console, as the
// runner asks them; Ctrl-C in the console gives the runner's interrupt prompt.
#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend.h"
#include "engine/interface.h"
#include "lang/menu.h"
#include "lang/object.h"
#include "render/camera.h"
#include "render/chart.h"
#include "render/drawing.h"
#include "sim/world.h"
#include "util/graph.h"

namespace {

constexpr const char *kInterfaceID = "view/1.9.1";
constexpr int kDefaultSize = 400;
// Real time spent iterating before the next frame is drawn.
constexpr auto kFrameTime = std::chrono::milliseconds(16);
// Least real time between two drawings of the graph windows.
constexpr auto kGraphInterval = std::chrono::milliseconds(200);
// A press and release closer than this many pixels is a click, not a drag.
constexpr int kClickSlop = 3;
// Height of the status line's strip at the bottom of the window.
constexpr int kStatusHeight = 18;

// Menu values: entries of the controller are their index, those of the
// picked instance their index plus kPickedMenuBase; the viewer's own are
// negative.
constexpr int kPickedMenuBase = 1 << 20;
constexpr int kMenuPause = -2;
constexpr int kMenuStep = -3;
constexpr int kMenuQuit = -4;
constexpr int kMenuNothing = -5;

enum class MouseMode { kNone, kOrbit, kPan, kZoom, kDrag };

struct Viewer {
    oxEngine *engine = nullptr;
    oxRunSettings settings;
    int window = 0;
    bool paused = false;
    bool stepOnce = false;
    bool quit = false;
    int status = kExitNormal;
    bool showStatus = true;
    // Paced: the simulation runs no faster than real time; paceSim and
    // paceStart are the simulated and real times the pacing counts from.
    bool paced = false;
    double paceSim = 0;
    std::chrono::steady_clock::time_point paceStart;

    MouseMode mode = MouseMode::kNone;
    int pressX = 0, pressY = 0, lastX = 0, lastY = 0;
    bool moved = false;

    zaInstanceRef picked = nullptr;
    int menu = 0;
    bool menuDirty = true;
    bool menuInUse = false;
};

Viewer gViewer;

// The window's context: GLUT made it with the window and keeps it current
// for the window; what is drawn must fit the window.
class GlutContext final : public slDrawingContext {
public:
    bool makeCurrent(int width, int height) override {
        if (!gViewer.window) return false;
        glutSetWindow(gViewer.window);
        return width <= glutGet(GLUT_WINDOW_WIDTH) && height <= glutGet(GLUT_WINDOW_HEIGHT);
    }
    const char *name() const override { return "glut"; }
};

// A front-end answer that failed: the evaluator has printed the error, and
// the run ends as the runner ends on an error in an iteration.
void endOnError(int status) {
    if (status >= 0) return;
    gViewer.status = kExitError;
    gViewer.quit = true;
}

// A graph's own window: the chart the runner leaves behind as a picture
// (render/chart.h), drawn again at the window's size whenever a value was
// added since. The handle the engine keeps is the record itself.
struct GraphWindow {
    int window;  // 0 once the user closed it
    slGraph *graph;
    bool dirty;
};

std::vector<GraphWindow *> gGraphWindows;

void drawGraph(GraphWindow *graph) {
    graph->dirty = false;
    if (!graph->window) return;
    glutSetWindow(graph->window);
    int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> chart = slDrawGraphChart(graph->graph, width, height);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The chart's rows come top first: drawn downwards from the top edge.
    glRasterPos2i(0, height - 1);
    glPixelZoom(1.0f, -1.0f);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, chart.data());
    glPixelZoom(1.0f, 1.0f);
    glutSwapBuffers();
}

GraphWindow *graphOfCurrentWindow() {
    int window = glutGetWindow();
    for (GraphWindow *graph : gGraphWindows)
        if (graph->window == window) return graph;
    return nullptr;
}

void graphDisplay() {
    if (GraphWindow *graph = graphOfCurrentWindow()) drawGraph(graph);
}

void graphReshape(int, int) {
    if (GraphWindow *graph = graphOfCurrentWindow()) graph->dirty = true;
}

void graphClosed() {
    if (GraphWindow *graph = graphOfCurrentWindow()) graph->window = 0;
}

void *newGraphWindow(const char *title, slGraph *graph) {
    auto *shown = new GraphWindow{0, graph, true};
    // Beside the world's window, each graph a little lower than the last.
    glutSetWindow(gViewer.window);
    int offset = 30 * static_cast<int>(gGraphWindows.size());
    // (GLUT takes a position only when both coordinates are at least 0.)
    glutInitWindowPosition(std::max(0, glutGet(GLUT_WINDOW_X)) + glutGet(GLUT_WINDOW_WIDTH) + 10 + offset,
                           std::max(0, glutGet(GLUT_WINDOW_Y)) + offset);
    glutInitWindowSize(slChartWidth / 2 + 80, slChartHeight / 2 + 60);
    shown->window = glutCreateWindow(title && *title ? title : "graph");
    glutDisplayFunc(graphDisplay);
    glutReshapeFunc(graphReshape);
    glutCloseFunc(graphClosed);
    gGraphWindows.push_back(shown);
    glutSetWindow(gViewer.window);
    return shown;
}

void graphValueAdded(void *window) {
    if (window) static_cast<GraphWindow *>(window)->dirty = true;
}

void freeGraphWindow(void *window) {
    auto *shown = static_cast<GraphWindow *>(window);
    std::erase(gGraphWindows, shown);
    if (shown->window) glutDestroyWindow(shown->window);
    delete shown;
}

// Charts are drawn in software from every point of the run, so they are
// drawn again a few times a second at most, not every frame.
void drawDirtyGraphs() {
    static auto next = std::chrono::steady_clock::time_point();
    auto now = std::chrono::steady_clock::now();
    if (gGraphWindows.empty() || now < next) return;
    next = now + kGraphInterval;
    for (GraphWindow *graph : gGraphWindows)
        if (graph->dirty) drawGraph(graph);
    glutSetWindow(gViewer.window);
}

void markMenuDirty(zaInstance *) {
    gViewer.menuDirty = true;
}

// A menu entry's title as the menu shows it: GLUT menus have no separators,
// marks or greyed entries, so those are drawn in the text.
std::string entryLabel(const oxMenuEntry *entry) {
    if (!*entry->title) return "----------------";
    std::string label = entry->highlighted ? "* " : "  ";
    label += entry->title;
    if (!entry->enabled) label += "  (off)";
    return label;
}

void addEntries(zaInstance *instance, int base) {
    const zaInstanceRare &rare = zaRare(instance);
    for (int index = 0; index < rare.menuEntryCount; ++index)
        glutAddMenuEntry(entryLabel(rare.menuEntries[index]).c_str(), base + index);
}

void menuChosen(int value);

// Builds the window's menu anew (GLUT cannot change a menu while it is
// shown, so this runs between frames only).
void rebuildMenu() {
    Viewer &v = gViewer;
    v.menuDirty = false;
    glutSetWindow(v.window);
    if (v.menu) glutDestroyMenu(v.menu);
    v.menu = glutCreateMenu(menuChosen);
    if (zaInstance *controller = v.engine->controller) addEntries(controller, 0);
    // The picked instance's entries follow under its class name (in the
    // same menu: submenus would hide them one level down).
    zaInstance *picked = v.picked;
    if (picked && picked != v.engine->controller && zaRare(picked).menuEntryCount > 0) {
        std::string title = std::string("-- ") + (picked->object ? picked->object->name : "picked") + " --";
        glutAddMenuEntry(title.c_str(), kMenuNothing);
        addEntries(picked, kPickedMenuBase);
    }
    glutAddMenuEntry("================", kMenuNothing);
    glutAddMenuEntry(v.paused ? "Continue (F5)" : "Pause (F5)", kMenuPause);
    glutAddMenuEntry("Step (F6)", kMenuStep);
    glutAddMenuEntry("Quit", kMenuQuit);
    glutAttachMenu(GLUT_RIGHT_BUTTON);
}

void restartPacing() {
    gViewer.paceSim = oxSimulatedTime(gViewer.engine);
    gViewer.paceStart = std::chrono::steady_clock::now();
}

void setPaused(bool paused) {
    Viewer &v = gViewer;
    if (v.paused == paused) return;
    v.paused = paused;
    restartPacing();
    // The clock counts running time only, so the ratio shown and printed at
    // the end is that of the simulation while it runs.
    if (paused)
        oxPauseTimer(v.engine);
    else
        oxUnpauseTimer(v.engine);
    v.menuDirty = true;
}

void menuChosen(int value) {
    Viewer &v = gViewer;
    switch (value) {
        case kMenuPause:
            setPaused(!v.paused);
            return;
        case kMenuStep:
            setPaused(true);
            v.stepOnce = true;
            return;
        case kMenuQuit:
            v.quit = true;
            return;
        case kMenuNothing:
            return;
        default:
            break;
    }
    zaInstance *instance = nullptr;
    int index = value;
    if (value >= kPickedMenuBase) {
        instance = v.picked;
        index = value - kPickedMenuBase;
        if (!instance) return;
    }
    endOnError(oxMenuCallback(v.engine, instance, index));
}

void menuStatus(int status, int, int) {
    gViewer.menuInUse = status == GLUT_MENU_IN_USE;
}

void keyDown(unsigned char key, int, int) {
    endOnError(oxKeyCallback(gViewer.engine, static_cast<char>(key), 1));
}

void keyUp(unsigned char key, int, int) {
    endOnError(oxKeyCallback(gViewer.engine, static_cast<char>(key), 0));
}

void specialDown(int key, int, int) {
    if (key == GLUT_KEY_F7) {
        gViewer.paced = !gViewer.paced;
        restartPacing();
    }
    if (key == GLUT_KEY_F5) setPaused(!gViewer.paused);
    if (key == GLUT_KEY_F6) {
        setPaused(true);
        gViewer.stepOnce = true;
    }
}

void pick(int x, int y) {
    Viewer &v = gViewer;
    int index = slGlSelect(v.engine->world, v.engine->camera, x, y);
    // The click answers the instance whatever its method did; an error in
    // the method has been printed, and the run goes on.
    zaInstance *clicked = oxClickCallback(v.engine, index);
    v.picked = clicked;
    if (clicked) zaSetUpdateMenuCallback(clicked, markMenuDirty);
    v.menuDirty = true;
}

void mouse(int button, int state, int x, int y) {
    Viewer &v = gViewer;
    slCamera *camera = v.engine->camera;
    // The wheel arrives as buttons 3 (up) and 4 (down), a press each step.
    if (button == 3 || button == 4) {
        // A tenth of the distance a step, so that near and far views zoom alike.
        double step = camera->zoom;
        if (state == GLUT_DOWN) slZoomCameraWithMouseMovement(camera, 0, button == 3 ? step : -step);
        return;
    }
    if (state == GLUT_DOWN) {
        if (v.mode != MouseMode::kNone) return;
        int modifiers = glutGetModifiers();
        v.pressX = v.lastX = x;
        v.pressY = v.lastY = y;
        v.moved = false;
        if (button == GLUT_MIDDLE_BUTTON)
            v.mode = MouseMode::kPan;
        else if (button == GLUT_LEFT_BUTTON && (modifiers & GLUT_ACTIVE_SHIFT))
            v.mode = MouseMode::kDrag;
        else if (button == GLUT_LEFT_BUTTON && (modifiers & GLUT_ACTIVE_CTRL))
            v.mode = MouseMode::kPan;
        else if (button == GLUT_LEFT_BUTTON && (modifiers & GLUT_ACTIVE_ALT))
            v.mode = MouseMode::kZoom;
        else if (button == GLUT_LEFT_BUTTON)
            v.mode = MouseMode::kOrbit;
        return;
    }
    MouseMode mode = v.mode;
    v.mode = MouseMode::kNone;
    if (button == GLUT_LEFT_BUTTON && mode == MouseMode::kOrbit && !v.moved) pick(x, y);
}

void motion(int x, int y) {
    Viewer &v = gViewer;
    if (v.mode == MouseMode::kNone) return;
    if (std::abs(x - v.pressX) > kClickSlop || std::abs(y - v.pressY) > kClickSlop) v.moved = true;
    double dx = x - v.lastX, dy = y - v.lastY;
    v.lastX = x;
    v.lastY = y;
    slCamera *camera = v.engine->camera;
    switch (v.mode) {
        case MouseMode::kOrbit:
            if (v.moved) slRotateCameraWithMouseMovement(camera, dx, dy, camera->rx);
            break;
        case MouseMode::kPan:
            slMoveCameraWithMouseMovement(camera, dx, dy);
            break;
        case MouseMode::kZoom:
            slZoomCameraWithMouseMovement(camera, dx, dy);
            break;
        case MouseMode::kDrag:
            endOnError(oxDragCallback(v.engine, x, y));
            break;
        case MouseMode::kNone:
            break;
    }
}

void reshape(int width, int height) {
    slCamera *camera = gViewer.engine->camera;
    camera->width = width;
    camera->height = height > 0 ? height : 1;
    camera->originX = 0;
    camera->originY = 0;
    camera->aspect = static_cast<double>(camera->width) / camera->height;
}

void closed() {
    gViewer.quit = true;
}

// The status line: simulated time, the simulated/real ratio of the running
// time, and whether the simulation is paused, in the window's bottom strip.
void drawStatusLine() {
    Viewer &v = gViewer;
    int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
    double age = oxSimulatedTime(v.engine);
    double real = oxRealSecondsSoFar(v.engine);
    const char *state = v.paused ? "   paused (F5 continues, F6 steps)" : v.paced ? "   real time (F7)" : "";
    char line[160];
    if (age > 0 && real > 0)
        std::snprintf(line, sizeof line, "time %.2f s   sim/real %.2f%s", age, age / real, state);
    else
        std::snprintf(line, sizeof line, "time %.2f s%s", age, state);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(0.1f, 0.1f, 0.1f);
    glRecti(0, 0, width, kStatusHeight);
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2i(6, 5);
    glutBitmapString(GLUT_BITMAP_HELVETICA_12, reinterpret_cast<const unsigned char *>(line));
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void drawFrame() {
    Viewer &v = gViewer;
    glutSetWindow(v.window);
    // The camera's frame alone: light exposure and visions were drawn (into
    // the same context, before this frame) by the iteration itself.
    slCamera *camera = v.engine->camera;
    if (slRenderer *renderer =
            slDrawingBegin(camera->originX + camera->width, camera->originY + camera->height))
        renderer->renderWorld(v.engine->world, camera, 0, slRenderModeRender, 0, 0);
    if (v.showStatus) drawStatusLine();
    glutSwapBuffers();
}

void display() {
    drawFrame();
}

// Iterates until a frame's worth of real time has passed (one iteration for
// a single step), handling the end of the run as the runner does.
void iterate() {
    Viewer &v = gViewer;
    static double nextNotice = v.settings.notify;
    auto until = std::chrono::steady_clock::now() + kFrameTime;
    do {
        if (v.paused && !v.stepOnce) return;
        if (v.paced && !v.stepOnce) {
            std::chrono::duration<double> real = std::chrono::steady_clock::now() - v.paceStart;
            if (oxSimulatedTime(v.engine) - v.paceSim >= real.count()) return;
        }
        if (v.stepOnce) oxUnpauseTimer(v.engine);
        int status = oxEngineIterate(v.engine);
        if (v.stepOnce) {
            oxPauseTimer(v.engine);
            v.stepOnce = false;
        }
        if (status < 0) oxQuit(v.engine, &v.settings, kExitError);
        if (status != 1) {
            v.quit = true;
            return;
        }
        oxAfterIteration(v.engine, &v.settings, &nextNotice);
    } while (std::chrono::steady_clock::now() < until);
}

// The simulation's own pauseSimulation(): as F5 pausing.
void pauseRequested(void *) {
    setPaused(true);
}

// Graphs get windows of their own, pauseSimulation() pauses the viewer;
// dialogs and file names stay on the console.
void useWindowCallbacks(oxEngine *engine) {
    engine->pauseCallback = pauseRequested;
    engine->newGraphCallback = newGraphWindow;
    engine->graphValueCallback = graphValueAdded;
    engine->freeGraphCallback = freeGraphWindow;
}

bool takeOption(char letter, const char *) {
    if (letter == 'p') gViewer.paused = true;
    if (letter == 's') gViewer.showStatus = false;
    if (letter == 'w') gViewer.paced = true;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Viewer &v = gViewer;
    oxFrontEndOptions extra;
    extra.letters = "psw";
    extra.usage =
        "  -p              Starts paused (F5 continues, F6 runs one iteration).\n"
        "  -s              Shows no status line.\n"
        "  -w              Runs no faster than real time (F7 switches).\n";
    extra.take = takeOption;
    int first = oxReadOptions(argc, argv, kInterfaceID, extra, &v.settings);

    // The window exists before the simulation loads, so that whatever its
    // init methods draw goes to the window's context. GLUT sees no argument
    // of the simulation's: the display comes from DISPLAY.
    int glutArgc = 1;
    char *glutArgv[] = {argv[0], nullptr};
    glutInit(&glutArgc, glutArgv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kDefaultSize, kDefaultSize);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    std::string title = std::string("orvex - ") + argv[first];
    v.window = glutCreateWindow(title.c_str());
    slUseDrawingContext(std::make_unique<GlutContext>());

    v.engine =
        oxStartSimulation(argc, argv, first, kDefaultSize, kDefaultSize, &v.settings, useWindowCallbacks);
    if (v.paused) oxPauseTimer(v.engine);
    restartPacing();

    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyDown);
    glutKeyboardUpFunc(keyUp);
    glutSpecialFunc(specialDown);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutMenuStatusFunc(menuStatus);
    glutCloseFunc(closed);
    glutIgnoreKeyRepeat(1);
    if (v.engine->controller) zaSetUpdateMenuCallback(v.engine->controller, markMenuDirty);

    while (!v.quit) {
        glutMainLoopEvent();
        if (v.quit) break;
        if (oxInterruptPending()) oxServeInterrupt(v.engine);
        if (oxShouldQuit()) break;
        if (v.menuDirty && !v.menuInUse) rebuildMenu();
        iterate();
        if (v.quit) break;
        drawFrame();
        drawDirtyGraphs();
        if (v.paused) usleep(10000);
    }
    if (v.window) glutDestroyWindow(v.window);
    oxQuit(v.engine, &v.settings, v.status);
}
