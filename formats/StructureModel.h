#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// One block of a structure model: a catalog row (procedural models) or a
// namespaced id read from a template (then row is 0).
struct StructureBlock {
    qint32 x = 0;
    qint32 y = 0; // up
    qint32 z = 0;
    qint32 row = 0;
    QString id;
};

// A small block model of one generated structure at a world position, with
// the texts a viewer shows beside it. Cell (x, y, z) lies at world position
// (originX + x, originY + y, originZ + z).
struct StructureModel {
    QVector<StructureBlock> blocks;
    qint32 sizeX = 0;
    qint32 sizeY = 0;
    qint32 sizeZ = 0;
    qint32 originX = 0;
    qint32 originY = 0;
    qint32 originZ = 0;
    qint32 groundY = 64;
    QString title;
    QString wikiUrl;
    QVector<QPair<QString, QString>> notes; // (what is found, where or how)
    bool underground = false;
};
