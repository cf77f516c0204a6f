// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window/window.h"

#include "desktop/link/app_links.h"
#include "desktop/lock/single_instance_lock.h"
#include "desktop/render/render.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ravik {

namespace {

// Decides where the window opens and carries the client's start from the lock to a prepared
// window. DesktopWindow::init either ends the start, because the lock is unusable or another
// instance holds it, or goes on to register the schemes and listen for links. The native window
// may be attached before or after that: attach and init both lead to prepareWindow, which does its
// work once, when both have happened. It takes position and sizes from windowPlacement, which
// depends on its arguments alone.
QRect rectangleOf(const DisplayArea &display) {
    return QRect(display.workArea.topLeft(), display.size);
}

// Half-open: the right and bottom edges are outside.
bool holds(const QRect &rect, double x, double y) {
    // The edges are computed because QRect::right() is left + width - 1. A display 1920 wide at 0
    // holds 1919.5 but not 1920, which belongs to a neighbour starting there.
    return x >= rect.left() && x < rect.left() + rect.width() && y >= rect.top() &&
           y < rect.top() + rect.height();
}

} // namespace

std::optional<WindowPlacement> windowPlacement(const WindowProps &saved, const QList<DisplayArea> &displays,
                                               QPoint cursor, QSize size, QSize minimumSize) {
    const double left = saved.left.value_or(0);
    const double top = saved.top.value_or(0);
    // A corner of exactly (0, 0) counts as not saved, just like missing values; one coordinate
    // other than 0 is enough.
    const bool savedPosition = left != 0 || top != 0;
    const DisplayArea *chosen = nullptr;
    if (savedPosition)
        for (const DisplayArea &display : displays) {
            const QRect rect = rectangleOf(display);
            // One corner is enough, so a window partly off the display still finds it. Saved at
            // (-100, 50) with 400x844, its far corner (300, 894) lies on a 1920x1080 display at
            // the origin, and the clamp below then moves left to 0.
            if (holds(rect, left, top) || holds(rect, left + saved.width, top + saved.height)) {
                chosen = &display;
                break;
            }
        }
    // Taken before the fallbacks fill in chosen; later it would be true for them too, and the
    // window would be clamped to a stale corner instead of centred.
    const bool keepSaved = chosen != nullptr;
    for (const DisplayArea &display : displays)
        if (!chosen && holds(rectangleOf(display), cursor.x(), cursor.y()))
            chosen = &display;
    for (const DisplayArea &display : displays)
        if (!chosen && display.primary)
            chosen = &display;
    // Reached when neither the pointer nor the primary flag picked a display.
    if (!chosen && !displays.isEmpty())
        chosen = &displays.constFirst();
    if (!chosen)
        return std::nullopt;

    const QRect area =
        chosen->workArea.isEmpty() ? QRect(chosen->workArea.topLeft(), chosen->size) : chosen->workArea;
    WindowPlacement placement;
    // The minimum is bounded by the size already cut down, so it can never exceed it. In an area
    // 600 high, 400x844 becomes 400x600 and the minimum 375x667 becomes 375x600.
    placement.size = size.boundedTo(area.size());
    placement.minimumSize = minimumSize.boundedTo(placement.size);
    // Not negative, as the size was bounded by the area; the clamp needs that. An area of
    // 1920x1040 leaves 1520 and 196 for 400x844: a saved left of 1800 ends at 1520, and a centred
    // window stands at (760, 98).
    const int freeX = area.width() - placement.size.width();
    const int freeY = area.height() - placement.size.height();
    // Clamped as doubles: a saved corner far off every display is no integer.
    if (keepSaved)
        placement.position =
            QPoint(area.x() + int(std::lround(std::clamp(left - area.x(), 0.0, double(freeX)))),
                   area.y() + int(std::lround(std::clamp(top - area.y(), 0.0, double(freeY)))));
    else
        placement.position = QPoint(area.x() + freeX / 2, area.y() + freeY / 2);
    return placement;
}

DesktopWindow::DesktopWindow(Services services)
    : m_services(std::move(services)) {}

void DesktopWindow::attach(WindowService *service) {
    m_service = service;
    // Before init has succeeded the service is just stored, and init prepares it at its end.
    if (m_initialised)
        prepareWindow();
}

QCoro::Task<> DesktopWindow::init() {
    if (m_initialised)
        co_return;
    // This call is also what takes the lock that the held() check below asks about. A refusal
    // without a failure text falls through to that check.
    if (m_services.lock && !m_services.lock->acquire() && !m_services.lock->failure().isEmpty()) {
        // Not another instance: the data folder cannot hold the lock (read-only, missing, full of
        // something else). Nothing could be saved in it either; the start ends and says why.
        const QString text = appLocalizations().dataFolderNotWritable(m_services.lock->failure());
        std::fputs(QString(text + u'\n').toLocal8Bit().constData(), stderr);
        commonPrint().log(QStringLiteral("start ended: the lock file cannot be used: ") +
                              m_services.lock->failure(),
                          LogLevel::error);
        if (m_services.showStartFailure)
            m_services.showStartFailure(text);
        if (m_services.endProcess)
            m_services.endProcess(1);
        // Needed where endProcess is unset or returns: nothing below may run without the lock, and
        // m_initialised stays false, so attach will not prepare a window.
        co_return;
    }
    if (m_services.lock && !m_services.lock->held()) {
        // Another instance runs: it takes this start's links and brings its window up, and
        // this one ends quietly. Links it could not take (too long, or nobody listening) are
        // reported, and the exit code says so.
        int exitCode = 0;
        // The forwarding stands first in the condition so that it runs for a start without links
        // too; an empty list then leaves the exit code at 0.
        if (!forwardAppLinks(m_services.linkSocketPath, m_services.startLinks) &&
            !m_services.startLinks.isEmpty()) {
            std::fputs("raVIK: the running instance did not take the links of this start (too long, or "
                       "it does not listen)\n",
                       stderr);
            exitCode = 1;
        }
        if (m_services.endProcess)
            m_services.endProcess(exitCode);
        co_return;
    }
    if (m_services.registerSchemes)
        m_services.registerSchemes(appLinkSchemes());
    // This start's own links go through the same source as those that come in later from other
    // starts.
    if (m_services.links) {
        m_services.links->listen(m_services.linkSocketPath);
        for (const QString &link : m_services.startLinks)
            m_services.links->deliver(link);
    }
    m_initialised = true;
    if (m_service)
        prepareWindow();
}

void DesktopWindow::prepareWindow() {
    if (m_prepared || !m_service)
        return;
    m_prepared = true;
    WindowService &window = *m_service;
    window.setFrameless(true);
    window.setMaximizable(false);
    const WindowProps saved = m_services.savedGeometry ? m_services.savedGeometry() : WindowProps{};
    const std::optional<WindowPlacement> placement =
        windowPlacement(saved, window.displays(), window.cursorPosition(), initialSize, minimumSize);
    if (placement)
        window.setPosition(placement->position);
    // The special states are left before the size is set, so that the size is applied to a normal
    // window.
    if (window.isFullScreen())
        window.leaveFullScreen();
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.restore();
    // Without displays there is no placement: the position is left alone and the design sizes are
    // used.
    window.setSize(placement ? placement->size : initialSize);
    window.setMinimumSize(placement ? placement->minimumSize : minimumSize);
    window.setPreventClose(true);
}

QCoro::Task<> DesktopWindow::show() {
    // Done before the window check, so rendering resumes even when no window is attached; hide
    // pauses it in the same way.
    if (m_services.render)
        m_services.render->resume();
    if (!m_service)
        co_return;
    if (m_service->isMinimized())
        m_service->restore();
    m_service->showActivated();
    m_service->focus();
    m_service->setSkipTaskbar(false);
}

QCoro::Task<> DesktopWindow::hide() {
    if (m_services.render)
        m_services.render->pause();
    if (!m_service)
        co_return;
    m_service->hide();
    m_service->setSkipTaskbar(true);
}

QCoro::Task<> DesktopWindow::close() {
    if (m_services.endProcess)
        m_services.endProcess(0);
    co_return;
}

QCoro::Task<bool> DesktopWindow::isVisible() {
    // No window, or one already destroyed and so cleared from the QPointer, counts as not visible.
    const bool visible = m_service && m_service->isVisible();
    const QString answer = visible ? QStringLiteral("true") : QStringLiteral("false");
    commonPrint().log(QStringLiteral("window visible check: ") + answer);
    co_return visible;
}

} // namespace ravik
