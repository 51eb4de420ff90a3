#pragma once

class FilterDialog;
class QEvent;
class QObject;

// The filter dialog's own single keys, wherever the keyboard focus is: Space shows the source and a
// temporary move tool while held; H, Z and A choose the move, zoom and adjustment tools; period and comma
// step to the next and previous stored setting; Control and Alt also reach the preview view. Text fields keep
// their keys, and number fields keep period and comma. The body of the dialog's application-wide key filter:
// true when the event is consumed. GUI thread only.
bool HandleDialogKey(FilterDialog& dialog, QObject* watched, QEvent* event);
