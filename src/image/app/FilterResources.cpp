#include "image/app/FilterResources.h"

#include <QtGlobal>

// Outside any namespace: Q_INIT_RESOURCE names a global function of the compiled resource file.
void RegisterFilterResources()
{
    Q_INIT_RESOURCE(FilterResources);
}

void UnregisterFilterResources()
{
    Q_CLEANUP_RESOURCE(FilterResources);
}
