// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme/theme_colors.h"

namespace ravik {

void ColorRoles::setRoles(const QVariantMap &roles) {
    // An equal map returns early, so rolesChanged is emitted only for a real difference.
    if (m_roles == roles)
        return;
    m_roles = roles;
    Q_EMIT rolesChanged();
}

QColor ColorRoles::role(const QString &name) const {
    // A name missing from the map gives an invalid variant, which becomes transparent.
    const QVariant value = m_roles.value(name);
    return value.isValid() ? value.value<QColor>() : QColor(Qt::transparent);
}

void PanelColors::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace ravik
