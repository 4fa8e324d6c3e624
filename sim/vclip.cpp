// The pair test of the narrow phase (see vclip.h).
#include "sim/vclip.h"

#include "sim/shape.h"
#include "sim/vclipData.h"

int slClipPoint(const slVector *point, const slPlane *planes, const slPosition *position, int n, int *index,
                double *distance) {
    for (int i = 0; i < n; i++) {
        slVector normal, vertex, offset;
        slVectorXform(&position->rotation, &planes[i].normal, &normal);
        slVectorXform(&position->rotation, &planes[i].vertex, &vertex);
        slVectorAdd(&vertex, &position->location, &vertex);
        slVectorSub(point, &vertex, &offset);
        double d = slVectorDot(&normal, &offset);
        if (d < 0.0) {
            if (index) *index = i;
            if (distance) *distance = d;
            return 0;
        }
    }
    return 1;
}

int slNextCollisionPoint(slCollision *record) {
    if (record->pointCount == record->pointCapacity) {
        record->pointCapacity = record->pointCapacity ? static_cast<short>(record->pointCapacity * 2) : 4;
        record->points.resize(static_cast<size_t>(record->pointCapacity));
        record->depths.resize(static_cast<size_t>(record->pointCapacity));
    }
    return record->pointCount++;
}

int slSphereSphereCheck(slVclipData *data, const slShape *shape1, const slPosition *position1, const slShape *shape2,
                        const slPosition *position2, int entryA, int entryB, slCollision *record) {
    const slVector &c1 = position1->location, &c2 = position2->location;
    slVector between;
    slVectorSub(&c2, &c1, &between);
    double d = slVectorLength(&between) - (shape1->radius + shape2->radius);
    if (d > 0.0) {
        if (record) record->distance = d;
        return CT_DISJOINT;
    }
    if (!record) return CT_PENETRATE;
    slVector u = between;
    slVectorNormalize(&u);
    int i = slNextCollisionPoint(record);
    slVectorMul(&u, shape1->radius, &record->points[i]);
    slVectorAdd(&record->points[i], &c1, &record->points[i]);
    record->depths[i] = d;
    record->distance = d;
    record->entry1 = entryA;
    record->entry2 = entryB;
    slVectorMul(&u, -1.0, &record->normal);
    return CT_PENETRATE;
}

int slTestPair(slPairEntry *pair, slVclipData *data, int entryA, int entryB, slCollision *record) {
    if (!data->objects[entryA] || !data->objects[entryB]) return CT_DISJOINT;
    slShape *shapeA = data->shapes[entryA], *shapeB = data->shapes[entryB];
    if (!shapeA || !shapeB) return CT_DISJOINT;
    if (record) record->pointCount = 0;
    if (shapeA->type == ST_SPHERE && shapeB->type == ST_SPHERE) {
        return slSphereSphereCheck(data, shapeA, data->positions[entryA], shapeB, data->positions[entryB], entryA,
                                   entryB, record);
    }
    return CT_DISJOINT;
}
