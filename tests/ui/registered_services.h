// SPDX-License-Identifier: GPL-3.0-or-later
// Changes to the view services the models QML makes read. Each change starts from the set
// registered before it, so what a test does not change keeps its value: in this folder that is
// the closed website hosts every program starts with.
#pragma once

#include "ui/services/view_services.h"

#include <QStringList>
#include <QUrl>
#include <functional>

namespace ravik::testing {

// Changes the registered set for the rest of the program.
inline void changeViewServices(const std::function<void(ViewServices &)> &change) {
    ViewServices changed = ViewServices::registered();
    change(changed);
    ViewServices::registerServices(std::move(changed));
}

// Registers a changed copy of the registered set while it lives, and the set before it after.
class ScopedViewServices {
public:
    explicit ScopedViewServices(const std::function<void(ViewServices &)> &change)
        : m_before(ViewServices::registered()) {
        changeViewServices(change);
    }
    ~ScopedViewServices() { ViewServices::registerServices(m_before); }
    ScopedViewServices(const ScopedViewServices &) = delete;
    ScopedViewServices &operator=(const ScopedViewServices &) = delete;

private:
    ViewServices m_before;
};

// While it lives, the pages the screens open are appended to `opened` (in `format`) instead of
// reaching the desktop's browser.
class RecordedPages : public ScopedViewServices {
public:
    explicit RecordedPages(QStringList &opened, QUrl::FormattingOptions format = QUrl::PrettyDecoded)
        : ScopedViewServices([&opened, format](ViewServices &views) {
            views.openUrl = [&opened, format](const QUrl &url) {
                opened.append(url.toString(format));
                return true;
            };
        }) {}
};

} // namespace ravik::testing
