// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/manager/hover_targets.h"

#include <QInputDevice>
#include <QList>
#include <QQuickWindow>

// Qt Quick's own list, reached through its exported accessor (its private headers are not
// installed): one per pointing device.
class QQuickPointerHandlerPrivate {
public:
    static QList<QObject *> &deviceDeliveryTargets(const QInputDevice *device);
};

namespace ravik {

namespace {

template<class F>
void forEachPointingDevice(F &&f) {
    for (const QInputDevice *device : QInputDevice::devices()) {
        if (device->type() != QInputDevice::DeviceType::Keyboard)
            f(device);
    }
}

} // namespace

void boundHoverDeliveryTargets(QQuickWindow *window) {
    if (!window)
        return;
    // After the frame's hover delivery and before the next frame: on the window's thread, outside
    // any event's delivery.
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [] {
        forEachPointingDevice([](const QInputDevice *device) {
            QQuickPointerHandlerPrivate::deviceDeliveryTargets(device).clear();
        });
    });
}

long long hoverDeliveryTargetCount() {
    long long count = 0;
    forEachPointingDevice([&count](const QInputDevice *device) {
        count += QQuickPointerHandlerPrivate::deviceDeliveryTargets(device).size();
    });
    return count;
}

} // namespace ravik
