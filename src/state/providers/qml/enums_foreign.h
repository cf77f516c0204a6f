// SPDX-License-Identifier: GPL-3.0-or-later
// The data model's enumerations for QML, by their C++ names: `Enums.Mode.global`.
#pragma once

#include "foundation/enum/enum.h"

#include <QQmlEngine>

namespace ravik {
namespace EnumsForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ravik)
QML_NAMED_ELEMENT(Enums)
} // namespace EnumsForeign
} // namespace ravik
