#pragma once

#include "models/Ejection.h"

#include <QString>
#include <optional>

// Why an ejection was refused, in the user's words; none for pending and done.
std::optional<QString> ejectionDetail(const EjectionStatus& status);
