// Draws a simulation's first frame offscreen, as the runner draws it, and
// writes it as a PNG: the picture the viewer's window must show for the same
// simulation before its first iteration.
//
//   view_frame out.png simulation.tz [arguments]
#include <cstdio>
#include <vector>

#include "engine/frontend.h"
#include "render/camera.h"
#include "render/drawing.h"
#include "render/image.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out.png simulation.tz [arguments]\n", argv[0]);
        return 1;
    }
    oxRunSettings settings;
    oxEngine *engine = oxStartSimulation(argc, argv, 2, 400, 400, &settings);
    slCamera *camera = engine->camera;
    std::vector<unsigned char> bottomUp(static_cast<size_t>(camera->width) * camera->height * 3);
    std::vector<unsigned char> topDown(bottomUp.size());
    int drawn = slRenderWorldToPixels(engine->world, camera, bottomUp.data());
    slReversePixelBuffer(bottomUp.data(), topDown.data(), camera->width * 3, camera->height);
    int written =
        drawn == 0 ? slWritePNGImage(argv[1], camera->width, camera->height, topDown.data(), 0) : -1;
    oxFreeZaEngine(engine);
    return written == 0 ? 0 : 1;
}
