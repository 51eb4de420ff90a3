/*
 * Defines the list once, so every including file shares it.
 */
#include "filter/ExcludedParameterKeys.h"

QList<int> ExcludedParameterKeys;
