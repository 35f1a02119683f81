/*
 * Keeps a project draft in step with three editors: each editor's edited signal copies that
 * editor's current values into the referenced draft (the tree also updating hasEmptyLevel), then
 * emits edited, so owners follow one signal.
 */
#include "ProjectEditors.h"

ProjectEditors::ProjectEditors(Panels& panels, Project& draft, QObject* parent)
    : QObject(parent)
    , destinations(panels)
    , draft_(draft)
{
    connect(&filter, &FileKindFilterModel::edited, this, [this] {
        draft_.includedKinds = filter.kinds();
        draft_.includedExtensions = filter.extraExtensions();
        draft_.excludedExtensions = filter.excludedExtensions();
        emit edited();
    });
    connect(&tree, &TemplateTreeModel::edited, this, [this] {
        draft_.pathTemplate = tree.pathTemplate();
        hasEmptyLevel = tree.hasEmptyLevel();
        emit edited();
    });
    connect(&destinations, &SecondaryDestinationsModel::edited, this, [this] {
        draft_.secondaryDestinationPaths = destinations.paths();
        emit edited();
    });
}
