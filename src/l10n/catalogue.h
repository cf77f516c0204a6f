// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as data: every message key with its kind and its English text, in the order of
// catalogue.tsv. The look-up falls back to these texts; tests and tools read the list.
#pragma once

#include "l10n/message_lookup.h"

#include <span>

namespace ravik {

enum class MessageKind {
    simple,   // a fixed text, read through a property
    argument, // one value given as text, read through a method
    byName,   // no accessor: looked up by its key, which is also its default
};

struct CatalogueEntry {
    QStringView key;
    MessageKind kind;
    Message english;
};

std::span<const CatalogueEntry> catalogueEntries();

} // namespace ravik
