// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/theme/screen_area.h"

#include <QScreen>

namespace ravik {

// Chains two connections: a screen change of the window moves the geometry connection to the new
// screen, and either event recomputes the height. A new target calls followScreen() directly, as
// no signal reports the screen it is already on.
void ScreenArea::setTarget(QWindow *window) {
    if (m_window == window)
        return;
    disconnect(m_screenChange);
    m_window = window;
    if (window)
        m_screenChange = connect(window, &QWindow::screenChanged, this, &ScreenArea::followScreen);
    followScreen();
    Q_EMIT targetChanged();
}

void ScreenArea::followScreen() {
    // Dropped first, or the previous screen would go on triggering update().
    disconnect(m_areaChange);
    if (QScreen *screen = m_window ? m_window->screen() : nullptr)
        m_areaChange = connect(screen, &QScreen::availableGeometryChanged, this, &ScreenArea::update);
    update();
}

void ScreenArea::update() {
    const QScreen *screen = m_window ? m_window->screen() : nullptr;
    const int height = screen ? screen->availableGeometry().height() : 0;
    if (height == m_availableHeight)
        return;
    m_availableHeight = height;
    Q_EMIT availableHeightChanged();
}

} // namespace ravik
