#pragma once

// The filter dialog's compiled-in resources: the tool-bar, zoom, split-view, eyedropper, help and
// region-panel icons under ":/icons", their cursors under ":/cursors" and the drop-shadow corner
// ":/corner.png". They are registered at program start, as every compiled-in resource set is, and again by
// the filter factory; the filter entry object removes them when it goes. Registering a registered set changes
// nothing, and one call of UnregisterFilterResources removes it however often it was registered. GUI thread.
void RegisterFilterResources();
void UnregisterFilterResources();
