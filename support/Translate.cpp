/*
 * Looks up German texts in the catalogue domain via dgettext.
 */
#include "Translate.h"

#include <libintl.h>

namespace support {

std::string Tr(const char* AGermanText) {
    if (!AGermanText || !*AGermanText) return {};
    return dgettext(kTextDomain, AGermanText);
}

} // namespace support
