// Terrain records, generation, normals and collision tests (see terrain.h).
#include "sim/terrain.h"
#include "sim/physicsConstants.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/geometry.h"
#include "sim/ode.h"
#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

namespace {

using sl::minus;
using sl::unitCross;

// Cell arrays have rows of side - 1 entries, while heights and vertexNormals have rows of side, so
// the two indexes must not be mixed. With side 5, cell (2, 3) is at 2 * 4 + 3 = 11, but grid point
// [2][3] is at 2 * 5 + 3 = 13.
size_t cellIndex(const slTerrain *terrain, int x, int z) {
    return static_cast<size_t>(x) * static_cast<size_t>(terrain->side - 1) + static_cast<size_t>(z);
}

// (random() & 0x7fff) / 32767 - 0.5
double randomOffset() {
    // The mask keeps 15 bits, so the quotient runs from 0 to 1 and the result from -0.5 to 0.5,
    // both ends included.
    return static_cast<double>(random() & 0x7fff) / 32767.0 - 0.5;
}

// The cell and triangle under a world point, or false outside the terrain.
bool cellUnder(const slTerrain *terrain, const slVector &p, int *x, int *z, int *triangle) {
    double gx = (p.x - terrain->position.x) / terrain->xscale,
           gz = (p.z - terrain->position.z) / terrain->xscale;
    // The negated form also rejects NaN. The strict upper bound keeps x and z at most side - 2, as
    // cellIndex needs, and with negatives gone the casts below round down. With scale 2 and the
    // position at 0, a point at x = 3, z = 5 gives 1.5 and 2.5: cell (1, 2), and triangle 1, since
    // 0.5 + 0.5 is not below 1.
    if (!(gx >= 0 && gz >= 0 && gx < terrain->side - 1 && gz < terrain->side - 1)) return false;
    *x = static_cast<int>(gx);
    *z = static_cast<int>(gz);
    *triangle = (gx - *x) + (gz - *z) < 1 ? 0 : 1;
    return true;
}

// Reads derived data, so the normals must be up to date; slTerrainTestPair sees to that before it
// clips.
const slVector &triangleNormal(const slTerrain *terrain, int x, int z, int triangle) {
    return terrain->faceNormals[triangle][cellIndex(terrain, x, z)];
}

// The signed distance of a point above the plane of a cell's triangle (both
// triangles contain grid point [x+1][z]).
double heightAbove(const slTerrain *terrain, int x, int z, int triangle, const slVector &p) {
    slVector offset = minus(p, slTerrainPoint(terrain, x + 1, z));
    return slVectorDot(&triangleNormal(terrain, x, z, triangle), &offset);
}

// Totals of one clip, kept beside the record. Depths are negative, so deepest starts at 0 and only
// falls; slTerrainTestPair turns the sum and the count into the mean normal.
struct ContactSum {
    slVector normal = {0, 0, 0};
    int count = 0;
    double deepest = 0;
};

void addContact(slCollision *record, ContactSum &sum, const slVector &point, double depth,
                const slVector &normal) {
    // This comes first because it grows points and depths when they are full, and it already
    // counts the new entry.
    int i = slNextCollisionPoint(record);
    record->points[static_cast<size_t>(i)] = point;
    record->depths[static_cast<size_t>(i)] = depth;
    slVectorAdd(&sum.normal, &normal, &sum.normal);
    sum.count++;
    sum.deepest = std::min(sum.deepest, depth);
}

// Called with a terrain point and the sphere's centre, so that the contact normal points out of
// the terrain.
slVector unitDirection(const slVector &from, const slVector &to) {
    slVector d = minus(to, from);
    slVectorNormalize(&d);
    return d;
}

// Tests each triangle of the cells under the sphere's square in x-z. Where the centre's projection
// falls picks the feature: over the triangle its plane, beyond one edge that edge, beyond two
// edges their shared corner. Neighbouring triangles add contacts independently, so one sphere can
// leave several.
void sphereClip(slTerrain *terrain, const slVector &c, double r, slCollision *record, ContactSum &sum) {
    double s = terrain->xscale;
    // The ranges are clamped to existing cells, and a sphere beside the terrain gets an empty one.
    // With scale 1, the position at 0, c.x = 2.5 and r = 0.75, the cells run from floor(1.75) = 1
    // to floor(3.25) = 3.
    int x0 = std::max(0, static_cast<int>(std::floor((c.x - r - terrain->position.x) / s)));
    int z0 = std::max(0, static_cast<int>(std::floor((c.z - r - terrain->position.z) / s)));
    int x1 = std::min(terrain->side - 2, static_cast<int>(std::floor((c.x + r - terrain->position.x) / s)));
    int z1 = std::min(terrain->side - 2, static_cast<int>(std::floor((c.z + r - terrain->position.z) / s)));
    for (int x = x0; x <= x1; x++) {
        for (int z = z0; z <= z1; z++) {
            slVector p00 = slTerrainPoint(terrain, x, z), p01 = slTerrainPoint(terrain, x, z + 1);
            slVector p10 = slTerrainPoint(terrain, x + 1, z), p11 = slTerrainPoint(terrain, x + 1, z + 1);
            const slVector corners[2][3] = {{p00, p01, p10}, {p01, p10, p11}};
            for (int t = 0; t < 2; t++) {
                const slVector *v = corners[t];
                // Which edges (i, i+1) the centre's projection lies outside of,
                // in the x-z plane.
                bool outside[3];
                int outsideCount = 0;
                for (int i = 0; i < 3; i++) {
                    const slVector &a = v[i], &b = v[(i + 1) % 3], &other = v[(i + 2) % 3];
                    auto side = [&](const slVector &p) {
                        return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
                    };
                    // The third corner marks the inner side of the edge, so this works for both
                    // triangles although they wind in opposite directions. A centre exactly on the
                    // edge's line gives 0 and counts as inside.
                    outside[i] = side(c) * side(other) < 0;
                    outsideCount += outside[i];
                }
                const slVector &n = triangleNormal(terrain, x, z, t);
                if (outsideCount == 0) {
                    // Height of the centre over the plane, less the radius: with r = 0.5 and the
                    // centre 0.3 above, d = -0.2. The bound of -2r drops a sphere lying wholly
                    // below the plane. The contact is the sphere's own point furthest along -n.
                    double d = slVectorDot(&n, &c) - slVectorDot(&n, &v[0]) - r;
                    if (d > -2 * r && d < 0) {
                        slVector point;
                        slVectorMul(&n, -r, &point);
                        slVectorAdd(&point, &c, &point);
                        addContact(record, sum, point, d, n);
                        if (d < kDeepContactDepth)
                            slMessage(MSG_COLLISION, "deep collision (%f) in terrain/sphere clip\n", d);
                    }
                } else if (outsideCount == 1) {
                    int i = outside[0] ? 0 : outside[1] ? 1 : 2;
                    slVector closest;
                    double d = slPointLineDist(&v[i], &v[(i + 1) % 3], &c, &closest) - r;
                    if (d > -2 * r && d < 0) addContact(record, sum, closest, d, unitDirection(closest, c));
                } else if (outsideCount == 2) {
                    // The corner shared by the two edges is the one not on the
                    // remaining edge.
                    int inside = !outside[0] ? 0 : !outside[1] ? 1 : 2;
                    const slVector &corner = v[(inside + 2) % 3];
                    double d = slVectorDist(&c, &corner) - r;
                    if (d > -2 * r && d < 0) addContact(record, sum, corner, d, unitDirection(corner, c));
                }
            }
        }
    }
}

// Works in two passes: the shape's points against the terrain's triangles, then the terrain's grid
// edges against the shape's downward faces. The second pass finds a ridge that reaches into a face
// whose corners are all clear of the ground.
void shapeClip(slTerrain *terrain, const slShape *shape, const slPosition *position, slCollision *record,
               ContactSum &sum) {
    struct PointCell {
        slVector world;
        int x = 0, z = 0, triangle = 0;
        bool over = false;
    };
    std::vector<PointCell> cells;
    // Features are sorted with the points last, so everything from firstPoint on is a point. A
    // cell is stored even for a point off the terrain, which keeps cells[k] in step with feature
    // firstPoint + k.
    for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++) {
        PointCell cell;
        slVectorXform(&position->rotation, &shape->features[i]->point()->vertex, &cell.world);
        slVectorAdd(&cell.world, &position->location, &cell.world);
        cell.over = cellUnder(terrain, cell.world, &cell.x, &cell.z, &cell.triangle);
        cells.push_back(cell);
        if (!cell.over) continue;
        double d = heightAbove(terrain, cell.x, cell.z, cell.triangle, cell.world);
        if (d > -1 && d < 0) {
            addContact(record, sum, cell.world, d, triangleNormal(terrain, cell.x, cell.z, cell.triangle));
            if (d < kDeepContactDepth)
                slMessage(MSG_COLLISION, "deep collision (%f) in point/terrain clip\n", d);
        }
    }

    for (const slFeature *feature : shape->features) {
        if (feature->type != FT_FACE) continue;
        const slFace *face = feature->face();
        slVector normal;
        slVectorXform(&position->rotation, &face->plane.normal, &normal);
        // Only faces turned downwards can rest on the ground; upright and upward ones are skipped.
        if (!(normal.y < 0)) continue;

        // The rectangle of cells under the face's points.
        int xMin = terrain->side, zMin = terrain->side, xMax = -1, zMax = -1;
        for (const slFeature *point : face->points) {
            size_t k = 0;
            // Finds the point's rank among the shape's points, which is its index in cells.
            for (size_t i = static_cast<size_t>(shape->firstPoint); i < shape->features.size(); i++, k++) {
                if (shape->features[i] == point) break;
            }
            const PointCell &cell = cells[k];
            if (!cell.over) continue;
            xMin = std::min(xMin, cell.x);
            xMax = std::max(xMax, cell.x);
            zMin = std::min(zMin, cell.z);
            zMax = std::max(zMax, cell.z);
        }
        // None of the face's points is over the terrain, so the rectangle is still empty.
        if (xMax < 0) continue;

        slPlane worldPlane;
        worldPlane.normal = normal;
        slVectorXform(&position->rotation, &face->plane.vertex, &worldPlane.vertex);
        slVectorAdd(&worldPlane.vertex, &position->location, &worldPlane.vertex);
        auto clipGridEdge = [&](const slVector &a, const slVector &b) {
            int upper, lower;
            double upperLambda, lowerLambda;
            // The face's side planes point inwards, so what survives is the stretch of the grid
            // edge between the face's sides. Lambda is 1 at a and 0 at b.
            if (!slClipEdgePoints(&a, &b, face->voronoi.data(), position, face->edgeCount, &upper, &lower,
                                  &upperLambda, &lowerLambda)) {
                return;
            }
            auto test = [&](double lambda) {
                slVector p = {b.x + lambda * (a.x - b.x), b.y + lambda * (a.y - b.y),
                              b.z + lambda * (a.z - b.z)};
                // The face's normal points down and out of the shape, so a negative d means that
                // the terrain point is above the face. For a level face at height 1 and a grid
                // point at 1.2, d = -0.2 and the contact normal is (0, 1, 0).
                double d = slPlaneDistance(&worldPlane, &p);
                if (d > kDeepContactDepth && d < 0) {
                    slVector up;
                    slVectorMul(&normal, -1.0, &up);
                    addContact(record, sum, p, d, up);
                }
            };
            test(upperLambda);
            // An end b that was not cut is a grid point where another side of triangle 1 starts,
            // so testing it here could record it twice.
            if (lower != -1) test(lowerLambda);
        };
        for (int x = xMin; x <= xMax; x++) {
            for (int z = zMin; z <= zMax; z++) {
                slVector p01 = slTerrainPoint(terrain, x, z + 1), p10 = slTerrainPoint(terrain, x + 1, z);
                slVector p11 = slTerrainPoint(terrain, x + 1, z + 1);
                // Each cell offers only the sides of its triangle 1; its sides at P00 belong to
                // the cells before it. Sides on the far border of the rectangle are left out.
                if (z < zMax) clipGridEdge(p01, p11);
                if (x < xMax) clipGridEdge(p11, p10);
                bool first = x == xMin && z == zMin, last = x == xMax && z == zMax;
                if (!first && !last) clipGridEdge(p10, p01);
            }
        }
    }
}

}  // namespace

slVector slTerrainPoint(const slTerrain *terrain, int x, int z) {
    return {terrain->position.x + x * terrain->xscale, terrain->position.y + terrain->height(x, z),
            terrain->position.z + z * terrain->xscale};
}

slTerrain *slNewTerrain(int power, double xscale) {
    // The power is checked before it is used as a shift, and the negated comparison rejects a NaN
    // scale. The largest power, 12, gives 4097 points per row.
    if (power < 0 || power > 12 || !(xscale > 0) || !std::isfinite(xscale)) {
        slMessage(MSG_ALWAYS, "cannot make a terrain of power %d and scale %g\n", power, xscale);
        return nullptr;
    }
    auto *terrain = new slTerrain;
    terrain->side = (1 << power) + 1;
    terrain->xscale = xscale;
    size_t side = static_cast<size_t>(terrain->side);
    terrain->heights.assign(side * side, 0.0f);
    terrain->vertexNormals.assign(side * side, slVector{0, 1, 0});
    for (auto &normals : terrain->faceNormals) normals.assign((side - 1) * (side - 1), slVector{0, 1, 0});
    slVector origin = {0, 0, 0};
    // Must follow the sizing of the arrays, because it recomputes the normals and the box from
    // them.
    slTerrainSetLocation(terrain, &origin);
    return terrain;
}

void slFreeTerrain(slTerrain *terrain) {
    // The hook stays null until a renderer installs it, and a drawList of 0 means that nothing was
    // compiled.
    if (terrain->drawList && gShapeDrawListRelease) gShapeDrawListRelease(terrain->drawList);
    slHandleForget(terrain);
    delete terrain;
}

// Moves the terrain by setting its corner of lowest x and z; center->y becomes the level that
// heights are added to. The derived data is recomputed at once, which brings the bounding box to
// the new place.
void slTerrainSetLocation(slTerrain *terrain, const slVector *center) {
    double half = terrain->side * terrain->xscale / 2;
    slVectorSet(&terrain->position, center->x - half, center->y, center->z - half);
    terrain->recompile = 1;
    slTerrainInitialize(terrain);
}

void slTerrainSetScale(slTerrain *terrain, double xscale) {
    if (!(xscale > 0) || !std::isfinite(xscale)) return;
    double half = terrain->side * terrain->xscale / 2;
    // The centre must be worked out with the old scale, before xscale changes, so that the terrain
    // grows or shrinks about it.
    slVector center = {terrain->position.x + half, terrain->position.y, terrain->position.z + half};
    terrain->xscale = xscale;
    slTerrainSetLocation(terrain, &center);
    // Cleared after the call, since slTerrainSetLocation sets it.
    terrain->initialized = 0;
    terrain->recompile = 1;
}

void slTerrainInitialize(slTerrain *terrain) {
    slTerrainMakeNormals(terrain);
    slTerrainBoundingBox(terrain);
    terrain->initialized = 1;
}

void slTerrainMakeNormals(slTerrain *terrain) {
    int side = terrain->side;
    double lowest = DBL_MAX, highest = 0;
    for (int x = 0; x < side - 1; x++) {
        for (int z = 0; z < side - 1; z++) {
            slVector p00 = slTerrainPoint(terrain, x, z), p01 = slTerrainPoint(terrain, x, z + 1);
            slVector p10 = slTerrainPoint(terrain, x + 1, z), p11 = slTerrainPoint(terrain, x + 1, z + 1);
            // The operand order makes the normals point up. On flat ground with scale 1 this is
            // (1, 0, -1) x (0, 0, -1) = (0, 1, 0).
            terrain->faceNormals[0][cellIndex(terrain, x, z)] = unitCross(minus(p10, p01), minus(p00, p01));
            terrain->faceNormals[1][cellIndex(terrain, x, z)] = unitCross(minus(p11, p01), minus(p10, p01));
            lowest = std::min(lowest, static_cast<double>(terrain->height(x, z)));
            highest = std::max(highest, static_cast<double>(terrain->height(x, z)));
        }
    }
    terrain->minHeight = lowest;
    terrain->heightRange = highest - lowest;

    for (int x = 0; x < side; x++) {
        for (int z = 0; z < side; z++) {
            slVector sum = {0, 0, 0};
            // Sums the normals of the triangles that meet at the grid point: one in cell (x, z),
            // two in each of the cells beside it and one in the cell diagonally before it. Cells
            // outside the grid are skipped, so a border point averages fewer.
            auto add = [&](int cx, int cz, int triangle) {
                if (cx < 0 || cz < 0 || cx >= side - 1 || cz >= side - 1) return;
                slVectorAdd(&sum, &terrain->faceNormals[triangle][cellIndex(terrain, cx, cz)], &sum);
            };
            add(x, z, 0);
            add(x - 1, z, 0);
            add(x - 1, z, 1);
            add(x, z - 1, 0);
            add(x, z - 1, 1);
            add(x - 1, z - 1, 1);
            slVectorNormalize(&sum);
            terrain
                ->vertexNormals[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(z)] =
                sum;
        }
    }
}

void slTerrainBoundingBox(slTerrain *terrain) {
    // Starting both at 0 keeps the base level position.y inside the box: heights from 2 to 5 give
    // a box from 0 to 5 above it.
    double highest = 0, lowest = 0;
    for (float h : terrain->heights) {
        highest = std::max(highest, static_cast<double>(h));
        lowest = std::min(lowest, static_cast<double>(h));
    }
    double extent = terrain->side * terrain->xscale;
    slVectorSet(&terrain->max, terrain->position.x + extent, terrain->position.y + highest,
                terrain->position.z + extent);
    slVectorSet(&terrain->min, terrain->position.x, terrain->position.y + lowest, terrain->position.z);
}

double slAverageDiamondValues(const slTerrain *terrain, int x, int z, int step) {
    int period = terrain->side - 1;
    // The last row and column repeat the first, so the period is side - 1. The second modulo is
    // needed because % keeps the sign: with side 5, index -1 becomes (-1 + 4) % 4 = 3.
    auto wrap = [period](int i) { return ((i % period) + period) % period; };
    return (terrain->height(wrap(x - step), z) + terrain->height(wrap(x + step), z) +
            terrain->height(x, wrap(z - step)) + terrain->height(x, wrap(z + step))) /
           4.0;
}

// Diamond-square midpoint displacement: each pass sets the centres of the squares, then the
// midpoints of their sides, and halves the step. Every height is overwritten, so the old ones have
// no influence.
void slFractalTerrainMatrix(slTerrain *terrain, double roughness, double height) {
    int side = terrain->side;
    terrain->height(0, 0) = terrain->height(0, side - 1) = terrain->height(side - 1, 0) =
        terrain->height(side - 1, side - 1) = 0;
    int step = (side - 1) / 2;
    // A larger roughness makes the offsets shrink faster and the ground smoother. With 1, the
    // amplitude is 0.5 in the first pass and 0.25 in the second.
    double amplitude = 1, factor = std::pow(2.0, -roughness);
    while (step > 0) {
        amplitude *= factor;
        for (int x = step; x < side - 1; x += 2 * step) {
            for (int z = step; z < side - 1; z += 2 * step) {
                double mean = (terrain->height(x - step, z - step) + terrain->height(x - step, z + step) +
                               terrain->height(x + step, z - step) + terrain->height(x + step, z + step)) /
                              4.0;
                terrain->height(x, z) = static_cast<float>(mean + amplitude * randomOffset());
            }
        }
        int row = 0;
        for (int x = 0; x < side - 1; x += step, row++) {
            // Runs after the centres, which these averages read. Alternate rows start at step or 0
            // to hit only side midpoints: with side 5 and step 2 these are (0, 2) and (2, 0).
            for (int z = row % 2 == 0 ? step : 0; z < side - 1; z += 2 * step) {
                float value = static_cast<float>(slAverageDiamondValues(terrain, x, z, step) +
                                                 amplitude * randomOffset());
                terrain->height(x, z) = value;
                // Copying the first row and column to the last keeps opposite borders equal, which
                // the wrapping in slAverageDiamondValues relies on.
                if (x == 0) terrain->height(side - 1, z) = value;
                if (z == 0) terrain->height(x, side - 1) = value;
            }
        }
        step /= 2;
    }
    // Scaling comes last, so height stretches the finished relief without changing its form.
    for (float &h : terrain->heights) h = static_cast<float>(h * height);
}

void slGenerateFractalTerrain(slTerrain *terrain, double roughness, double height) {
    slFractalTerrainMatrix(terrain, roughness, height);
    // Only marks the derived data as stale; normals and box keep their old values until
    // slTerrainInitialize runs.
    terrain->initialized = 0;
    terrain->recompile = 1;
}

int slTerrainTestPair(slWorldObject *firstObject, slWorldObject *secondObject, const slShape *firstShape,
                      const slShape *secondShape, const slPosition *firstPosition,
                      const slPosition *secondPosition, int firstEntry, int secondEntry,
                      slCollision *record) {
    bool firstIsTerrain = firstObject->type == WO_TERRAIN;
    if (firstIsTerrain && secondObject->type == WO_TERRAIN) return CT_DISJOINT;
    slTerrain *terrain = static_cast<slTerrain *>((firstIsTerrain ? firstObject : secondObject)->data);
    const slShape *shape = firstIsTerrain ? secondShape : firstShape;
    const slPosition *position = firstIsTerrain ? secondPosition : firstPosition;
    int terrainEntry = firstIsTerrain ? firstEntry : secondEntry,
        otherEntry = firstIsTerrain ? secondEntry : firstEntry;
    if (!terrain || !shape || !position) return CT_DISJOINT;
    if (!terrain->initialized) slTerrainInitialize(terrain);

    slCollision scratch;
    // The clip functions write contacts unconditionally, so a caller that wants only the answer
    // gets a scratch record.
    slCollision *into = record ? record : &scratch;
    into->pointCount = 0;
    ContactSum sum;
    if (shape->type == ST_SPHERE)
        sphereClip(terrain, position->location, shape->radius, into, sum);
    else
        shapeClip(terrain, shape, position, into, sum);
    // Without contacts the record keeps its earlier entries, normal and distance; only pointCount
    // was reset.
    if (sum.count == 0) return CT_DISJOINT;

    slVector mean;
    slVectorMul(&sum.normal, 1.0 / sum.count, &mean);
    // The lower entry becomes entry1, and the normal points from entry2's object towards entry1's.
    // The clips' normals point away from the terrain, so they are negated when the terrain is
    // entry1: terrain 2 and box 5 on flat ground give (0, -1, 0).
    if (otherEntry > terrainEntry) {
        into->entry1 = terrainEntry;
        into->entry2 = otherEntry;
        slVectorMul(&mean, -1.0, &into->normal);
    } else {
        into->entry1 = otherEntry;
        into->entry2 = terrainEntry;
        into->normal = mean;
    }
    into->distance = sum.deepest;
    return CT_PENETRATE;
}

unsigned char *slSerializeTerrain(const slTerrain *terrain, int *size) {
    size_t side = static_cast<size_t>(terrain->side);
    size_t total = side * side * 4 + 28;
    auto *blob = static_cast<unsigned char *>(slMalloc(total));
    int32_t sideValue = terrain->side;
    std::memcpy(blob, &sideValue, 4);
    // The scale sits at byte 4, which need not be aligned for a double, hence the byte copies.
    // Values are stored in the machine's own byte order.
    std::memcpy(blob + 4, &terrain->xscale, 8);
    for (size_t x = 0; x < side; x++) {
        for (size_t z = 0; z < side; z++) {
            float h = terrain->heights[x * side + z];
            // The blob swaps the index order used in memory. With side 3, height [1][2] is element
            // 5 in memory but element 1 + 3 * 2 = 7 in the blob, at byte 24 + 28 = 52.
            std::memcpy(blob + 24 + 4 * (x + side * z), &h, 4);
        }
    }
    *size = static_cast<int>(total);
    return blob;
}
