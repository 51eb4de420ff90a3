/*
 * Constructs the common QWidget base of parameter controls without a parent.
 */
#include "controls/ParameterControl.h"

ParameterControl::ParameterControl()
    : QWidget(nullptr)
{
}
