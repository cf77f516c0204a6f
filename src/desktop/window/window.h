// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of the desktop client: start-up preparation (single-instance lock, URL
// schemes, window options and position), show, hide, close and the visibility query.
#pragma once

#include "desktop/window/window_service.h"
#include "foundation/models/config.h"
#include "state/shell.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace ravik {

class Render;
class SingleInstanceLock;
class AppLinkSource;

// Where the window opens and how large: inside the available area of a display (without the
// desktop's panels), at its design size or, on a display too small for that, as large as the
// area, with the minimum size lowered to match.
struct WindowPlacement {
    QPoint position;
    QSize size;
    QSize minimumSize;

    bool operator==(const WindowPlacement &) const = default;
};

// The display is the one that holds either saved corner (the saved top-left kept as far as the
// area allows); without a saved position, or with one that no display holds any more, the
// window is centred on the display under the pointer, else on the primary one. None without
// displays.
[[nodiscard]] std::optional<WindowPlacement> windowPlacement(const WindowProps &saved,
                                                             const QList<DisplayArea> &displays,
                                                             QPoint cursor, QSize size, QSize minimumSize);

class DesktopWindow : public Window {
public:
    static constexpr QSize initialSize{400, 844};
    static constexpr QSize minimumSize{375, 667};

    struct Services {
        SingleInstanceLock *lock = nullptr;
        AppLinkSource *links = nullptr;
        Render *render = nullptr;
        // The window's saved geometry, read once by `init`.
        std::function<WindowProps()> savedGeometry;
        // Registers the URL schemes, all at once.
        std::function<void(const QStringList &)> registerSchemes;
        // The links this start was given, forwarded to a running instance.
        QStringList startLinks;
        // Where the running instance listens for links.
        QString linkSocketPath;
        // Shows why the start cannot go on, and returns once the user has read it.
        std::function<void(const QString &text)> showStartFailure;
        // Ends the process with the exit code given; never returns in the application.
        std::function<void(int exitCode)> endProcess;
    };

    explicit DesktopWindow(Services services);

    // The native window, once the UI has made it; `init` applies its window steps then.
    void attach(WindowService *service);
    [[nodiscard]] WindowService *service() const { return m_service; }

    QCoro::Task<> init() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> close() override;
    QCoro::Task<bool> isVisible() override;

private:
    void prepareWindow();

    Services m_services;
    QPointer<WindowService> m_service;
    bool m_initialised = false;
    bool m_prepared = false;
};

} // namespace ravik
