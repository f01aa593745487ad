#include "ui/program/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterVendrillResources() {
    Q_INIT_RESOURCE(vendrill);
}

namespace vendrill {

void InitUiResources() {
    static const bool registered = (RegisterVendrillResources(), true);
    (void)registered;
}

}  // namespace vendrill
