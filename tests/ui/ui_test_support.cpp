// SPDX-License-Identifier: GPL-3.0-or-later
// The screen tests' shared QObjects, compiled once here rather than in every test program: the
// galleries' helper and the demo panel's driver.
#include "demo_panel_driver.h"
#include "gallery_support.h"
