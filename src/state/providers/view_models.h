// SPDX-License-Identifier: GPL-3.0-or-later
// Small tuples that carry what a selector picked out of a value; equal when every part is equal
// (collections element by element), so a provider built on one recomputes only when a picked
// part changed.
#pragma once

#include "foundation/models/record.h"

namespace ravik {

template<class A, class B>
struct VM2 {
    A a{};
    B b{};
    bool operator==(const VM2 &) const = default;
};

template<class A, class B, class C>
struct VM3 {
    A a{};
    B b{};
    C c{};
    bool operator==(const VM3 &) const = default;
};

template<class A, class B, class C, class D>
struct VM4 {
    A a{};
    B b{};
    C c{};
    D d{};
    bool operator==(const VM4 &) const = default;
};

template<class A, class B>
size_t qHash(const VM2<A, B> &v, size_t seed = 0) {
    return json::combine(json::hashOf(v.a, seed), json::hashOf(v.b));
}
template<class A, class B, class C>
size_t qHash(const VM3<A, B, C> &v, size_t seed = 0) {
    return json::combine(json::combine(json::hashOf(v.a, seed), json::hashOf(v.b)), json::hashOf(v.c));
}
template<class A, class B, class C, class D>
size_t qHash(const VM4<A, B, C, D> &v, size_t seed = 0) {
    return json::combine(
        json::combine(json::combine(json::hashOf(v.a, seed), json::hashOf(v.b)), json::hashOf(v.c)),
        json::hashOf(v.d));
}

} // namespace ravik
