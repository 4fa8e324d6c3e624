// Text without a window system: the 5 x 7 pixel font of render/font.h, for
// the printable ASCII characters, drawn as one small quad per lit font pixel
// so that it scales, blends and works in any context (display lists,
// selection, offscreen).
#include <cmath>

#include "render/font.h"
#include "render/gl/glInternal.h"

void slDrawText(const char *text, double x, double y, double pixelWidth, double pixelHeight) {
    if (!text) return;
    glBegin(GL_QUADS);
    double left = x;
    for (const char *c = text; *c; ++c) {
        if (*c == '\n') {
            left = x;
            y -= slFontHeight * pixelHeight;
            continue;
        }
        const unsigned char *rows = slFontGlyph(*c);
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                if (!(rows[row] & (0x10 >> column))) continue;
                const double x0 = left + column * pixelWidth, y0 = y + (6 - row) * pixelHeight;
                glVertex2d(x0, y0);
                glVertex2d(x0 + pixelWidth, y0);
                glVertex2d(x0 + pixelWidth, y0 + pixelHeight);
                glVertex2d(x0, y0 + pixelHeight);
            }
        left += slFontWidth * pixelWidth;
    }
    glEnd();
}

void slDrawTextAt(const char *text, const slVector &where, const GLint viewport[4]) {
    GLdouble modelview[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // The point in clip coordinates, then normalised device coordinates.
    double eye[4], clip[4];
    const double p[4] = {where.x, where.y, where.z, 1};
    for (int row = 0; row < 4; ++row) {
        eye[row] = 0;
        for (int k = 0; k < 4; ++k) eye[row] += modelview[k * 4 + row] * p[k];
    }
    for (int row = 0; row < 4; ++row) {
        clip[row] = 0;
        for (int k = 0; k < 4; ++k) clip[row] += projection[k * 4 + row] * eye[k];
    }
    if (clip[3] <= 0) return;  // behind the eye
    const double x = clip[0] / clip[3], y = clip[1] / clip[3];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    slDrawText(text, x, y, 2.0 / viewport[2], 2.0 / viewport[3]);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
