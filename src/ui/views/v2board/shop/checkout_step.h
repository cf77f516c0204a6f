// SPDX-License-Identifier: GPL-3.0-or-later
// What a checkout answer asks the client to do, as a screen's rule reads the panel's answer.
#pragma once

#include <QString>

namespace ravik {

struct CheckoutStep {
    enum class Kind {
        paid,    // the panel settled the order from the balance
        page,    // open `url`, then wait for the payment
        nothing, // no page: nothing more happens
        failure, // a payment address that is not a text
    };
    Kind kind = Kind::nothing;
    QString url;
    bool operator==(const CheckoutStep &) const = default;
};

} // namespace ravik
