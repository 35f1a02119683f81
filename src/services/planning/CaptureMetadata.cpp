/*
 * Merges a second reading into this one field by field, keeping every value already present.
 */
#include "CaptureMetadata.h"

void CaptureMetadata::fill(const CaptureMetadata& other)
{
    if (!captureDate)
        captureDate = other.captureDate;
    if (!cameraMake)
        cameraMake = other.cameraMake;
    if (!cameraModel)
        cameraModel = other.cameraModel;
    if (!lensModel)
        lensModel = other.lensModel;
}
