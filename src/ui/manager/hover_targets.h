// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps Qt Quick's record of which pointer handlers took the current pointer event bounded.
//
// Qt Quick (6.4) lists, per pointing device, the pointer handlers an event has reached, so that
// one event reaches each handler once; a pointer event empties the list as its delivery begins.
// The hover that a window delivers with each frame while the pointer rests over it (so that
// controls moving under a still pointer show hovered) is delivered without emptying it: every
// frame adds each hover handler under the pointer again. With the pointer resting over the
// window and the window drawing (the dashboard's clock, a connect's animations), the list grows
// for as long as the pointer does not move, by megabytes over a few hundred connects.
#pragma once

class QQuickWindow;

namespace ravik {

// Empties the lists after each frame's events, as the next pointer event would: the lists stand
// for one event's delivery, and none is under way between frames. For the life of the window.
void boundHoverDeliveryTargets(QQuickWindow *window);

// The entries the lists hold now, over every pointing device.
[[nodiscard]] long long hoverDeliveryTargetCount();

} // namespace ravik
