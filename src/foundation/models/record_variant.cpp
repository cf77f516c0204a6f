// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/record_variant.h"

namespace ravik::qml_detail {

QVariant jsonToVariant(const Json &value) {
    // Wrapped in an array, so a bare number, text or null converts too.
    Json wrapper = Json::array();
    wrapper.push_back(value);
    const QByteArray text =
        QByteArray::fromStdString(wrapper.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QVariantList list = QJsonDocument::fromJson(text).toVariant().toList();
    return list.isEmpty() ? QVariant() : list.first();
}

} // namespace ravik::qml_detail
