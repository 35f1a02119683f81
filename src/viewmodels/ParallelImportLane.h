#pragma once

#include "models/Device.h"
#include "models/Project.h"
#include "services/engine/CopyEngine.h"

#include <QObject>
#include <memory>

// One extra import lane: a copy engine of its own for one card that arrived while the main
// engine was busy. Views observe its engine.
class ParallelImportLane : public QObject {
    Q_OBJECT
public:
    ParallelImportLane(Device device, Project project, std::unique_ptr<CopyEngine> engine, QObject* parent = nullptr)
        : QObject(parent)
        , id(device.id)
        , device(std::move(device))
        , project(std::move(project))
        , engine_(std::move(engine))
    {
    }

    const QString id;
    const Device device;
    const Project project;
    CopyEngine& engine() const { return *engine_; }

private:
    std::unique_ptr<CopyEngine> engine_;
};
