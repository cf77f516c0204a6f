// SPDX-License-Identifier: GPL-3.0-or-later
// Anchor for the fakes library; the fakes themselves live in their own files beside it.
namespace ravik::fakes {
void fakesLinked() {}
} // namespace ravik::fakes
